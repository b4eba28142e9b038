// Finding entries by their local headers and copying the sound ones into a
// new archive.
//
// Every length comes from a file that is damaged by definition: each is
// checked against the file's length before it is used, and nothing is
// allocated for an entry beyond its name and extra field (at most 64 KB
// each); data is copied in chunks. An entry whose end is left to a data
// descriptor costs one pass over the bytes behind it and at most a few
// trial decompressions, so a hostile file can't make the scan quadratic.
#include "engine/ZipRepair.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>

#include "engine/ZipArchive.h"
#include "engine/ZipEntry.h"
#include "engine/ZipFormat.h"
#include "engine/ZipWriteSupport.h"
#include "platform/Exceptions.h"

namespace central = zipformat::central;
namespace local = zipformat::local;

namespace {

const char kMsgNoArchive[] = "The archive can't be opened";
const char kMsgNotAFile[] = "The archive is not a file";
const char kMsgOutExists[] = "The file for the repaired archive exists already; it is not replaced";
const char kMsgNoOut[] = "No file given for the repaired archive";
const char kMsgNothingFound[] = "No entries found: this is no Zip file, or none of its entries is left";
const char kMsgNothingRecovered[] = "No entry could be recovered; nothing was written";
const char kMsgCreate[] = "Creating the repaired archive failed";
const char kMsgWrite[] = "Write error, the repaired archive was not written";
const char kMsgRename[] = "The repaired archive could not be given its name";
const char kMsgInternal[] = "Internal error (exception)";

const char kLostHeaderCut[] = "the archive ends inside the entry's header";
const char kLostDataCut[] = "the archive ends inside the entry's data";
const char kLostNoEnd[] = "no data descriptor fits the entry's data (cut off or damaged)";
const char kLostNoEndUnchecked[] =
    "the entry's sizes are in a data descriptor that can't be found without checking its data";
const char kLostTooLarge[] = "the rebuilt archive would pass 4 EB, more than is written here";
const char kLostDamaged[] = "damaged: ";
const char kNoteUnchecked[] = "copied without a check: ";

constexpr int64_t kWindow = int64_t{1} << 20;
// Trial decompressions for an entry whose end is left to a data descriptor:
// a true descriptor is nearly always the first that fits.
constexpr int kMaxTrials = 16;
constexpr uint32_t kDescriptorSignature = 0x08074B50;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint32_t kTextAttributeFolder = 0x10;

uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const unsigned char* p) { return uint32_t{le16(p)} | uint32_t{le16(p + 2)} << 16; }
uint64_t le64(const unsigned char* p) { return uint64_t{le32(p)} | uint64_t{le32(p + 4)} << 32; }

// The extra field without its ZIP64 block: the rebuilt entry's sizes all fit
// its header.
std::string withoutZip64(const std::string& extra) {
  std::string out;
  size_t at = 0;
  while (at + 4 <= extra.size()) {
    const auto* p = reinterpret_cast<const unsigned char*>(extra.data() + at);
    const size_t size = 4 + le16(p + 2);
    if (at + size > extra.size()) break;
    if (le16(p) != kZip64ExtraId) out.append(extra, at, size);
    at += size;
  }
  // Framing that does not add up is kept as it stands.
  if (at != extra.size()) out.append(extra, at, std::string::npos);
  return out;
}

// A surviving record of the old directory.
struct OldRecord {
  MemoryBlockPtr record;
  std::string name, extra, comment;
};

// One entry as found.
struct Found {
  int64_t offset = 0;
  MemoryBlock header{local::kSize};
  std::string name, extra;
  int64_t dataStart = 0;
  uint32_t crc = 0;
  int64_t compressed = 0;
  int64_t size = 0;
  // Where the scan goes on behind the entry (its data, and the descriptor).
  int64_t end = 0;
  // Its local header leaves the sizes to a ZIP64 block, which the engine's
  // checks don't read: the data is checked once copied, behind a header
  // that holds them.
  bool checkWhenCopied = false;
};

