// Converting between MacBinary entries and macOS's "__MACOSX" pairs.
//
// Every size and offset comes from the source archive: local headers are
// checked against its length, and entries that are rewritten pass
// ZipEntry::Verify (their CRC-32 and every check of extraction) before a byte
// of them is written. Forks are decoded from the source as the writer asks
// for them, so memory stays at a few buffers whatever the entries' sizes.
#include "engine/ZipConvert.h"

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <random>
#include <unordered_set>
#include <vector>

#include "engine/EntryBytesStream.h"
#include "engine/MacBinary.h"
#include "engine/MacOSForm.h"
#include "engine/ZipEntry.h"
#include "engine/ZipFormat.h"
#include "engine/ZipMacPairs.h"
#include "engine/ZipWriteSupport.h"
#include "platform/AppleDouble.h"
#include "platform/TextCompare.h"

namespace central = zipformat::central;
namespace local = zipformat::local;

namespace {

const char kMsgNoArchive[] = "The archive can't be opened";
const char kMsgNotAFile[] = "The archive is not a file";
const char kMsgOutExists[] =
    "The file for the converted archive exists already; it is not replaced";
const char kMsgNoOut[] = "No file given for the converted archive";
const char kMsgCreate[] = "Creating the converted archive failed";
const char kMsgWrite[] = "Write error, the converted archive was not written";
const char kMsgRename[] = "The converted archive could not be given its name";
const char kMsgInternal[] = "Internal error (exception)";
const char kMsgBadLocalHeader[] = "The entry's local header is damaged";
const char kMsgDataCut[] = "The archive ends inside the entry's data";
const char kMsgTooLargeForMacBinary[] =
    "The file is too large for MacBinary form (2 GB or more)";
const char kMsgBadAppleDouble[] = "The AppleDouble entry is damaged: ";
constexpr uint64_t kMacBinaryForkLimit = std::numeric_limits<int32_t>::max();
const char kMsgKeptAsPair[] =
    "The file is too large for MacBinary form (2 GB or more); it keeps its AppleDouble entry";

constexpr uint16_t kZip64ExtraId = zipformat::kZip64ExtraId;
constexpr uint32_t kDescriptorSignature = 0x08074B50;
constexpr int64_t kCopyChunk = int64_t{1} << 20;

// What becomes of one entry of the source.
enum class Step { kCopy, kDrop, kSplit, kMerge };
struct Planned {
  Step step = Step::kCopy;
  // kSplit: the entry's MacBinary header. kMerge: the index of the
  // AppleDouble entry that joins it.
  MemoryBlockPtr header;
  int32_t partner = 0;
};

// The name bytes of the long Macintosh block, as stored; empty without one.
std::string storedBlockName(const ZipExtraField& extra) {
  const std::optional<std::string> block = extra.BlockData(zipformat::kMacBlockLongId);
  if (!block || block->size() < 5) return std::string();
  const size_t length = static_cast<uint8_t>((*block)[4]);
  return block->substr(5, length);
}

// The last component of the entry's name, as stored.
std::string storedLastComponent(const ZipEntry& e) {
  std::string name = e.z_origEncodedName();
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Where the data fork of a MacBinary entry goes: under the entry's name,
// less the ".bin" other tools add when the header names the file without it.
std::string plainPath(const ZipEntry& e, const MemoryBlock& header) {
  const std::string path = e.RawPath();
  const std::string name = e.Name();
  constexpr size_t kSuffix = 4;
  if (name.size() <= kSuffix || FoldCase(name.substr(name.size() - kSuffix)) != ".bin") return path;
  const int length = std::min<int>(header.Byte(macbinary::kNameLength), macbinary::kMaxNameLength);
  const std::string macName = header.StringValue(macbinary::kName, length);
  if (FoldCase(macName) != FoldCase(name.substr(0, name.size() - kSuffix))) return path;
  return path.substr(0, path.size() - kSuffix);
}

std::optional<Date> macDate(const MemoryBlock& header, int at) {
  const uint32_t seconds = macbinary::Field32(header, at);
  if (seconds == 0) return std::nullopt;
  return Date::FromTotalSeconds(ZipEntry::z_ulongToDouble(static_cast<int32_t>(seconds)));
}

}  // namespace

class ZipConvert::Run {
 public:
  explicit Run(ZipConvert& owner) : owner_(owner) {}
  bool Go(const FolderItem& archive, const FolderItem& out, ZipArchive::ForkForm to);
  FolderItem temp;

