// Rebuilding an archive from arbitrary bytes. Whatever the input, the
// damaged file stays as it was, nothing but the rebuilt archive appears
// beside it (no temporary file left over), a repair that fails writes
// nothing, and a rebuilt archive opens.
#include <cstdint>
#include <filesystem>

#include "engine/ZipArchive.h"
#include "engine/ZipRepair.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto folder = fuzzsupport::Scratch() / "repair";
  fuzzsupport::EmptyFolder(fuzzsupport::Scratch());
  std::filesystem::create_directories(folder);
  const auto input = folder / "damaged.zip";
  const auto out = folder / "rebuilt.zip";
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  fuzzsupport::WriteBytes(input, bytes);

  ZipRepair repair;
  const bool written = repair.Repair(FolderItem(input), FolderItem(out));
  if (fuzzsupport::ReadBytes(input) != bytes) fuzzsupport::Fail("repair changed its input");
  if (!written && repair.ErrorMessage().empty()) fuzzsupport::Fail("a failed repair gave no message");
  if (written != std::filesystem::exists(out)) {
    fuzzsupport::Fail(written ? "no rebuilt archive" : "a failed repair left a file");
  }
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++files;
  if (files != (written ? 2u : 1u)) fuzzsupport::Fail("repair left a temporary file");
  if (written && static_cast<size_t>(repair.RecoveredCount() + repair.LostCount()) !=
                     repair.Findings().size()) {
    fuzzsupport::Fail("findings don't add up");
  }
  if (written) {
    ZipArchive rebuilt;
    if (!rebuilt.Open(FolderItem(out), false, std::nullopt) &&
        rebuilt.ErrorMessage().find("newer format") == std::string::npos) {
      fuzzsupport::Fail("the rebuilt archive does not open: " + rebuilt.ErrorMessage());
    }
  }
  return 0;
}