// Reads the damaged archive.
class Source {
 public:
  explicit Source(BinaryStreamPtr s) : stream(std::move(s)), length(stream->Length()) {}

  // Up to `count` bytes at `at`; fewer at the end of the file.
  std::string Read(int64_t at, int64_t count) {
    count = std::max<int64_t>(0, std::min(count, length - at));
    std::string bytes(static_cast<size_t>(count), '\0');
    stream->SetPosition(at);
    bytes.resize(static_cast<size_t>(std::max<int64_t>(0, stream->ReadInto(bytes.data(), count))));
    return bytes;
  }

  // The next "PK" signature of a local header or a central record at or
  // behind `from`; -1 when there is none.
  int64_t NextSignature(int64_t from, bool& isLocal) {
    for (int64_t at = from; at + 4 <= length; at += kWindow) {
      const std::string w = Read(at, kWindow + 3);
      for (size_t i = w.find("PK"); i != std::string::npos && i + 4 <= w.size();
           i = w.find("PK", i + 1)) {
        if (w[i + 2] == '\x03' && w[i + 3] == '\x04') {
          isLocal = true;
          return at + static_cast<int64_t>(i);
        }
        if (w[i + 2] == '\x01' && w[i + 3] == '\x02') {
          isLocal = false;
          return at + static_cast<int64_t>(i);
        }
      }
    }
    return -1;
  }

  BinaryStreamPtr stream;
  const int64_t length;
};

}  // namespace

int32_t ZipRepair::RecoveredCount() const {
  return static_cast<int32_t>(
      std::count_if(findings_.begin(), findings_.end(), [](const Finding& f) { return f.recovered; }));
}

int32_t ZipRepair::LostCount() const {
  return static_cast<int32_t>(findings_.size()) - RecoveredCount();
}

// Does the real work of ZipRepair::Repair; kept apart so that the public call
// can turn any exception into a message.
class ZipRepair::Rebuild {
 public:
  Rebuild(std::vector<ZipRepair::Finding>& findings, std::string& errmsg, bool& archiveRead)
      : findings_(findings), errmsg_(errmsg), archiveRead_(archiveRead) {}

  bool Run(const FolderItem& archive, const FolderItem& out);
  // The temporary file, to be deleted when the run fails.
  FolderItem temp;

 private:
  bool readEntry(int64_t at, Found& f, std::string& problem);
  bool findEnd(Found& f, std::string& note, std::string& problem);
  // Checks the data with the engine's own extraction checks; `unchecked`
  // tells that the method (or encryption) allows no check.
  bool check(const Found& f, std::string& message, bool& unchecked);
  ZipEntryPtr entryFor(const Found& f, const ZipArchiveDataPtr& d, bool asFound) const;
  void readOldRecord(int64_t at);
  // Copies the entry into the rebuilt archive at `w`. False with `problem`
  // when it does not go in.
  // `note` gets what the user should know of an entry that went in.
  bool copy(const Found& f, ZipArchive& out, int64_t& w, std::string& problem,
            std::string& note);

  std::vector<ZipRepair::Finding>& findings_;
  std::string& errmsg_;
  bool& archiveRead_;
  std::unique_ptr<Source> src_;
  // The reading side's state, through which entries are checked.
  ZipArchiveDataPtr reading_;
  std::map<int64_t, OldRecord> oldRecords_;
  int64_t nextAfterOldRecord_ = 0;
};