 private:
  bool fail(const ZipEntryPtr& e, const std::string& why) {
    owner_.errmsg_ = e->RawPath() + ": " + why;
    return false;
  }
  // The entry's first data byte and its local extra field.
  bool localHeader(const ZipEntryPtr& e, int64_t& dataAt, std::string& localExtra);
  bool copy(const ZipEntryPtr& e);
  bool split(const ZipEntryPtr& e, const MemoryBlockPtr& header);
  bool merge(const ZipEntryPtr& data, const ZipEntryPtr& pair);
  // The new entry at `index` gets the DOS time and date, the attributes and
  // the comment of `from`.
  void keepAttributes(const ZipEntryPtr& from, int32_t index, bool comment);
  std::shared_ptr<EntryBytesStream> bytes(const ZipEntryPtr& e, int64_t dataAt, int64_t from,
                                          int64_t length) {
    return std::make_shared<EntryBytesStream>(e, src_, dataAt, from, length);
  }

  ZipConvert& owner_;
  ZipArchive* out_ = nullptr;
  BinaryStreamPtr src_;
};

bool ZipConvert::Run::localHeader(const ZipEntryPtr& e, int64_t& dataAt, std::string& localExtra) {
  const auto length = static_cast<uint64_t>(std::max<int64_t>(src_->Length(), 0));
  const uint64_t at = e->LocalHeaderOffset();
  if (at > length || length - at < local::kSize) return false;
  MemoryBlock h(local::kSize);
  h.SetLittleEndian(true);
  src_->SetPosition(static_cast<int64_t>(at));
  if (src_->ReadInto(h.Address(), local::kSize) != local::kSize ||
      h.UInt32Value(0) != zipformat::kLocalHeaderSignature) {
    return false;
  }
  const int64_t n = h.UInt16Value(local::kNameLength);
  const int64_t m = h.UInt16Value(local::kExtraLength);
  dataAt = static_cast<int64_t>(at) + local::kSize + n + m;
  if (static_cast<uint64_t>(dataAt) > length) return false;
  src_->SetPosition(static_cast<int64_t>(at) + local::kSize + n);
  localExtra = src_->Read(m);
  return static_cast<int64_t>(localExtra.size()) == m;
}

bool ZipConvert::Run::copy(const ZipEntryPtr& e) {
  int64_t dataAt = 0;
  std::string localExtra;
  if (!localHeader(e, dataAt, localExtra)) return fail(e, kMsgBadLocalHeader);
  const uint64_t compressed = e->CompressedSize64();
  const uint64_t size = e->Size64();
  if (compressed > static_cast<uint64_t>(src_->Length() - dataAt)) return fail(e, kMsgDataCut);

  ZipArchive& out = *out_;
  MemoryBlockPtr record = MemoryBlock::FromString(e->z_Header()->ToString(), true);
  uint16_t flags = record->UInt16Value(central::kFlags);
  // Sizes go into the local header; only an encrypted entry keeps its
  // descriptor, whose presence tells a decrypter which check byte to expect.
  const bool encrypted = (flags & zipformat::kFlagEncrypted) != 0;
  const bool descriptor = (flags & zipformat::kFlagDataDescriptor) != 0 && encrypted;
  if (!encrypted) flags &= static_cast<uint16_t>(~zipformat::kFlagDataDescriptor);
  const std::string name = e->z_origEncodedName();
  // The Zip64 information is made afresh for the entry's place in the new
  // archive: the source's may be there for an offset this one doesn't need,
  // or missing for one it does.
  const std::string extra =
      zipwrite::WithoutBlocks(e->ExtraFieldInCentralDir()->AsData(), {kZip64ExtraId});
  const bool localWide = zipwrite::NeedsWide(size) || zipwrite::NeedsWide(compressed);
  localExtra = zipwrite::WithoutBlocks(localExtra, {kZip64ExtraId});
  if (localWide) localExtra = zipwrite::Zip64Block({size, compressed}) + localExtra;
  const std::string comment = e->z_origEncodedComment();
  const auto nameLength = static_cast<int64_t>(name.size());
  const int64_t descriptorBytes = descriptor ? (localWide ? 24 : 16) : 0;
  const int64_t dataBytes = local::kSize + nameLength + static_cast<int64_t>(localExtra.size()) +
                            static_cast<int64_t>(compressed) + descriptorBytes;
  const int64_t at = out.startOfDirInArchive;
  const bool wide = localWide || zipwrite::NeedsWide(static_cast<uint64_t>(at));
  constexpr int64_t kZip64Block = zipformat::kZip64ExtraHeader + zipformat::kZip64ExtraMaxData;
  if (static_cast<int64_t>(localExtra.size()) > zipwrite::kMaxFieldLength ||
      (wide && static_cast<int64_t>(extra.size()) + kZip64Block > zipwrite::kMaxFieldLength)) {
    return fail(e, zipwrite::kMsgZip64ExtraTooLong);
  }
  if (!out.z_roomFor(central::kSize + nameLength + (wide ? kZip64Block : 0) +
                         static_cast<int64_t>(extra.size() + comment.size()),
                     dataBytes)) {
    return fail(e, out.errmsg);
  }
  record->SetUInt16Value(central::kFlags, flags);
  record->SetUInt16Value(central::kExtraLength, static_cast<uint16_t>(extra.size()));
  record->SetUInt16Value(central::kDiskStart, 0);
  auto entry = std::make_shared<ZipEntry>(out.d, record, name, out.MakeZipExtraField(extra), comment);
  // Also sets "version needed", which the local header repeats.
  if (!entry->z_setWide(size, compressed, static_cast<uint64_t>(at))) {
    return fail(e, zipwrite::kMsgZip64ExtraTooLong);
  }

  MemoryBlock h(local::kSize);
  h.SetLittleEndian(true);
  h.SetUInt32Value(0, zipformat::kLocalHeaderSignature);
  for (int i = 0; i < 10; ++i) h.SetByte(local::kVersionNeeded + i, record->Byte(central::kVersionNeeded + i));
  h.SetUInt32Value(local::kCRC, e->CRC32());
  h.SetUInt32Value(local::kCompressedSize,
                   localWide ? zipformat::kZip64Marker32 : static_cast<uint32_t>(compressed));
  h.SetUInt32Value(local::kUncompressedSize,
                   localWide ? zipformat::kZip64Marker32 : static_cast<uint32_t>(size));
  h.SetUInt16Value(local::kNameLength, static_cast<uint16_t>(nameLength));
  h.SetUInt16Value(local::kExtraLength, static_cast<uint16_t>(localExtra.size()));
  BinaryStream& s = *out.d->zipStream;
  s.SetPosition(at);
  s.Write(h.Address(), local::kSize);
  s.Write(name);
  s.Write(localExtra);
  for (uint64_t done = 0; done < compressed;) {
    const int64_t n = std::min<int64_t>(kCopyChunk, static_cast<int64_t>(compressed - done));
    src_->SetPosition(dataAt + static_cast<int64_t>(done));
    const std::string piece = src_->Read(n);
    if (static_cast<int64_t>(piece.size()) != n) return fail(e, kMsgDataCut);
    s.SetPosition(at + local::kSize + nameLength + static_cast<int64_t>(localExtra.size()) +
                  static_cast<int64_t>(done));
    s.Write(piece);
    done += static_cast<uint64_t>(n);
  }
  if (descriptor) {
    // With Zip64 information in the local header the descriptor's sizes
    // take 8 bytes each.
    MemoryBlock d(8);
    d.SetLittleEndian(true);
    d.SetUInt32Value(0, kDescriptorSignature);
    d.SetUInt32Value(4, e->CRC32());
    std::string bytes = d.ToString();
    if (localWide) {
      zipwrite::AppendLE64(bytes, compressed);
      zipwrite::AppendLE64(bytes, size);
    } else {
      MemoryBlock sizes(8);
      sizes.SetLittleEndian(true);
      sizes.SetUInt32Value(0, static_cast<uint32_t>(compressed));
      sizes.SetUInt32Value(4, static_cast<uint32_t>(size));
      bytes += sizes.ToString();
    }
    s.Write(bytes);
  }
  out.d->entries_1.push_back(entry);
  out.startOfDirInArchive = at + dataBytes;
  out.d->forgetEntryOffsets();
  out.d->dirty = true;
  ++owner_.copied_;
  return true;
}

void ZipConvert::Run::keepAttributes(const ZipEntryPtr& from, int32_t index, bool comment) {
  ZipArchive& out = *out_;
  const ZipEntryPtr& entry = out.d->entries_1[static_cast<size_t>(index)];
  MemoryBlock& record = *entry->z_Header();
  const MemoryBlock& old = *from->z_Header();
  // The attributes mean what their host says they mean; a UTF-8 name keeps
  // the host the writer chose for it.
  if ((record.UInt16Value(central::kFlags) & zipformat::kFlagUTF8) == 0 ||
      old.Byte(central::kHostSystem) != 0) {
    record.SetByte(central::kHostSystem, old.Byte(central::kHostSystem));
  }
  record.SetUInt16Value(central::kInternalAttributes, old.UInt16Value(central::kInternalAttributes));
  record.SetUInt32Value(central::kExternalAttributes, old.UInt32Value(central::kExternalAttributes));
  // The DOS fields as they stood: rebuilding them from a date would shift
  // them when this machine's time zone differs from the writer's.
  record.SetUInt16Value(central::kTime, old.UInt16Value(central::kTime));
  record.SetUInt16Value(central::kDate, old.UInt16Value(central::kDate));
  BinaryStream& s = *out.d->zipStream;
  s.SetPosition(static_cast<int64_t>(entry->LocalHeaderOffset()) + local::kTime);
  s.Write(record.Address() + central::kTime, 4);
  if (comment && !from->Comment().empty()) entry->SetComment(from->Comment());
}

bool ZipConvert::Run::split(const ZipEntryPtr& e, const MemoryBlockPtr& header) {
  if (!e->Verify()) return fail(e, e->ErrorMessage());
  int64_t dataAt = 0;
  std::string localExtra;
  if (!localHeader(e, dataAt, localExtra)) return fail(e, kMsgBadLocalHeader);
  ZipArchive& out = *out_;
  const int64_t dataLength = macbinary::Field32(*header, macbinary::kDataForkLength);
  const int64_t rsrcLength = macbinary::Field32(*header, macbinary::kRsrcForkLength);
  FinderInfo info;
  info.bytes = {};
  const std::string type = header->StringValue(macbinary::kFileType, 4);
  const std::string creator = header->StringValue(macbinary::kFileCreator, 4);
  std::copy(type.begin(), type.end(), info.bytes.begin());
  std::copy(creator.begin(), creator.end(), info.bytes.begin() + 4);
  // What extraction would put back on the file.
  info.SetFlags(static_cast<uint16_t>(
      (header->Byte(macbinary::kFlagsHigh) & macbinary::kRestoredHighFlagsMask) << 8 |
      header->Byte(macbinary::kFlagsLow)));

  // The short block, as an add in this form writes it, unless the long one
  // carries a name the entry's own does not.
  const ZipExtraFieldPtr oldExtra = e->ExtraFieldInCentralDir();
  const std::string blockName = storedBlockName(*oldExtra);
  const bool named = !blockName.empty() && blockName != storedLastComponent(*e);
  std::string extra = oldExtra->AsData();
  if (!named) {
    extra =
        zipwrite::WithoutBlocks(extra, {zipformat::kMacBlockLongId, zipformat::kMacBlockShortId}) +
        out.MakeZipExtraField(type, creator, "")->AsData();
  }
  extra = zipwrite::WithoutBlocks(extra, {kZip64ExtraId});
  const std::string path = plainPath(*e, *header);
  const int32_t index =
      out.z_zip(bytes(e, dataAt, macbinary::kHeaderSize, dataLength), dataLength,
                nullptr, 0, nullptr, path, e->Time(), out.MakeZipExtraField(extra));
  if (index <= 0) return fail(e, out.errmsg);
  keepAttributes(e, index, true);

  if (macosform::NeedsAppleDouble(rsrcLength, info, e->Name())) {
    std::optional<int64_t> created, modified;
    if (auto date = macDate(*header, macbinary::kCreationDate)) created = date->UnixTime();
    if (auto date = macDate(*header, macbinary::kModificationDate)) modified = date->UnixTime();
    std::string preamble =
        macosform::Preamble(info, static_cast<uint32_t>(rsrcLength), created, modified);
    const int64_t pairLength = static_cast<int64_t>(preamble.size()) + rsrcLength;
    SeqDataInputStreamPtr rsrc;
    if (rsrcLength > 0) {
      rsrc = bytes(e, dataAt, macbinary::kHeaderSize + macbinary::PaddedLength(dataLength), rsrcLength);
    }
    auto stream = std::make_shared<macosform::PrefixedStream>(std::move(preamble), rsrc, rsrcLength);
    const int32_t pairIndex = out.z_zip(stream, pairLength, nullptr, 0, nullptr,
                                        macosform::AppleDoubleName(path), e->Time(), nullptr);
    if (pairIndex <= 0) return fail(e, out.errmsg);
    keepAttributes(e, pairIndex, false);
  }
  ++owner_.converted_;
  return true;
}

bool ZipConvert::Run::merge(const ZipEntryPtr& data, const ZipEntryPtr& pair) {
  if (!data->Verify()) return fail(data, data->ErrorMessage());
  if (!pair->Verify()) return fail(pair, pair->ErrorMessage());
  int64_t dataAt = 0, pairAt = 0;
  std::string unused;
  if (!localHeader(data, dataAt, unused)) return fail(data, kMsgBadLocalHeader);
  if (!localHeader(pair, pairAt, unused)) return fail(pair, kMsgBadLocalHeader);

  // The AppleDouble file is read piece by piece as its table directs; each
  // piece is decoded afresh from the entry's start, which for the small
  // pieces in front of a resource fork costs little.
  auto read = [&](uint64_t offset, uint32_t length, std::string& got) {
    auto piece = bytes(pair, pairAt, static_cast<int64_t>(offset), length);
    got.clear();
    if (!piece->Open()) return false;
    while (got.size() < length) {
      const std::string more = piece->Read(static_cast<int32_t>(
          std::min<uint64_t>(length - got.size(), uint64_t{1} << 20)));
      if (more.empty()) break;
      got += more;
    }
    piece->Close();
    return got.size() == length;
  };
  appledouble::Contents contents;
  std::string why;
  bool readFailed = false;
  if (!appledouble::Read(pair->Size64(), read, contents, why, readFailed)) {
    return fail(pair, kMsgBadAppleDouble + why);
  }
  const auto dataLength = static_cast<int64_t>(data->Size64());
  const int64_t rsrcLength = contents.rsrcLength;
  if (dataLength > std::numeric_limits<int32_t>::max() ||
      macbinary::StreamLength(dataLength, rsrcLength) > std::numeric_limits<int32_t>::max()) {
    return fail(data, kMsgTooLargeForMacBinary);
  }

  ZipArchive& out = *out_;
  FinderInfo info;
  info.bytes = contents.finderInfo;
  const ZipExtraFieldPtr oldExtra = data->ExtraFieldInCentralDir();
  std::string type, creator, name;
  if (!oldExtra->GetTypeCreatorName(type, creator, name) || name.empty()) name = data->Name();
  std::optional<Date> created;
  std::optional<Date> modified = data->Time();
  if (contents.dates) {
    if ((*contents.dates)[0] != appledouble::kUnknownDate) {
      created = Date::FromUnixTime(appledouble::kUnixTo2000 + (*contents.dates)[0]);
    }
    if ((*contents.dates)[1] != appledouble::kUnknownDate) {
      modified = Date::FromUnixTime(appledouble::kUnixTo2000 + (*contents.dates)[1]);
    }
  }
  MemoryBlockPtr header =
      ZipArchive::z_makeMBHdr(static_cast<int32_t>(dataLength), static_cast<int32_t>(rsrcLength),
                              name, info.Type(), info.Creator(), created, modified, nullptr);
  const uint16_t flags = info.Flags();
  header->SetByte(macbinary::kFlagsHigh,
                  static_cast<uint8_t>((flags >> 8) & macbinary::kWrittenHighFlagsMask));
  header->SetByte(macbinary::kFlagsLow, static_cast<uint8_t>(flags & 0xFF));
  const int32_t crc = ZipEntry::z_CRC(*header, macbinary::kCRCCoverage);
  header->SetByte(macbinary::kCRC, static_cast<uint8_t>(crc >> 8));
  header->SetByte(macbinary::kCRC + 1, static_cast<uint8_t>(crc & 0xFF));

  const std::string extra =
      zipwrite::WithoutBlocks(oldExtra->AsData(),
                    {kZip64ExtraId, zipformat::kMacBlockLongId, zipformat::kMacBlockShortId}) +
      out.MakeZipExtraField(info.Type(), info.Creator(), name)->AsData();
  SeqDataInputStreamPtr rsrc;
  if (rsrcLength > 0) rsrc = bytes(pair, pairAt, contents.rsrcOffset, rsrcLength);
  const int32_t index =
      out.z_zip(bytes(data, dataAt, 0, dataLength), dataLength, rsrc, rsrcLength, header,
                data->RawPath(), data->Time(), out.MakeZipExtraField(extra));
  if (index <= 0) return fail(data, out.errmsg);
  keepAttributes(data, index, true);
  ++owner_.converted_;
  return true;
}

bool ZipConvert::Run::Go(const FolderItem& archive, const FolderItem& outGiven,
                         ZipArchive::ForkForm to) {
  if (outGiven.Path().empty()) {
    owner_.errmsg_ = kMsgNoOut;
    return false;
  }
  std::error_code ec;
  const FolderItem outItem(std::filesystem::absolute(outGiven.Path(), ec));
  if (ec) {
    owner_.errmsg_ = kMsgCreate;
    return false;
  }
  const FolderItem::Status status = archive.GetStatus(true);
  if (!status.exists) {
    owner_.errmsg_ = kMsgNoArchive;
    return false;
  }
  if (!status.file) {
    owner_.errmsg_ = kMsgNotAFile;
    return false;
  }
  // Also what keeps the source from being written over.
  if (outItem.Exists()) {
    owner_.errmsg_ = kMsgOutExists;
    return false;
  }
  ZipArchive source;
  if (!source.Open(archive, false)) {
    owner_.errmsg_ = source.ErrorMessage();
    return false;
  }
  owner_.archiveRead_ = true;
  src_ = source.d->zipStream;

  const int32_t count = source.EntryCount();
  std::vector<Planned> plan(static_cast<size_t>(count) + 1);
  // The AppleDouble entries that belong to a file of the archive, paired as
  // listing and extraction pair them; a folder's Finder flags have no
  // MacBinary form, so its companion stays as it is.
  const ZipMacPairs macPairs(source);
  std::vector<std::pair<int32_t, int32_t>> pairs;  // (AppleDouble entry, its file)
  for (int32_t i = 1; i <= count; ++i) {
    const int32_t file = macPairs.FileEntryOf(i);
    if (file != 0 && !source.Entry(i)->IsDirectory() && !source.Entry(file)->IsDirectory()) {
      pairs.emplace_back(i, file);
    }
  }
  std::unordered_set<int32_t> pairEntries;
  for (const auto& p : pairs) pairEntries.insert(p.first);

  if (to == ZipArchive::ForkForm::MacOSX) {
    for (int32_t i = 1; i <= count; ++i) {
      const ZipEntryPtr e = source.Entry(i);
      MemoryBlockPtr header;
      if (e->IsDirectory() || pairEntries.count(i) || !e->GetMacBinaryHeader(header)) continue;
      plan[static_cast<size_t>(i)].step = Step::kSplit;
      plan[static_cast<size_t>(i)].header = header;
    }
    // The pair a split writes replaces the one the archive held.
    for (const auto& [pair, file] : pairs) {
      if (plan[static_cast<size_t>(file)].step == Step::kSplit) plan[static_cast<size_t>(pair)].step = Step::kDrop;
    }
  } else {
    for (const auto& [pair, file] : pairs) {
      Planned& p = plan[static_cast<size_t>(file)];
      MemoryBlockPtr header;
      // A file already in MacBinary form keeps its pair as it is.
      const ZipEntryPtr e = source.Entry(file);
      if (p.step != Step::kCopy || e->GetMacBinaryHeader(header)) continue;
      // So does one whose forks MacBinary's 32-bit lengths can't describe:
      // the rest of the archive is still worth converting. The AppleDouble
      // entry's size stands for its resource fork, which it holds.
      const uint64_t dataSize = e->Size64();
      const uint64_t pairSize = source.Entry(pair)->Size64();
      if (dataSize > kMacBinaryForkLimit || pairSize > kMacBinaryForkLimit ||
          macbinary::StreamLength(static_cast<int64_t>(dataSize), static_cast<int64_t>(pairSize)) >
              std::numeric_limits<int32_t>::max()) {
        owner_.notes_.push_back(e->RawPath() + ": " + kMsgKeptAsPair);
        continue;
      }
      p.step = Step::kMerge;
      p.partner = pair;
      plan[static_cast<size_t>(pair)].step = Step::kDrop;
    }
    // "__MACOSX" folders that nothing is left in go too.
    std::unordered_set<std::string> keptFolders;
    for (int32_t i = 1; i <= count; ++i) {
      const std::string path = source.Entry(i)->RawPath();
      if (plan[static_cast<size_t>(i)].step == Step::kDrop || source.Entry(i)->IsDirectory()) continue;
      for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        keptFolders.insert(path.substr(0, slash + 1));
      }
    }
    for (int32_t i = 1; i <= count; ++i) {
      const ZipEntryPtr e = source.Entry(i);
      if (e->IsDirectory() && e->RawPath().rfind(macosform::kFolder, 0) == 0 &&
          !keptFolders.count(e->RawPath())) {
        plan[static_cast<size_t>(i)].step = Step::kDrop;
      }
    }
  }

