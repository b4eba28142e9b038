// Converting an archive made of arbitrary bytes, both ways. Whatever the
// input, the source stays as it was, nothing but the converted archive
// appears beside it (no temporary file left over), a conversion that fails
// writes nothing and says why, and a converted archive opens.
#include <cstdint>
#include <filesystem>

#include "engine/ZipArchive.h"
#include "engine/ZipConvert.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto folder = fuzzsupport::Scratch() / "convert";
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (const ZipArchive::ForkForm form : {ZipArchive::ForkForm::MacOSX, ZipArchive::ForkForm::MacBinary}) {
    fuzzsupport::EmptyFolder(fuzzsupport::Scratch());
    std::filesystem::create_directories(folder);
    const auto input = folder / "in.zip";
    const auto out = folder / "out.zip";
    fuzzsupport::WriteBytes(input, bytes);

    ZipConvert convert;
    const bool written = convert.Convert(FolderItem(input), FolderItem(out), form);
    if (fuzzsupport::ReadBytes(input) != bytes) fuzzsupport::Fail("convert changed its input");
    if (!written && convert.ErrorMessage().empty()) fuzzsupport::Fail("a failed convert gave no message");
    if (written != std::filesystem::exists(out)) {
      fuzzsupport::Fail(written ? "no converted archive" : "a failed convert left a file");
    }
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++files;
    if (files != (written ? 2u : 1u)) fuzzsupport::Fail("convert left a temporary file");
    if (!written) continue;
    ZipArchive converted;
    if (!converted.Open(FolderItem(out), false)) {
      fuzzsupport::Fail("the converted archive does not open: " + converted.ErrorMessage());
    }
  }
  return 0;
}