ZipEntryPtr ZipRepair::Rebuild::entryFor(const Found& f, const ZipArchiveDataPtr& d, bool asFound) const {
  MemoryBlockPtr record = MemoryBlock::Make(central::kSize, true);
  record->SetUInt32Value(0, zipformat::kCentralHeaderSignature);
  record->SetByte(central::kVersionMadeBy, zipformat::kVersionWritten);
  uint16_t flags = f.header.UInt16Value(local::kFlags);
  if (!asFound) flags &= static_cast<uint16_t>(~zipformat::kFlagDataDescriptor);
  uint16_t versionNeeded = f.header.UInt16Value(local::kVersionNeeded);
  const uint16_t method = f.header.UInt16Value(local::kMethod);
  // What ZIP 2.0 reads needs no later version, once the ZIP64 block is gone.
  if (!asFound && (method == zipformat::kMethodStored || method == zipformat::kMethodDeflated) &&
      (flags & zipformat::kFlagEncrypted) == 0 && versionNeeded > zipformat::kVersionWritten) {
    versionNeeded = zipformat::kVersionWritten;
  }
  record->SetUInt16Value(central::kVersionNeeded, versionNeeded);
  record->SetUInt16Value(central::kFlags, flags);
  record->SetUInt16Value(central::kMethod, method);
  record->SetUInt32Value(central::kTime, f.header.UInt32Value(local::kTime));
  record->SetUInt32Value(central::kCRC, f.crc);
  record->SetUInt32Value(central::kCompressedSize, static_cast<uint32_t>(f.compressed));
  record->SetUInt32Value(central::kUncompressedSize, static_cast<uint32_t>(f.size));
  record->SetUInt16Value(central::kNameLength, static_cast<uint16_t>(f.name.size()));
  if (!f.name.empty() && f.name.back() == '/') {
    record->SetUInt32Value(central::kExternalAttributes, kTextAttributeFolder);
  }
  record->SetUInt32Value(central::kLocalHeaderOffset, static_cast<uint32_t>(f.offset));
  std::string extra, comment;
  if (!asFound) {
    // The old directory's record for this very entry, if it survived.
    const auto old = oldRecords_.find(f.offset);
    if (old != oldRecords_.end() && old->second.name == f.name &&
        old->second.record->UInt16Value(central::kMethod) == method) {
      const MemoryBlock& r = *old->second.record;
      record->SetUInt16Value(central::kVersionMadeBy, r.UInt16Value(central::kVersionMadeBy));
      record->SetUInt16Value(central::kInternalAttributes,
                             r.UInt16Value(central::kInternalAttributes));
      record->SetUInt32Value(central::kExternalAttributes,
                             r.UInt32Value(central::kExternalAttributes));
      extra = withoutZip64(old->second.extra);
      comment = old->second.comment;
    } else {
      extra = withoutZip64(f.extra);
    }
  }
  record->SetUInt16Value(central::kExtraLength, static_cast<uint16_t>(extra.size()));
  auto field = std::make_shared<ZipExtraField>(d, extra);
  auto entry = std::make_shared<ZipEntry>(d, record, f.name, field, comment);
  // Sizes and offsets that don't fit 32 bits get Zip64 information (and
  // version 4.5) whatever the damaged archive said.
  if (!entry->z_setWide(static_cast<uint64_t>(f.size), static_cast<uint64_t>(f.compressed),
                        static_cast<uint64_t>(f.offset))) {
    entry->SetExtraFieldInCentralDir(nullptr);
    entry->z_setWide(static_cast<uint64_t>(f.size), static_cast<uint64_t>(f.compressed),
                     static_cast<uint64_t>(f.offset));
  }
  return entry;
}

bool ZipRepair::Rebuild::check(const Found& f, std::string& message, bool& unchecked) {
  unchecked = false;
  const ZipEntryPtr entry = entryFor(f, reading_, true);
  if (entry->Verify()) return true;
  message = entry->ErrorMessage();
  // The engine reads these methods or none; what it can't read it can't
  // check either.
  unchecked = message.rfind("Unsupported", 0) == 0;
  return false;
}

