#include "engine/ZipEntry.h"

#include <algorithm>

#include "engine/EntryDecoder.h"
#include "engine/ZipFormat.h"
#include "engine/ZipWriteSupport.h"
#include "platform/Exceptions.h"
#include "platform/TextCompare.h"
#include "platform/TextEncoding.h"
#include "streams/Helpers.h"

namespace central = zipformat::central;

namespace {
const char kMsgArchiveClosed[] = "Archive is closed";
const char kMsgBadLocalHeader[] =
    "Invalid Local File Header signature (archive appears to be severely corrupted)";
const char kMsgEncrypted[] = "Unsupported format (encrypted)";
const char kMsgNewerFormat[] =
    "Archive was written in a newer format than what this software supports (it supports up "
    "to v2.0 archives)";
const char kMsgZip64Damaged[] = "Entry's Zip64 extended information is damaged";

using zipformat::Le16;
using zipformat::Le32;

bool isAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (c & 0x80) == 0; });
}

// Info-ZIP's Unicode path field (id 0x7075): version 1, the CRC-32 of the
// name as stored in the record, then the name in UTF-8. Info-ZIP zip writes it
// for non-ASCII names instead of setting flag bit 11. The CRC tells whether the
// field still belongs to the stored name (a tool that renamed the entry
// without knowing the field leaves it stale).
std::optional<std::string> unicodePath(std::optional<std::string_view> block,
                                       std::string_view storedName) {
  if (!block || block->size() < 5 || static_cast<uint8_t>((*block)[0]) != 1) return std::nullopt;
  if (Le32(block->data() + 1) != CRC_32OfStrCont(storedName, 0)) return std::nullopt;
  std::string name(block->substr(5));
  if (name.empty() || !IsValidUTF8(name)) return std::nullopt;
  return name;
}

// A central record of its own for an entry: 46 bytes whose length fields
// tell the layout, then the name, extra field bytes and comment.
std::shared_ptr<const std::string> recordOf(std::string_view name, std::string_view extraBytes,
                                            std::string_view comment) {
  auto record = std::make_shared<std::string>(central::kSize, '\0');
  auto put16 = [&](int at, size_t value) {
    (*record)[at] = static_cast<char>(value & 0xFF);
    (*record)[at + 1] = static_cast<char>(value >> 8 & 0xFF);
  };
  put16(central::kNameLength, name.size());
  put16(central::kExtraLength, extraBytes.size());
  put16(central::kCommentLength, comment.size());
  record->append(name).append(extraBytes).append(comment);
  return record;
}
}  // namespace

ZipEntry::ZipEntry(ZipArchiveDataPtr d_, MemoryBlockPtr header_, std::string zipEncName_,
                   ZipExtraFieldPtr extra_, std::string zipEncComment_)
    : d(std::move(d_)), header(std::move(header_)), extra(std::move(extra_)) {
  if (!header) header = MemoryBlock::Make(central::kSize, true);
  if (!extra) extra = std::make_shared<ZipExtraField>(d, std::string_view());
  extra->Lock();
  z_setStored(zipEncName_, std::string_view(), zipEncComment_);
  // A new entry's name is read as its record says now: whoever changes the
  // record afterwards does not rename it.
  sysEncName = z_decodedName();
  sysEncComment = z_decode(zipEncComment_);
  isFolder = !sysEncName->empty() && sysEncName->back() == '/';
}

ZipEntry::ZipEntry(ZipArchiveDataPtr d_, std::shared_ptr<const std::string> directory,
                   uint32_t recordAt, uint32_t slot)
    : d(std::move(d_)), source_(std::move(directory)), recordAt_(recordAt), slot_(slot) {
  if (z_plainName()) {
    const std::string_view name = z_storedName();
    isFolder = !name.empty() && name.back() == '/';
  } else {
    sysEncName = z_decodedName();
    isFolder = !sysEncName->empty() && sysEncName->back() == '/';
  }
}

ZipEntry::~ZipEntry() {
  // Nobody may take this entry for the next object made at its address.
  if (d->linkPlacement.entry == this) d->linkPlacement = {};
  if (slot_ != 0) d->directoryEntries.Released(slot_ - 1, this, std::move(errmsg));
}

