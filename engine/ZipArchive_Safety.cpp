// Keeping a change to an archive all or nothing, and one writer at a time.
//
// Every open takes an advisory lock on the archive: a writer an exclusive one
// for as long as the archive is open, a reader a shared one while it reads
// the directory (what it reads later lies below the directory, which no
// change moves: compaction writes a new file). The kernel drops the lock of
// a process that dies, so a lock never outlives its writer.
//
// A change begins (z_beginChange) before the first byte of the directory or
// end record on disk is overwritten: the undo record (ZipUndoRecord.h) is
// made durable first. It ends (z_endChange) once the new directory is
// durable. An open that finds a record while holding the lock undoes the
// change it belongs to.
//
// Readers other than Pellarc don't know the undo record. While a change is
// under way the file ends in a guard: an end record with a directory of zero
// bytes. Every reader takes the end record nearest the end of the file and
// refuses this one, rather than searching on and finding the end record of
// a ZIP file stored inside an entry.
#include <algorithm>
#include <tuple>

#include "engine/ZipArchive.h"
#include "engine/ZipFormat.h"
#include "engine/ZipUndoRecord.h"
#include "engine/ZipWriteSupport.h"
#include "platform/DurableFiles.h"

namespace endofdir = zipformat::endofdir;

namespace {
const char kMsgOpenFailed[] = "Opening the archive file failed";
const char kMsgBeingChanged[] = "The archive is being changed by another program";
const char kMsgInUse[] = "The archive is in use by another program";
const char kMsgUndoNeedsWrite[] =
    "The archive was left half-changed; restoring it needs write access to it and its folder";
const char kMsgUndoFailed[] = "Restoring the archive after an interrupted change failed";
const char kMsgUndoWrite[] = "Saving the archive's undo record failed, the archive was not changed";

// A path that keeps naming another file after every lock taken is being
// replaced over and over; that is no archive to work on.
constexpr int kLockAttempts = 50;

// The guard's directory: bytes that are no directory record.
constexpr int64_t kGuardDirectory = zipformat::central::kSize;
// How far past the furthest byte a change will write the guard goes, so
// that a run of small adds moves it seldom.
constexpr int64_t kGuardSlack = int64_t{1} << 20;
}  // namespace

void ZipArchive::SetWaitForLock(bool wait) { waitForLock = wait; }

BinaryStreamPtr ZipArchive::z_openLocked(const FolderItem& file, bool writable) {
  using Kind = BinaryStream::LockKind;
  using Result = BinaryStream::LockResult;
  archivePath = durable::Resolved(file.Path());
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    BinaryStreamPtr stream = file.OpenAsBinaryFile(writable);
    if (!stream) {
      errmsg = kMsgOpenFailed;
      return nullptr;
    }
    const Result locked = stream->Lock(writable ? Kind::Exclusive : Kind::Shared, waitForLock);
    if (locked == Result::Busy) {
      // Readers hold their lock only while they read the directory; a
      // writer is what keeps an archive busy for long.
      errmsg = writable && stream->Lock(Kind::Shared, false) == Result::Locked ? kMsgInUse
                                                                                : kMsgBeingChanged;
      return nullptr;
    }
    // A file system without locks (Result::Failed) is worked on unlocked,
    // as before there were locks.
    const auto [device, inode] = stream->Identity();
    // A writer that compacted the archive renamed a new file over the one
    // we opened and waited on: the lock belongs to the file now named.
    if (durable::IdentityOf(archivePath) != durable::FileIdentity{device, inode}) continue;
    if (durable::Exists(ZipUndoRecord::PathFor(archivePath))) {
      if (!writable) {
        // Undoing needs what a writer has: the exclusive lock.
        stream->Unlock();
        if (stream->Lock(Kind::Exclusive, waitForLock) == Result::Busy) {
          errmsg = kMsgBeingChanged;
          return nullptr;
        }
        if (durable::IdentityOf(archivePath) != durable::FileIdentity{device, inode}) continue;
      }
      if (!z_undoInterrupted(stream)) return nullptr;
      if (!writable) stream->Lock(Kind::Shared, false);
    }
    // A compacted copy that a dead writer left: no writer is at work now.
    for (bool second : {false, true}) {
      if (durable::Exists(z_compactedPath(second))) durable::RemoveFile(z_compactedPath(second));
    }
    return stream;
  }
  errmsg = kMsgBeingChanged;
  return nullptr;
}

bool ZipArchive::z_undoInterrupted(const BinaryStreamPtr& stream) {
  const std::filesystem::path recordPath = ZipUndoRecord::PathFor(archivePath);
  std::string bytes;
  switch (durable::ReadFile(recordPath, ZipUndoRecord::kMaxFileSize, bytes)) {
    case durable::ReadResult::Missing:
      return true;
    case durable::ReadResult::Read:
      break;
    default:
      errmsg = kMsgUndoFailed;
      return false;
  }
  const auto [device, inode] = stream->Identity();
  const std::optional<ZipUndoRecord> record = ZipUndoRecord::Decode(bytes);
  if (!record || record->device != device || record->inode != inode) {
    // Torn while it was written, so before the archive was touched; or left
    // by a file this name no longer names. Either way nothing to undo.
    durable::RemoveFile(recordPath);
    return true;
  }
  BinaryStreamPtr target =
      stream->Writable() ? stream : BinaryStream::Open(archivePath, true);
  if (!target) {
    errmsg = kMsgUndoNeedsWrite;
    return false;
  }
  target->ClearFlags();
  target->SetPosition(record->offset);
  target->Write(record->bytes);
  if (!target->SetLength(record->length) || !target->Sync() || target->WriteFailed()) {
    errmsg = kMsgUndoFailed;
    return false;
  }
  if (!durable::RemoveFile(recordPath)) {
    errmsg = stream->Writable() ? kMsgUndoFailed : kMsgUndoNeedsWrite;
    return false;
  }
  return true;
}