bool ZipRepair::Rebuild::readEntry(int64_t at, Found& f, std::string& problem) {
  f.offset = at;
  const std::string h = src_->Read(at, local::kSize);
  if (h.size() < static_cast<size_t>(local::kSize)) {
    problem = kLostHeaderCut;
    return false;
  }
  std::memcpy(f.header.Address(), h.data(), h.size());
  f.header.SetLittleEndian(true);
  const int64_t n = f.header.UInt16Value(local::kNameLength);
  const int64_t m = f.header.UInt16Value(local::kExtraLength);
  f.dataStart = at + local::kSize + n + m;
  if (f.dataStart > src_->length) {
    problem = kLostHeaderCut;
    return false;
  }
  f.name = src_->Read(at + local::kSize, n);
  f.extra = src_->Read(at + local::kSize + n, m);
  f.crc = f.header.UInt32Value(local::kCRC);
  f.compressed = f.header.UInt32Value(local::kCompressedSize);
  f.size = f.header.UInt32Value(local::kUncompressedSize);
  // A ZIP64 block holds the sizes that don't fit the header.
  for (size_t x = 0; x + 4 <= f.extra.size();) {
    const auto* p = reinterpret_cast<const unsigned char*>(f.extra.data() + x);
    const size_t blockSize = le16(p + 2);
    if (x + 4 + blockSize > f.extra.size()) break;
    if (le16(p) == kZip64ExtraId) {
      size_t k = 4;
      if (f.size == 0xFFFFFFFF && k + 8 <= 4 + blockSize) {
        f.size = static_cast<int64_t>(std::min<uint64_t>(le64(p + k), INT64_MAX));
        k += 8;
      }
      if (f.compressed == 0xFFFFFFFF && k + 8 <= 4 + blockSize) {
        f.compressed = static_cast<int64_t>(std::min<uint64_t>(le64(p + k), INT64_MAX));
      }
      f.checkWhenCopied = f.header.UInt32Value(local::kCompressedSize) == 0xFFFFFFFF ||
                          f.header.UInt32Value(local::kUncompressedSize) == 0xFFFFFFFF;
    }
    x += 4 + blockSize;
  }
  return true;
}

bool ZipRepair::Rebuild::findEnd(Found& f, std::string& note, std::string& problem) {
  const uint16_t flags = f.header.UInt16Value(local::kFlags);
  std::string message;
  bool unchecked = false;
  if ((flags & zipformat::kFlagDataDescriptor) == 0) {
    if (f.compressed > src_->length - f.dataStart) {
      problem = kLostDataCut;
      return false;
    }
    if (f.compressed >= zipwrite::kArchiveSizeLimit || f.size >= zipwrite::kArchiveSizeLimit) {
      problem = kLostTooLarge;
      return false;
    }
    f.end = f.dataStart + f.compressed;
    if (f.checkWhenCopied || check(f, message, unchecked)) return true;
    if (unchecked) {
      note = kNoteUnchecked + message;
      return true;
    }
    problem = kLostDamaged + message;
    return false;
  }

  // The descriptor: "PK\7\8" or not, then CRC-32, compressed and
  // uncompressed size, 4 bytes each or (ZIP64) 8 for the sizes. The
  // compressed size is the distance from the data's start: that is what a
  // candidate must show before its data is tried.
  int trials = 0;
  std::string lastMessage;
  bool anyUnchecked = false;
  for (int64_t at = f.dataStart; at < src_->length && trials < kMaxTrials; at += kWindow) {
    const std::string w = src_->Read(at, kWindow + 24);
    const auto* b = reinterpret_cast<const unsigned char*>(w.data());
    const auto wl = static_cast<int64_t>(w.size());
    for (int64_t i = 0; i < std::min(kWindow, wl) && trials < kMaxTrials; ++i) {
      const uint64_t distance = static_cast<uint64_t>(at + i - f.dataStart);
      struct Form {
        bool signature;
        int sizeBytes;
      };
      for (const Form form : {Form{true, 4}, Form{true, 8}, Form{false, 4}, Form{false, 8}}) {
        const int64_t base = i + (form.signature ? 4 : 0);
        const int64_t length = base + 4 + 2 * form.sizeBytes;
        if (length > wl) continue;
        if (form.signature && le32(b + i) != kDescriptorSignature) continue;
        const uint64_t compressed = form.sizeBytes == 4 ? le32(b + base + 4) : le64(b + base + 4);
        if (compressed != distance) continue;
        // Without a signature, a 4-byte form that fits is taken before the
        // 8-byte one, which only ZIP64 entries write.
        Found trial = f;
        trial.crc = le32(b + base);
        trial.compressed = static_cast<int64_t>(distance);
        trial.size = static_cast<int64_t>(form.sizeBytes == 4 ? le32(b + base + 8)
                                                              : le64(b + base + 12));
        trial.end = at + length;
        if (trial.compressed >= zipwrite::kArchiveSizeLimit ||
            trial.size >= zipwrite::kArchiveSizeLimit) {
          continue;
        }
        if (check(trial, message, unchecked)) {
          f = trial;
          return true;
        }
        // Data that can't be checked is taken only up to a descriptor that
        // says it is one.
        if (unchecked) {
          anyUnchecked = true;
          if (form.signature) {
            f = trial;
            note = kNoteUnchecked + message;
            return true;
          }
          continue;
        }
        ++trials;
        lastMessage = message;
        if (trials >= kMaxTrials) break;
      }
    }
  }
  if (anyUnchecked || (!lastMessage.empty() && lastMessage.rfind("Unsupported", 0) == 0)) {
    problem = kLostNoEndUnchecked;
  } else {
    problem = kLostNoEnd;
  }
  return false;
}