// --- The record and what is stored ------------------------------------------

std::string_view ZipEntry::z_storedName() const {
  const char* record = source_->data() + recordAt_;
  return std::string_view(record + central::kSize, Le16(record + central::kNameLength));
}

std::string_view ZipEntry::z_storedExtra() const {
  const char* record = source_->data() + recordAt_;
  return std::string_view(record + central::kSize + Le16(record + central::kNameLength),
                          Le16(record + central::kExtraLength));
}

std::string_view ZipEntry::z_storedComment() const {
  const char* record = source_->data() + recordAt_;
  return std::string_view(record + central::kSize + Le16(record + central::kNameLength) +
                              Le16(record + central::kExtraLength),
                          Le16(record + central::kCommentLength));
}

std::string_view ZipEntry::z_extraBytes() const {
  return extra ? extra->Bytes() : z_storedExtra();
}

std::optional<std::string_view> ZipEntry::z_extraBlock(uint16_t id) const {
  return ZipExtraField::FindBlock(z_extraBytes(), id);
}

void ZipEntry::z_setStored(std::string_view name, std::string_view extraBytes,
                           std::string_view comment) {
  source_ = recordOf(name, extraBytes, comment);
  recordAt_ = 0;
}

void ZipEntry::z_own() const {
  if (!header) {
    // The names are read as the record was when the entry was read.
    if (!sysEncName) sysEncName = z_decodedName();
    if (!sysEncComment) sysEncComment = z_decode(z_storedComment());
    header = MemoryBlock::FromString(z_Record(), true);
  }
  if (slot_ != 0) {
    auto self = std::const_pointer_cast<ZipEntry>(shared_from_this());
    d->directoryEntries.Hold(slot_ - 1, std::move(self));
  }
}

const MemoryBlockPtr& ZipEntry::z_Header() const {
  z_own();
  return header;
}

// --- Conversions ------------------------------------------------------------

bool ZipEntry::z_namesAreUTF8() const {
  return (z_u16(central::kFlags) & zipformat::kFlagUTF8) != 0;
}

std::string ZipEntry::z_decode(std::string_view s) const {
  return z_namesAreUTF8() || z_unixUTF8(s) ? std::string(s) : d->decodeFromZip(std::string(s));
}

bool ZipEntry::z_plainName() const {
  const std::string_view name = z_storedName();
  if (zipformat::HostUsesBackslash(OSMadeBy()) && name.find('\\') != std::string_view::npos) {
    return false;
  }
  if (z_namesAreUTF8()) return true;
  if (z_storedExtra().size() >= 9 && z_extraBlock(zipformat::kUnicodePathId)) return false;
  // What z_unixUTF8 would say, with one look at the bytes.
  if (isAscii(name)) return d->asciiPassesThrough();
  return zipformat::HostTextIsUTF8(OSMadeBy()) && IsValidUTF8(name);
}

std::string ZipEntry::z_decodedName() const {
  const std::string_view stored = z_storedName();
  auto unicodeName = z_namesAreUTF8()
                         ? std::nullopt
                         : unicodePath(z_extraBlock(zipformat::kUnicodePathId), stored);
  std::string name = unicodeName ? *unicodeName : z_decode(stored);
  if (zipformat::HostUsesBackslash(OSMadeBy())) name = z_dosPath(std::move(name));
  return name;
}

std::string ZipEntry::RawPath() const { return std::string(RawPathView()); }

std::string_view ZipEntry::RawPathView() const {
  // Both constructors convert a name that converting changes.
  return sysEncName ? std::string_view(*sysEncName) : z_storedName();
}

std::string ZipEntry::Comment() const {
  if (sysEncComment) return *sysEncComment;
  const std::string_view stored = z_storedComment();
  return stored.empty() ? std::string() : z_decode(stored);
}

