// Writing the central directory and the end record behind the last entry's
// data, in one pass, and cutting the file there.
//
// A directory written over the one on disk is a change (ZipArchive_Safety.cpp):
// the undo record keeps the old one until the new one is durable, and a
// write that fails puts the old one back at once. After Compact the
// directory goes into the compacted copy, which then replaces the archive.
#include "engine/ZipArchive.h"
#include "engine/ZipFormat.h"
#include "engine/ZipWriteSupport.h"
#include "platform/Exceptions.h"

namespace central = zipformat::central;
namespace endofdir = zipformat::endofdir;

namespace {
const char kMsgExtraMismatch[] = "Internal error (extra field length mismatch)";
const char kMsgDirectoryWrite[] = "Write error, the archive's directory may be incomplete";
// An end record's signature goes out last where nothing else guards the
// file: until then its place holds zeros.
constexpr int kSignatureSize = 4;
constexpr char kNoSignature[kSignatureSize] = {};

// The root placeholder: the entry an archive holds only so that it begins
// with a local header while it has nothing else.
bool isPlaceholder(const ZipEntry& e) {
  return e.z_storedName() == "/" && e.CompressedSize() == 0 && e.Size() == 0;
}
}  // namespace

void ZipArchive::z_dropPlaceholders() {
  auto& entries = d->entries_1;
  bool others = false;
  for (size_t i = 1; i < entries.size() && !others; ++i) others = !isPlaceholder(*entries[i]);
  if (!others) return;
  // An entry named "/" makes Info-ZIP unzip stop ("stripped absolute path
  // spec"); once the archive holds anything else it has no use. Its bytes
  // become free space, reclaimed by the next Compact.
  for (size_t i = entries.size() - 1; i >= 1; --i) {
    if (!isPlaceholder(*entries[i])) continue;
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
    dirSizeCache = -1;
    d->forgetEntryOffsets();
  }
}

bool ZipArchive::z_writeDirectory() {
  if (z_putDirectory()) return true;
  // Whatever the failure, the archive on disk is the one before the change.
  if (replacedStream) z_abandonCompacted();
  if (undo) z_undoChange();
  return false;
}

