#include "app/core/MacForm.h"

#include <atomic>

namespace {
// Set by a front end on its own thread, read by whichever thread adds.
std::atomic<ZipArchive::ForkForm> addForm{ZipArchive::ForkForm::MacBinary};
}  // namespace

ZipArchive::ForkForm AddForm() { return addForm.load(); }

void SetAddForm(ZipArchive::ForkForm form) { addForm.store(form); }

std::optional<ZipArchive::ForkForm> MacFormFromName(const std::string& name) {
  if (name == "macbinary") return ZipArchive::ForkForm::MacBinary;
  if (name == "macosx") return ZipArchive::ForkForm::MacOSX;
  return std::nullopt;
}

std::string MacFormName(ZipArchive::ForkForm form) {
  return form == ZipArchive::ForkForm::MacOSX ? "macosx" : "macbinary";
}