bool ZipEntry::z_unixUTF8(std::string_view s) const {
  // Unix and macOS tools store names in UTF-8, mostly without flag bit 11
  // (Info-ZIP zip on Linux among them). Text outside ASCII that is valid UTF-8
  // from such a host is taken as UTF-8, as unzip and bsdtar take it: read as
  // code page 437 it would be nonsense.
  if (!zipformat::HostTextIsUTF8(OSMadeBy())) return false;
  return !isAscii(s) && IsValidUTF8(s);
}

std::string ZipEntry::z_encode(const std::string& s) const {
  // The mirror of z_decode: text that reads back as UTF-8 is stored so.
  return z_namesAreUTF8() || z_unixUTF8(s) ? s : d->encodeForZip(s);
}

// --- Attributes -------------------------------------------------------------

int32_t ZipEntry::CompressionMethod() const { return z_u16(central::kMethod); }

int32_t ZipEntry::CompressedSize() const { return static_cast<int32_t>(z_u32(central::kCompressedSize)); }

int32_t ZipEntry::Size() const { return static_cast<int32_t>(z_u32(central::kUncompressedSize)); }

uint32_t ZipEntry::CRC32() const { return z_u32(central::kCRC); }

bool ZipEntry::IsEncrypted() const {
  return (z_u16(central::kFlags) & zipformat::kFlagEncrypted) != 0;
}

bool ZipEntry::IsTextFile() const { return (z_byte(central::kInternalAttributes) & 1) != 0; }

int32_t ZipEntry::OSMadeBy() const { return z_byte(central::kHostSystem); }

std::optional<Date> ZipEntry::Time() const {
  if (std::optional<std::time_t> utc = UTCModificationTime()) return Date::FromUnixTime(*utc);
  const uint16_t time = z_u16(central::kTime);
  const uint16_t date = z_u16(central::kDate);
  if (time == 0 && date == 0) return std::nullopt;
  return Date::FromComponents((date & 0xFE00) / 512 + 1980, (date & 0x01E0) / 32, date & 31,
                              (time & 0xF800) / 2048, (time & 0x07E0) / 32, (time & 31) * 2);
}

namespace {
// What z_wide reads, wherever the record and its extra field lie.
ZipEntry::z_Wide wideOf(const char* record, std::string_view extraBytes) {
  ZipEntry::z_Wide wide{Le32(record + central::kUncompressedSize),
                        Le32(record + central::kCompressedSize),
                        Le32(record + central::kLocalHeaderOffset), false};
  const bool size = wide.size == zipformat::kZip64Marker32;
  const bool compressed = wide.compressed == zipformat::kZip64Marker32;
  const bool offset = wide.offset == zipformat::kZip64Marker32;
  if (!size && !compressed && !offset) return wide;
  // Without the block the values stand as they are, as other readers take
  // them: a writer may store a size of 4 GB less one byte plainly.
  const std::optional<std::string_view> block =
      ZipExtraField::FindBlock(extraBytes, zipformat::kZip64ExtraId);
  if (!block) return wide;
  size_t at = 0;
  wide.damaged = (size && !ZipEntry::z_takeZip64(*block, at, wide.size)) ||
                 (compressed && !ZipEntry::z_takeZip64(*block, at, wide.compressed)) ||
                 (offset && !ZipEntry::z_takeZip64(*block, at, wide.offset));
  return wide;
}
}  // namespace

ZipEntry::z_Wide ZipEntry::z_wide() const {
  return wideOf(reinterpret_cast<const char*>(z_rec()), z_extraBytes());
}

ZipEntry::z_Wide ZipEntry::z_wideOf(std::string_view record) {
  const char* r = record.data();
  return wideOf(r, record.substr(central::kSize + Le16(r + central::kNameLength),
                                 Le16(r + central::kExtraLength)));
}

bool ZipEntry::z_takeZip64(std::string_view block, size_t& at, uint64_t& value) {
  if (block.size() < at + 8) return false;
  value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(block[at + i]);
  at += 8;
  return true;
}