bool ZipArchive::z_putDirectory() {
  if (!d->dirty) return true;
  // Changing an entry's record marks even a read-only archive dirty; its file
  // must stay as it is.
  if (!writeMode || !d->zipStream->Writable()) {
    z_noWriteMsg();
    return false;
  }
  // What adds left in the stream's buffer goes to the file first. Entries
  // whose bytes a failed write lost are left out of the directory, which is
  // still written for the others, and the write reports the loss.
  if (!z_settle() && !entriesLost) {
    errmsg = kMsgDirectoryWrite;
    return false;
  }
  if (d->entries_1.size() == 1) {
    // An archive must begin with a local header, also when it has no entries.
    if (z_zip(nullptr, 0, nullptr, 0, nullptr, "/", std::nullopt, nullptr) <= 0) return false;
  }
  z_dropPlaceholders();

  // Everything is checked before the first byte is written, so that a
  // refusal leaves the file as it was.
  const auto count = static_cast<int64_t>(d->entries_1.size() - 1);
  if (count > zipwrite::kMaxEntries) {
    errmsg = zipwrite::kMsgTooManyEntries;
    return false;
  }
  if (comment_.size() > zipwrite::kMaxFieldLength) {
    errmsg = zipwrite::kMsgCommentTooLong;
    return false;
  }
  // Each entry holds its extra field while the directory is written.
  std::vector<std::string_view> extras;
  extras.reserve(static_cast<size_t>(count));
  int64_t directorySize = 0;
  for (int64_t i = 1; i <= count; ++i) {
    const ZipEntry& e = *d->entries_1[static_cast<size_t>(i)];
    extras.push_back(e.ExtraFieldInCentralDir()->Bytes());
    if (extras.back().size() != e.z_Header()->UInt16Value(central::kExtraLength)) {
      errmsg = kMsgExtraMismatch;
      return false;
    }
    const size_t nameLength = e.z_storedName().size();
    const size_t commentLength = e.z_storedComment().size();
    if (nameLength > zipwrite::kMaxFieldLength || commentLength > zipwrite::kMaxFieldLength) {
      errmsg = nameLength > zipwrite::kMaxFieldLength ? zipwrite::kMsgNameTooLong
                                                       : zipwrite::kMsgCommentTooLong;
      return false;
    }
    MemoryBlock& record = *e.z_Header();
    record.SetUInt16Value(central::kNameLength, static_cast<uint16_t>(nameLength));
    record.SetUInt16Value(central::kCommentLength, static_cast<uint16_t>(commentLength));
    directorySize += central::kSize + static_cast<int64_t>(nameLength + extras.back().size() +
                                                           commentLength);
  }
  if (startOfDirInArchive + directorySize > zipwrite::kArchiveSizeLimit) {
    errmsg = zipwrite::kMsgTooLarge;
    return false;
  }

  // The Zip64 end record and its locator go between the directory and the
  // end record only when the end record can't hold the count, the size or
  // the offset; the fields it can't hold say so with all ones.
  const bool manyEntries = count > zipwrite::Limits().entriesBeyond;
  const bool wideSize = zipwrite::NeedsWide(static_cast<uint64_t>(directorySize));
  const bool wideOffset = zipwrite::NeedsWide(static_cast<uint64_t>(startOfDirInArchive));
  const std::string zip64 = manyEntries || wideSize || wideOffset
                                ? z_zip64EndRecords(count, directorySize)
                                : std::string();
  const int64_t endRecordAt =
      startOfDirInArchive + directorySize + static_cast<int64_t>(zip64.size());
  const int64_t length = endRecordAt + endofdir::kSize + static_cast<int64_t>(comment_.size());
  MemoryBlock end(endofdir::kSize);
  end.SetLittleEndian(true);
  end.SetUInt32Value(0, zipformat::kEndOfDirSignature);
  const uint16_t count16 = manyEntries ? zipformat::kZip64Marker16 : static_cast<uint16_t>(count);
  end.SetUInt16Value(endofdir::kRecordsOnDisk, count16);
  end.SetUInt16Value(endofdir::kRecordsTotal, count16);
  end.SetUInt32Value(endofdir::kDirectorySize, wideSize ? zipformat::kZip64Marker32
                                                        : static_cast<uint32_t>(directorySize));
  end.SetUInt32Value(endofdir::kDirectoryOffset,
                     wideOffset ? zipformat::kZip64Marker32
                                : static_cast<uint32_t>(startOfDirInArchive));
  end.SetUInt16Value(endofdir::kCommentLength, static_cast<uint16_t>(comment_.size()));
  const auto* endBytes = reinterpret_cast<const char*>(end.Address());
  // Hands the directory, the end record and the comment to `sink` piece by
  // piece, in file order, until the sink says no.
  auto pieces = [&](bool withSignature, auto&& sink) {
    for (int64_t i = 1; i <= count; ++i) {
      const ZipEntry& e = *d->entries_1[static_cast<size_t>(i)];
      const std::string_view name = e.z_storedName();
      const std::string_view comment = e.z_storedComment();
      const auto* record = reinterpret_cast<const char*>(e.z_Header()->Address());
      if (!sink(std::string_view(record, central::kSize)) || !sink(name) ||
          !sink(extras[static_cast<size_t>(i - 1)]) || !sink(comment)) {
        return false;
      }
    }
    return sink(zip64) &&
           sink(std::string_view(withSignature ? endBytes : kNoSignature, kSignatureSize)) &&
           sink(std::string_view(endBytes + kSignatureSize, endofdir::kSize - kSignatureSize)) &&
           sink(comment_);
  };

  BinaryStream& stream = *d->zipStream;
  stream.ClearFlags();
  if (liveEndRecordAt == endRecordAt && stream.Length() == length) {
    // The file may hold this very directory already, as when an archive
    // opened for writing is closed unchanged. Writing it again would gain
    // nothing, and it would have to be retired first.
    stream.SetPosition(startOfDirInArchive);
    std::string onDisk;
    const bool same = pieces(true, [&](std::string_view piece) {
      onDisk.resize(piece.size());
      return stream.ReadInto(onDisk.data(), static_cast<int64_t>(onDisk.size())) ==
                 static_cast<int64_t>(piece.size()) &&
             onDisk == piece;
    });
    if (same) {
      d->dirty = false;
      return true;
    }
  }

  if (!z_beginChange(startOfDirInArchive, length)) return false;
  // A change under way ends the file in its guard until the cut, so the new
  // end record can go out whole. A file without an undo record (a new one,
  // a compacted copy) gets its end record's signature last, on its own, once
  // the entries' data, the directory and the cut are on disk: a crash before
  // leaves a file that no reader takes.
  const bool signatureLast = !undo;
  stream.SetPosition(startOfDirInArchive);
  pieces(!signatureLast, [&](std::string_view piece) {
    stream.Write(piece);
    return true;
  });
  // Whatever lies behind the comment (an older, longer directory, the
  // trailer behind the last entry's data, the guard) is cut off: the valid
  // end record is then always the one whose comment ends the file.
  if (stream.Position() != length || !stream.SetLength(length) || !stream.Sync() ||
      stream.WriteFailed()) {
    errmsg = kMsgDirectoryWrite;
    return false;
  }
  if (signatureLast) {
    stream.SetPosition(endRecordAt);
    stream.Write(endBytes, kSignatureSize);
    if (!stream.Sync() || stream.WriteFailed()) {
      errmsg = kMsgDirectoryWrite;
      return false;
    }
  }
  if (replacedStream && !z_replaceByCompacted()) {
    errmsg = kMsgDirectoryWrite;
    return false;
  }
  liveEndRecordAt = endRecordAt;
  liveDirStart = startOfDirInArchive;
  d->dirty = false;
  z_endChange();
  if (entriesLost) {
    entriesLost = false;
    errmsg = kMsgDirectoryWrite;
    return false;
  }
  return true;
}