void ZipRepair::Rebuild::readOldRecord(int64_t at) {
  nextAfterOldRecord_ = at + 4;
  const std::string r = src_->Read(at, central::kSize);
  if (r.size() < static_cast<size_t>(central::kSize)) return;
  OldRecord old;
  old.record = MemoryBlock::FromString(r);
  old.record->SetLittleEndian(true);
  const int64_t n = old.record->UInt16Value(central::kNameLength);
  const int64_t m = old.record->UInt16Value(central::kExtraLength);
  const int64_t k = old.record->UInt16Value(central::kCommentLength);
  if (at + central::kSize + n + m + k > src_->length) return;
  old.name = src_->Read(at + central::kSize, n);
  old.extra = src_->Read(at + central::kSize + n, m);
  old.comment = src_->Read(at + central::kSize + n + m, k);
  int64_t offset = old.record->UInt32Value(central::kLocalHeaderOffset);
  if (offset == 0xFFFFFFFF) {
    // The offset is the last of the record's values in its ZIP64 block.
    for (size_t x = 0; x + 4 <= old.extra.size();) {
      const auto* p = reinterpret_cast<const unsigned char*>(old.extra.data() + x);
      const size_t blockSize = le16(p + 2);
      if (x + 4 + blockSize > old.extra.size()) break;
      if (le16(p) == kZip64ExtraId) {
        size_t at64 = 4;
        for (const int field : {central::kUncompressedSize, central::kCompressedSize}) {
          if (old.record->UInt32Value(field) == 0xFFFFFFFF) at64 += 8;
        }
        if (at64 + 8 <= 4 + blockSize) offset = static_cast<int64_t>(le64(p + at64) & INT64_MAX);
        break;
      }
      x += 4 + blockSize;
    }
  }
  nextAfterOldRecord_ = at + central::kSize + n + m + k;
  oldRecords_.emplace(offset, std::move(old));
}