bool ZipArchive::z_beginChange(int64_t writeFrom, int64_t writeEnd) {
  BinaryStream& stream = *d->zipStream;
  if (!undo && liveEndRecordAt >= 0) {
    const int64_t length = stream.Length();
    ZipUndoRecord record;
    std::tie(record.device, record.inode) = stream.Identity();
    record.length = length;
    record.offset = std::min(writeFrom, liveDirStart >= 0 ? liveDirStart : writeFrom);
    stream.SetPosition(record.offset);
    record.bytes = stream.Read(length - record.offset);
    if (static_cast<int64_t>(record.bytes.size()) != length - record.offset ||
        !durable::WriteFile(ZipUndoRecord::PathFor(archivePath), record.Encode())) {
      errmsg = kMsgUndoWrite;
      return false;
    }
    undo = std::move(record);
    liveEndRecordAt = -1;
  }
  if (!undo || guardAt >= writeEnd) return true;
  // The guard goes behind everything the change will write and behind the
  // end of the file, so that it is what ends the file.
  const int64_t at = (std::max(writeEnd, stream.Length()) / kGuardSlack + 1) * kGuardSlack;
  std::string guard(static_cast<size_t>(kGuardDirectory), '\0');
  MemoryBlock end(endofdir::kSize);
  end.SetLittleEndian(true);
  end.SetUInt32Value(0, zipformat::kEndOfDirSignature);
  end.SetUInt16Value(endofdir::kRecordsOnDisk, 1);
  end.SetUInt16Value(endofdir::kRecordsTotal, 1);
  end.SetUInt32Value(endofdir::kDirectorySize, static_cast<uint32_t>(kGuardDirectory));
  if (zipwrite::NeedsWide(static_cast<uint64_t>(at))) {
    // Past 4 GB the guard's directory is found through Zip64 records: an
    // offset cut to 32 bits would point readers into the entries' data.
    end.SetUInt32Value(endofdir::kDirectoryOffset, zipformat::kZip64Marker32);
    std::string zip64;
    auto put32 = [&](uint32_t v) {
      for (int i = 0; i < 4; ++i) zip64.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
    };
    put32(zipformat::kZip64EndOfDirSignature);
    zipwrite::AppendLE64(zip64, zipformat::zip64end::kSize - 12);
    put32(zipformat::kVersionZip64 | zipformat::kVersionZip64 << 16);
    put32(0);
    put32(0);
    zipwrite::AppendLE64(zip64, 1);
    zipwrite::AppendLE64(zip64, 1);
    zipwrite::AppendLE64(zip64, kGuardDirectory);
    zipwrite::AppendLE64(zip64, static_cast<uint64_t>(at));
    put32(zipformat::kZip64LocatorSignature);
    put32(0);
    zipwrite::AppendLE64(zip64, static_cast<uint64_t>(at + kGuardDirectory));
    put32(1);
    guard += zip64;
  } else {
    end.SetUInt32Value(endofdir::kDirectoryOffset, static_cast<uint32_t>(at));
  }
  guard.append(reinterpret_cast<const char*>(end.Address()), endofdir::kSize);
  // A failure met here belongs to the bytes before the guard: the caller
  // finds it latched. The guard itself only serves other readers, so a
  // guard that can't be written (a file size limit) is done without.
  if (!stream.Flush()) return true;
  stream.SetPosition(at);
  stream.Write(guard);
  if (!stream.Flush()) {
    stream.ClearFlags();
    return true;
  }
  guardAt = at;
  return true;
}

bool ZipArchive::z_endChange() {
  guardAt = -1;
  if (!undo) return true;
  undo.reset();
  // Until the record is gone, the next open would undo the change; either
  // way the archive is whole.
  return durable::RemoveFile(ZipUndoRecord::PathFor(archivePath));
}

void ZipArchive::z_undoChange() {
  guardAt = -1;
  if (!undo) return;
  BinaryStream& stream = *d->zipStream;
  stream.ClearFlags();
  stream.SetPosition(undo->offset);
  stream.Write(undo->bytes);
  // Should this fail as well, the record stays for the next open to undo.
  if (!stream.SetLength(undo->length) || !stream.Sync() || stream.WriteFailed()) return;
  undo.reset();
  durable::RemoveFile(ZipUndoRecord::PathFor(archivePath));
  // The entries in memory are those of the failed change: the archive's own
  // come back from its directory.
  z_rereadDirectory();
}

void ZipArchive::z_rereadDirectory() {
  d->entries_1.resize(1);
  d->forgetEntryOffsets();
  dirSizeCache = -1;
  comment_.clear();
  unwrittenFrom = -1;
  entriesLost = false;
  marked = false;
  liveEndRecordAt = -1;
  d->zipStream->ClearFlags();
  if (z_readDirectory(writeMode)) liveDirStart = startOfDirInArchive;
}