bool ZipEntry::z_setWide(uint64_t size, uint64_t compressed, uint64_t offset) {
  z_own();
  const uint64_t values[] = {size, compressed, offset};
  const int fields[] = {central::kUncompressedSize, central::kCompressedSize,
                        central::kLocalHeaderOffset};
  std::vector<uint64_t> wide;
  bool hadMarkers = false;
  for (int i = 0; i < 3; ++i) {
    hadMarkers = hadMarkers || header->UInt32Value(fields[i]) == zipformat::kZip64Marker32;
    if (zipwrite::NeedsWide(values[i])) wide.push_back(values[i]);
  }
  const std::string bytes(z_extraBytes());
  // A block that no marker of the record used (some writers add one anyway)
  // is the writer's business, and stays while nothing needs one.
  std::string newBytes = bytes;
  if (!wide.empty() || hadMarkers) {
    newBytes = zipwrite::WithoutBlocks(bytes, {zipformat::kZip64ExtraId});
    if (!wide.empty()) newBytes = zipwrite::Zip64Block(wide) + newBytes;
  }
  if (newBytes.size() > zipwrite::kMaxFieldLength) return false;
  for (int i = 0; i < 3; ++i) {
    header->SetUInt32Value(fields[i], zipwrite::NeedsWide(values[i])
                                          ? zipformat::kZip64Marker32
                                          : static_cast<uint32_t>(values[i]));
  }
  // The high byte of "version needed" names a host; only the version moves.
  const uint8_t version = header->Byte(central::kVersionNeeded);
  if (!wide.empty() && version < zipformat::kVersionZip64) {
    header->SetByte(central::kVersionNeeded, zipformat::kVersionZip64);
  } else if (wide.empty() && hadMarkers && version == zipformat::kVersionZip64 &&
             (CompressionMethod() == zipformat::kMethodStored ||
              CompressionMethod() == zipformat::kMethodDeflated)) {
    header->SetByte(central::kVersionNeeded, zipformat::kVersionWritten);
  }
  if (newBytes != bytes) {
    extra = std::make_shared<ZipExtraField>(d, newBytes);
    extra->Lock();
    header->SetUInt16Value(central::kExtraLength, static_cast<uint16_t>(newBytes.size()));
  }
  return true;
}

uint64_t ZipEntry::CompressedSize64() const { return z_wide().compressed; }

uint64_t ZipEntry::Size64() const { return z_wide().size; }

uint64_t ZipEntry::LocalHeaderOffset() const {
  return z_wide().offset + static_cast<uint64_t>(d->extraBytes);
}

bool ZipEntry::z_methodSupported(int32_t method) {
  return method == zipformat::kMethodStored || method == zipformat::kMethodDeflated ||
         EntryDecoder::Handles(method);
}

std::string ZipEntry::ExtractProblem() const {
  if (IsEncrypted()) return kMsgEncrypted;
  const int32_t method = CompressionMethod();
  if (!z_methodSupported(method)) {
    return "Unsupported compression method (" + std::to_string(method) + ")";
  }
  // The high byte names a host system (7-Zip writes 0x0314 for 2.0).
  if (z_byte(central::kVersionNeeded) > zipformat::MaxVersionNeededFor(method)) {
    return kMsgNewerFormat;
  }
  if (z_wide().damaged) return kMsgZip64Damaged;
  return std::string();
}

bool ZipEntry::CanExtract() const { return !IsDirectory() && ExtractProblem().empty(); }

// --- Names and paths --------------------------------------------------------

std::vector<std::string> ZipEntry::z_checkRawPath() const {
  std::vector<std::string> path;
  std::string component;
  const std::string rawPath = RawPath();
  for (size_t i = 0; i < rawPath.size(); ++i) {
    const char c = rawPath[i];
    if (c == ':') {
      // The classic file system's separator can't be part of a name there.
      component += '-';
    } else if (c == '/') {
      if (component != ".") path.push_back(std::move(component));
      component.clear();
    } else {
      component += c;
    }
  }
  if (!component.empty()) path.push_back(std::move(component));
  return path;
}

void ZipEntry::GetPath(std::vector<std::string>& list) const { list = z_checkRawPath(); }

std::string ZipEntry::Name() const {
  std::vector<std::string> path = z_checkRawPath();
  return path.empty() ? std::string() : std::move(path.back());
}

