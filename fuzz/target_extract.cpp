// Verifying and extracting every entry of an archive made of arbitrary bytes
// into a folder of its own, then checking that nothing landed outside it.
//
// The last input byte picks the options: the name encoding, MacBinary
// splitting, following aliases, the fork store, MacBinary I detection and
// file locking. The destination holds a link to a trap folder beside it, so
// that entries reaching through a link are tried too; the trap must stay
// empty. macOS companions are then put onto the files they belong to.
#include <cstdint>
#include <filesystem>

#include "engine/EntryDecoder.h"
#include "engine/ZipArchive.h"
#include "engine/ZipEntry.h"
#include "engine/ZipMacCompanion.h"
#include "fuzz/ArchiveWalk.h"
#include "fuzz/FuzzSupport.h"
#include "platform/ForkStore.h"
#include "platform/plugin/PluginHost.h"

namespace fs = std::filesystem;
using fuzzsupport::Fail;

namespace {
// Bytes written to disk per input stay below this; bigger entries are only
// verified, which inflates them in memory.
constexpr int64_t kExtractBudget = 16 * 1024 * 1024;
// Deflate can't make more than about a thousand times its input, but bzip2,
// LZMA, XZ and Zstandard can make gigabytes of a few bytes: such entries are
// sound, only slow to verify, so those beyond this are left out.
constexpr int64_t kDecodeBudget = 256 * 1024 * 1024;

struct Layout {
  fs::path archive, jail, out, trap;
};

const Layout& Folders() {
  static const Layout layout = [] {
    Layout l;
    l.archive = fuzzsupport::Scratch() / "input.zip";
    l.jail = fuzzsupport::Scratch() / "jail";
    l.out = l.jail / "out";
    l.trap = l.jail / "keep-trap";
    fs::create_directories(l.out);
    fs::create_directories(l.trap);
    if (!PluginHost::Instance()->Ok()) Fail(PluginHost::Instance()->Error());
    return l;
  }();
  return layout;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Layout& at = Folders();
  const uint8_t options = size ? data[size - 1] : 0;
  const bool macBinary = options & 0x08;
  const bool followAliases = options & 0x10;
  ForkStore::Select((options & 0x20) ? "extfs" : "appledouble");

  fuzzsupport::EmptyFolder(at.out);
  fs::create_directory_symlink("../keep-trap", at.out / "link");
  fuzzsupport::WriteBytes(at.archive, {reinterpret_cast<const char*>(data), size});

  ZipArchive archive;
  if (!archive.Open(FolderItem(at.archive), false, fuzzsupport::EncodingFor(options & 0x07))) {
    return 0;
  }
  const FolderItem base(at.out);
  int64_t budget = kExtractBudget;
  for (int32_t i = 1; i <= archive.EntryCount(); ++i) {
    ZipEntryPtr e = archive.Entry(i);
    e->EnableMacBinary1Detection(options & 0x40);
    e->EnableFileLocking(options & 0x80);
    // Sizes of 2 GiB and more come back negative.
    const int64_t bytes = e->Size() < 0 ? INT64_MAX : e->Size();
    if (EntryDecoder::Handles(e->CompressionMethod()) && bytes > kDecodeBudget) continue;
    const bool verified = e->Verify();
    if (!verified && e->ErrorMessage().empty()) Fail("a failed Verify gave no message");
    MemoryBlockPtr header;
    e->GetMacBinaryHeader(header);
    if (bytes > budget) continue;
    budget -= bytes;
    std::string problem;
    std::optional<FolderItem> destination = e->MakeDestination(base, followAliases, problem);
    if (!destination) continue;
    const bool extracted = e->Extract(destination, macBinary);
    if (extracted && !verified && !e->IsDirectory()) {
      Fail("entry " + std::to_string(i) + " extracted but did not verify");
    }
  }
  // macOS companions onto what was extracted, and lone ones as their files.
  const ZipMacPairs pairs(archive);
  for (int32_t i = 1; i <= archive.EntryCount(); ++i) {
    ZipEntryPtr e = archive.Entry(i);
    const zipmac::MacView view = zipmac::ViewOf(archive, pairs, i);
    if (view.rsrcSize && view.format == zipmac::MacFormat::None) Fail("a fork without a form");
    if (!pairs.IsCompanion(i) || e->Size() < 0 || e->Size() > budget) continue;
    budget -= e->Size();
    std::string why, problem;
    std::optional<FolderItem> file;
    if (const int32_t owner = pairs.FileEntryOf(i)) {
      file = archive.Entry(owner)->MakeDestination(base, followAliases, problem);
    } else if (!pairs.FilePathOf(i).empty()) {
      file = zipmac::DestinationFor(pairs.FilePathOf(i), base, problem);
    }
    if (file && file->Exists() && !zipmac::ApplyCompanion(*e, *file, why) && why.empty()) {
      Fail("a companion failed without a reason");
    }
    if (!zipmac::VerifyEntry(*e, true, why) && why.empty()) Fail("a failed test gave no reason");
  }
  archive.Close();
  fuzzsupport::CheckNothingEscaped(at.jail, at.out, at.trap);
  if (!fs::is_empty(at.trap)) Fail("an entry was written through a link out of the folder");
  return 0;
}