bool ZipRepair::Rebuild::copy(const Found& f, ZipArchive& out, int64_t& w,
                              std::string& problem, std::string& note) {
  const ZipEntryPtr entry = entryFor(f, out.d, false);
  // Sizes that don't fit the header go into a ZIP64 block in front of the
  // rest of its extra field.
  const bool wide = zipwrite::NeedsWide(static_cast<uint64_t>(f.size)) ||
                    zipwrite::NeedsWide(static_cast<uint64_t>(f.compressed));
  std::string extra = withoutZip64(f.extra);
  if (wide) {
    extra = zipwrite::Zip64Block({static_cast<uint64_t>(f.size), static_cast<uint64_t>(f.compressed)}) +
            extra;
    if (extra.size() > zipwrite::kMaxFieldLength) {
      extra = zipwrite::Zip64Block({static_cast<uint64_t>(f.size), static_cast<uint64_t>(f.compressed)});
    }
  }
  MemoryBlock h(local::kSize);
  h.SetLittleEndian(true);
  h.SetUInt32Value(0, zipformat::kLocalHeaderSignature);
  const MemoryBlock& record = *entry->z_Header();
  // Version, flags, method, time and date as the record has them.
  for (int i = 0; i < 10; ++i) h.SetByte(local::kVersionNeeded + i, record.Byte(central::kVersionNeeded + i));
  h.SetUInt32Value(local::kCRC, f.crc);
  h.SetUInt32Value(local::kCompressedSize,
                   wide ? zipformat::kZip64Marker32 : static_cast<uint32_t>(f.compressed));
  h.SetUInt32Value(local::kUncompressedSize,
                   wide ? zipformat::kZip64Marker32 : static_cast<uint32_t>(f.size));
  if (wide) h.SetByte(local::kVersionNeeded, zipformat::kVersionZip64);
  h.SetUInt16Value(local::kNameLength, static_cast<uint16_t>(f.name.size()));
  h.SetUInt16Value(local::kExtraLength, static_cast<uint16_t>(extra.size()));
  const int64_t total = local::kSize + static_cast<int64_t>(f.name.size() + extra.size()) + f.compressed;
  // Room for this entry, its record and an end record within what is
  // written here.
  if (w + total + central::kSize + static_cast<int64_t>(f.name.size()) + 3 * zipwrite::kMaxFieldLength +
          zipformat::endofdir::kSize >=
      zipwrite::kArchiveSizeLimit) {
    problem = kLostTooLarge;
    return false;
  }
  BinaryStream& s = *out.d->zipStream;
  s.SetPosition(w);
  s.Write(h.Address(), local::kSize);
  s.Write(f.name);
  s.Write(extra);
  for (int64_t done = 0; done < f.compressed;) {
    const std::string piece = src_->Read(f.dataStart + done, std::min(kWindow, f.compressed - done));
    if (piece.empty()) {
      problem = kLostDataCut;
      return false;
    }
    s.Write(piece);
    done += static_cast<int64_t>(piece.size());
  }
  entry->z_setWide(static_cast<uint64_t>(f.size), static_cast<uint64_t>(f.compressed),
                   static_cast<uint64_t>(w));
  if (f.checkWhenCopied && !entry->Verify()) {
    const std::string message = entry->ErrorMessage();
    if (message.rfind("Unsupported", 0) == 0) {
      note = kNoteUnchecked + message;
    } else {
      // Not listed; the next entry goes where it was.
      problem = kLostDamaged + message;
      return false;
    }
  }
  out.d->entries_1.push_back(entry);
  w += total;
  return true;
}