bool ZipEntry::SameRawPath(const std::string& s) const {
  // Compared as text, so that letters outside ASCII match without regard to
  // case too, whatever the archive's encoding.
  return EqualsIgnoringCase(s, RawPath());
}

// --- Comment and record -----------------------------------------------------

void ZipEntry::SetComment(const std::string& s) {
  z_own();
  sysEncComment = s;
  z_setStored(z_storedName(), z_storedExtra(), z_encode(s));
  d->dirty = true;
}

void ZipEntry::SetTextFileFlag(bool b) {
  z_own();
  uint16_t attributes = header->UInt16Value(central::kInternalAttributes);
  attributes = b ? (attributes | 1) : (attributes & ~1);
  header->SetUInt16Value(central::kInternalAttributes, attributes);
}

void ZipEntry::SetOSMadeBy(int32_t code) {
  z_own();
  header->SetByte(central::kHostSystem, static_cast<uint8_t>(code & 0xFF));
}

// --- Extra fields -----------------------------------------------------------

bool ZipEntry::GetTypeCreatorName(std::string& type, std::string& creator,
                                  std::string& name) const {
  if (!ExtraFieldInCentralDir()->GetTypeCreatorStoredName(type, creator, name)) return false;
  name = z_decode(name);
  return true;
}

ZipExtraFieldPtr ZipEntry::ExtraFieldInCentralDir() const {
  if (!extra) {
    extra = std::make_shared<ZipExtraField>(d, z_storedExtra());
    extra->Lock();
  }
  if (!extra->IsLocked()) throw RuntimeException("central extra field is not locked");
  return extra;
}

void ZipEntry::SetExtraFieldInCentralDir(ZipExtraFieldPtr x) {
  if (!x) x = std::make_shared<ZipExtraField>(d, std::string_view());
  x->Lock();
  // The sizes and offset that live in the Zip64 information stay the
  // entry's, whatever the new field holds.
  z_own();
  const z_Wide wide = z_wide();
  extra = std::move(x);
  header->SetUInt16Value(central::kExtraLength, static_cast<uint16_t>(extra->AsData().size()));
  if (!wide.damaged) z_setWide(wide.size, wide.compressed, wide.offset);
  d->dirty = true;
}

ZipExtraFieldPtr ZipEntry::ExtraField() {
  if (!d->zipStream) {
    errmsg = kMsgArchiveClosed;
    return nullptr;
  }
  BinaryStream& stream = *d->zipStream;
  const int64_t saved = stream.Position();
  // The offset comes from the file: everything it leads to is checked against
  // the file's length before it is read.
  const uint64_t offset = LocalHeaderOffset();
  const int64_t fileLength = d->archiveLength();
  MemoryBlock local(zipformat::local::kSize);
  local.SetLittleEndian(true);
  bool ok = offset <= static_cast<uint64_t>(std::max<int64_t>(fileLength, 0));
  const auto at = static_cast<int64_t>(ok ? offset : 0);
  ok = ok && at + zipformat::local::kSize <= fileLength;
  if (ok) {
    stream.SetPosition(at);
    ok = stream.ReadInto(local.Address(), local.Size()) == local.Size() &&
         local.UInt32Value(0) == zipformat::kLocalHeaderSignature;
  }
  const int64_t nameLength = ok ? local.UInt16Value(zipformat::local::kNameLength) : 0;
  const int64_t extraLength = ok ? local.UInt16Value(zipformat::local::kExtraLength) : 0;
  ok = ok && stream.Position() + nameLength + extraLength <= fileLength;
  if (!ok) {
    stream.SetPosition(saved);
    errmsg = kMsgBadLocalHeader;
    return nullptr;
  }
  stream.SetPosition(stream.Position() + nameLength);
  std::string bytes(static_cast<size_t>(extraLength), '\0');
  stream.ReadInto(bytes.data(), extraLength);
  stream.SetPosition(saved);
  auto field = std::make_shared<ZipExtraField>(d, bytes);
  field->Lock();
  return field;
}