  const std::optional<FolderItem> folder = outItem.Parent();
  if (!folder) {
    owner_.errmsg_ = kMsgCreate;
    return false;
  }
  std::random_device random;
  for (int i = 0; i < 100 && temp.Path().empty(); ++i) {
    const FolderItem candidate =
        folder->Child("." + outItem.Name() + ".convert-" + std::to_string(random() % 1000000000));
    if (!candidate.Exists()) temp = candidate;
  }
  ZipArchive out;
  if (temp.Path().empty() || !out.Open(temp, true)) {
    owner_.errmsg_ = kMsgCreate;
    temp = FolderItem();
    return false;
  }
  out_ = &out;
  // Nothing half-written may be closed into a directory.
  auto abandon = [&] {
    out.d->dirty = false;
    out.Close();
    return false;
  };
  if (!out.SetComment(source.Comment())) {
    owner_.errmsg_ = out.ErrorMessage();
    return abandon();
  }
  for (int32_t i = 1; i <= count; ++i) {
    const Planned& p = plan[static_cast<size_t>(i)];
    const ZipEntryPtr e = source.Entry(i);
    bool ok = true;
    switch (p.step) {
      case Step::kCopy: ok = copy(e); break;
      case Step::kDrop: break;
      case Step::kSplit: ok = split(e, p.header); break;
      case Step::kMerge: ok = merge(e, source.Entry(p.partner)); break;
    }
    if (!ok) return abandon();
  }
  BinaryStream& s = *out.d->zipStream;
  if (!s.Flush() || s.WriteFailed()) {
    owner_.errmsg_ = kMsgWrite;
    return abandon();
  }
  if (!out.Close()) {
    owner_.errmsg_ = kMsgWrite;
    return false;
  }
  FolderItem named = temp;
  if (!named.Rename(outItem.Name())) {
    owner_.errmsg_ = outItem.Exists() ? kMsgOutExists : kMsgRename;
    return false;
  }
  temp = FolderItem();
  return true;
}

bool ZipConvert::Convert(const FolderItem& archive, const FolderItem& out, ZipArchive::ForkForm to) {
  errmsg_.clear();
  archiveRead_ = false;
  converted_ = 0;
  copied_ = 0;
  notes_.clear();
  Run run(*this);
  bool ok = false;
  try {
    ok = run.Go(archive, out, to);
  } catch (const std::exception&) {
    errmsg_ = kMsgInternal;
    ok = false;
  }
  if (!ok && !run.temp.Path().empty()) run.temp.Delete();
  return ok;
}