std::string ZipArchive::z_zip64EndRecords(int64_t count, int64_t directorySize) const {
  namespace zip64end = zipformat::zip64end;
  std::string bytes;
  auto put16 = [&](uint16_t v) {
    bytes.push_back(static_cast<char>(v & 0xFF));
    bytes.push_back(static_cast<char>(v >> 8));
  };
  auto put32 = [&](uint32_t v) {
    put16(static_cast<uint16_t>(v & 0xFFFF));
    put16(static_cast<uint16_t>(v >> 16));
  };
  const int64_t recordAt = startOfDirInArchive + directorySize;
  put32(zipformat::kZip64EndOfDirSignature);
  // The record's size counts what follows its size field.
  zipwrite::AppendLE64(bytes, zip64end::kSize - 12);
  put16(static_cast<uint16_t>(zipformat::kVersionZip64 | (d->defaultOSMadeBy & 0xFF) << 8));
  put16(zipformat::kVersionZip64);
  put32(0);  // this disk
  put32(0);  // the disk the directory starts on
  zipwrite::AppendLE64(bytes, static_cast<uint64_t>(count));
  zipwrite::AppendLE64(bytes, static_cast<uint64_t>(count));
  zipwrite::AppendLE64(bytes, static_cast<uint64_t>(directorySize));
  zipwrite::AppendLE64(bytes, static_cast<uint64_t>(startOfDirInArchive));
  put32(zipformat::kZip64LocatorSignature);
  put32(0);  // the disk of the Zip64 end record
  zipwrite::AppendLE64(bytes, static_cast<uint64_t>(recordAt));
  put32(1);  // disks in all
  return bytes;
}

bool ZipArchive::Flush() {
  // A closed archive keeps the mode it was opened with: flushing a closed
  // writable archive is misuse, a read-only one an ordinary refusal.
  if (!writeMode) {
    z_noWriteMsg();
    return false;
  }
  if (!entriesRead) throw RuntimeException("ZipArchive::Flush: the archive is not open");
  return z_writeDirectory();
}