bool ZipRepair::Rebuild::Run(const FolderItem& archive, const FolderItem& outGiven) {
  if (outGiven.Path().empty()) {
    errmsg_ = kMsgNoOut;
    return false;
  }
  // The temporary file goes into the same folder; a bare name has none.
  std::error_code ec;
  const FolderItem out(std::filesystem::absolute(outGiven.Path(), ec));
  if (ec) {
    errmsg_ = kMsgCreate;
    return false;
  }
  const FolderItem::Status status = archive.GetStatus(true);
  if (!status.exists) {
    errmsg_ = kMsgNoArchive;
    return false;
  }
  if (!status.file) {
    errmsg_ = kMsgNotAFile;
    return false;
  }
  // The one check that also keeps the damaged archive from being written
  // over: the rebuilt one never replaces anything.
  if (out.Exists()) {
    errmsg_ = kMsgOutExists;
    return false;
  }
  BinaryStreamPtr stream = archive.OpenAsBinaryFile(false);
  if (!stream) {
    errmsg_ = kMsgNoArchive;
    return false;
  }
  stream->SetLittleEndian(true);
  src_ = std::make_unique<Source>(stream);
  archiveRead_ = true;
  reading_ = std::make_shared<ZipArchiveData>();
  reading_->zipStream = stream;

  // Find and check every entry first: the old directory, which lies behind
  // them, lends its records before anything is written.
  std::vector<Found> sound;
  std::vector<size_t> soundFinding;
  for (int64_t at = 0;;) {
    bool isLocal = false;
    const int64_t sig = src_->NextSignature(at, isLocal);
    if (sig < 0) break;
    if (!isLocal) {
      readOldRecord(sig);
      at = std::max(sig + 4, nextAfterOldRecord_);
      continue;
    }
    Found f;
    std::string note, problem;
    const bool ok = readEntry(sig, f, problem) && findEnd(f, note, problem);
    // The root placeholder an empty archive of ours holds is no entry of
    // anyone's.
    if (ok && f.name == "/" && f.size == 0) {
      at = f.end;
      continue;
    }
    ZipRepair::Finding finding;
    finding.offset = sig;
    finding.path = entryFor(f, reading_, true)->RawPath();
    finding.recovered = ok;
    finding.note = ok ? note : problem;
    findings_.push_back(finding);
    if (ok) {
      sound.push_back(f);
      soundFinding.push_back(findings_.size() - 1);
      at = f.end;
    } else {
      // Its bytes may hold the next entry's header: a damaged size, a
      // descriptor that isn't there.
      at = sig + 4;
    }
  }
  if (findings_.empty()) {
    errmsg_ = kMsgNothingFound;
    return false;
  }
  if (sound.empty()) {
    errmsg_ = kMsgNothingRecovered;
    return false;
  }

  // A name no other file has, beside `out`, so that the rename stays within
  // one file system.
  const std::optional<FolderItem> folder = out.Parent();
  if (!folder) {
    errmsg_ = kMsgCreate;
    return false;
  }
  std::random_device random;
  for (int i = 0; i < 100 && temp.Path().empty(); ++i) {
    const FolderItem candidate =
        folder->Child("." + out.Name() + ".repair-" + std::to_string(random() % 1000000000));
    if (!candidate.Exists()) temp = candidate;
  }
  ZipArchive rebuilt;
  if (temp.Path().empty() || !rebuilt.Open(temp, true, std::nullopt)) {
    errmsg_ = kMsgCreate;
    temp = FolderItem();
    return false;
  }
  int64_t w = 0;
  int32_t copied = 0;
  for (size_t i = 0; i < sound.size(); ++i) {
    std::string problem, note;
    ZipRepair::Finding& finding = findings_[soundFinding[i]];
    if (copy(sound[i], rebuilt, w, problem, note)) {
      ++copied;
      if (!note.empty()) finding.note = note;
    } else {
      finding.recovered = false;
      finding.note = problem;
    }
  }
  BinaryStream& s = *rebuilt.d->zipStream;
  if (!s.Flush() || s.WriteFailed()) {
    rebuilt.d->dirty = false;
    rebuilt.Close();
    errmsg_ = kMsgWrite;
    return false;
  }
  if (copied == 0) {
    rebuilt.d->dirty = false;
    rebuilt.Close();
    errmsg_ = kMsgNothingRecovered;
    return false;
  }
  rebuilt.startOfDirInArchive = w;
  rebuilt.d->forgetEntryOffsets();
  rebuilt.d->dirty = true;
  if (!rebuilt.Close()) {
    errmsg_ = kMsgWrite;
    return false;
  }
  FolderItem named = temp;
  if (!named.Rename(out.Name())) {
    errmsg_ = out.Exists() ? kMsgOutExists : kMsgRename;
    return false;
  }
  temp = FolderItem();
  return true;
}

bool ZipRepair::Repair(const FolderItem& archive, const FolderItem& out) {
  findings_.clear();
  errmsg_.clear();
  archiveRead_ = false;
  Rebuild rebuild(findings_, errmsg_, archiveRead_);
  bool ok = false;
  try {
    ok = rebuild.Run(archive, out);
  } catch (const std::exception&) {
    errmsg_ = kMsgInternal;
    ok = false;
  }
  if (!ok && !rebuild.temp.Path().empty()) rebuild.temp.Delete();
  return ok;
}
