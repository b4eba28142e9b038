#include "engine/ZipArchive.h"

#include "platform/DurableFiles.h"
#include "platform/Exceptions.h"
#include "streams/Helpers.h"

namespace {
const char kMsgNoFile[] = "No file specified";
const char kMsgCreateFailed[] = "Creating the archive file failed";
}  // namespace

ZipArchive::ZipArchive() { z_setup(); }

ZipArchive::~ZipArchive() {
  // Nothing may escape a destructor; a directory that could not be written
  // counts as a failed close.
  const bool created = d->zipStream && justCreated;
  FolderItem file = d->theFile;
  bool closed = false;
  try {
    closed = Close();
  } catch (...) {
    closed = false;
  }
  if (created && !closed) file.Delete();
  // Entries hold d and d holds them: the list must not outlive the archive.
  d->entries_1.resize(1);
  d->directoryEntries.Clear();
}

void ZipArchive::z_setup() {
  d = std::make_shared<ZipArchiveData>();
  d->copyChunkSize = 16384;
}

// --- Opening and closing ----------------------------------------------------

bool ZipArchive::Open(const FolderItem& file, bool writable) {
  return Open(file, writable, EncodedAsDOSLatinUS());
}

bool ZipArchive::Open(const FolderItem& file, bool writable,
                      std::optional<TextEncoding> encoding) {
  errmsg.clear();
  if (entriesRead) throw RuntimeException("ZipArchive::Open: the archive is already open");
  if (file.Path().empty()) {
    errmsg = kMsgNoFile;
    return false;
  }
  d->theFile = file;
  d->setArchiveEncoding(encoding);
  // Whatever a failed Open before this one left behind is gone now.
  d->entries_1.resize(1);
  d->directoryEntries.Clear();
  d->readOnlyLength = -1;
  comment_.clear();
  startOfDirInArchive = 0;
  liveEndRecordAt = -1;
  liveDirStart = -1;
  d->extraBytes = 0;

  bool result = false;
  BinaryStreamPtr created;
  if (writable && !file.Exists()) {
    // Never over a file that appeared meanwhile: a writer that got there
    // first owns it, and opening it goes by its lock.
    created = BinaryStream::CreateNew(file.Path());
    if (!created && !file.Exists()) {
      errmsg = kMsgCreateFailed;
      return false;
    }
  }
  if (created) {
    created->Lock(BinaryStream::LockKind::Exclusive, false);
    created->SetLittleEndian(true);
    archivePath = durable::Resolved(file.Path());
    d->zipStream = created;
    entriesRead = true;
    justCreated = true;
    result = true;
  } else {
    BinaryStreamPtr stream = z_openLocked(file, writable);
    if (stream) {
      stream->SetLittleEndian(true);
      d->zipStream = stream;
      z_readDirectory(writable);
      result = entriesRead;
      liveDirStart = startOfDirInArchive;
      // Nothing a reader reads later lies where a change writes.
      if (!writable) stream->Unlock();
      if (!result) {
        stream->Close();
        d->zipStream.reset();
        // The records read before the failing one can't be reached; drop
        // them now rather than keep them alive until the next Open.
        d->entries_1.resize(1);
        d->directoryEntries.Clear();
      }
    }
  }
  writeMode = writable && result;
  // A writable archive gets its directory written again when closed; a
  // read-only one must not inherit a dirty flag from an earlier session.
  d->dirty = writeMode;
  return result;
}

std::shared_ptr<const ZipArchive::SharedDirectory> ZipArchive::ShareDirectory() const {
  if (!entriesRead || writeMode || !d->zipStream || d->directoryEntries.Empty()) return nullptr;
  auto shared = std::make_shared<SharedDirectory>();
  shared->directory = d->directoryEntries.Directory();
  shared->records = d->directoryEntries.Records();
  shared->identity = d->zipStream->Identity();
  shared->length = d->readOnlyLength;
  shared->encoding = d->archiveEncoding;
  shared->comment = comment_;
  shared->startOfDir = startOfDirInArchive;
  shared->endRecordAt = liveEndRecordAt;
  shared->extraBytes = d->extraBytes;
  return shared;
}

bool ZipArchive::OpenShared(const FolderItem& file, const SharedDirectory& shared) {
  errmsg.clear();
  if (entriesRead) throw RuntimeException("ZipArchive::OpenShared: the archive is already open");
  BinaryStreamPtr stream = file.Path().empty() ? nullptr : file.OpenAsBinaryFile(false);
  if (!stream || stream->Identity() != shared.identity || stream->Length() != shared.length) {
    if (stream) stream->Close();
    return Open(file, false, shared.encoding);
  }
  stream->SetLittleEndian(true);
  d->theFile = file;
  d->setArchiveEncoding(shared.encoding);
  d->entries_1.resize(1);
  d->zipStream = stream;
  d->forgetEntryOffsets();
  d->directoryEntries.Assign(shared.directory, shared.records);
  d->readOnlyLength = shared.length;
  d->extraBytes = shared.extraBytes;
  d->dirty = false;
  comment_ = shared.comment;
  startOfDirInArchive = shared.startOfDir;
  liveDirStart = shared.startOfDir;
  liveEndRecordAt = shared.endRecordAt;
  archivePath = durable::Resolved(file.Path());
  entriesRead = true;
  writeMode = false;
  return true;
}

bool ZipArchive::Close() {
  if (!d->zipStream) return true;
  bool written = false;
  try {
    written = z_writeDirectory();
  } catch (...) {
    // The archive is closed whatever happened; the caller still learns why.
    z_release();
    throw;
  }
  z_release();
  return written;
}

void ZipArchive::z_release() {
  d->zipStream->Close();
  if (replacedStream) {
    // A compacted copy that never took the archive's place.
    durable::RemoveFile(compactedPath);
    replacedStream->Close();
    replacedStream.reset();
    compactedPath.clear();
  }
  // A change still under way here keeps its undo record for the next open.
  undo.reset();
  guardAt = -1;
  liveDirStart = -1;
  d->zipStream.reset();
  d->entries_1.resize(1);
  d->directoryEntries.Clear();
  d->readOnlyLength = -1;
  entriesRead = false;
  liveEndRecordAt = -1;
  justCreated = false;
  marked = false;
  markList.clear();
  dirSizeCache = -1;
  d->forgetEntryOffsets();
  unwrittenFrom = -1;
  entriesLost = false;
  replaced.clear();
  // Entries handed out keep this state object and see it closed for good; a
  // later Open of this archive object works on a state object of its own.
  if (d.use_count() > 1) d = std::make_shared<ZipArchiveData>(*d);
}

// --- State ------------------------------------------------------------------

int32_t ZipArchive::EntryCount() const {
  if (!entriesRead) throw RuntimeException("ZipArchive::EntryCount: the archive is not open");
  return static_cast<int32_t>(d->entryCount());
}

ZipEntryPtr ZipArchive::Entry(int32_t index) const {
  if (!entriesRead) throw RuntimeException("ZipArchive::Entry: the archive is not open");
  if (index < 1 || index > EntryCount()) {
    throw OutOfBoundsException("ZipArchive::Entry: index " + std::to_string(index) +
                               " out of range");
  }
  if (!d->directoryEntries.Empty()) {
    return d->directoryEntries.Entry(d, static_cast<size_t>(index) - 1);
  }
  return d->entries_1[static_cast<size_t>(index)];
}

void ZipArchive::LookAt(int32_t index, const std::function<void(const ZipEntry&)>& look) const {
  if (d->directoryEntries.Empty()) {
    look(*Entry(index));
    return;
  }
  if (!entriesRead) throw RuntimeException("ZipArchive::LookAt: the archive is not open");
  if (index < 1 || index > EntryCount()) {
    throw OutOfBoundsException("ZipArchive::LookAt: index " + std::to_string(index) +
                               " out of range");
  }
  d->directoryEntries.LookAt(d, static_cast<size_t>(index) - 1, look);
}

uint64_t ZipArchive::EntrySize64(int32_t index) const {
  if (d->directoryEntries.Empty()) return Entry(index)->Size64();
  if (!entriesRead) throw RuntimeException("ZipArchive::EntrySize64: the archive is not open");
  if (index < 1 || index > EntryCount()) {
    throw OutOfBoundsException("ZipArchive::EntrySize64: index " + std::to_string(index) +
                               " out of range");
  }
  return d->directoryEntries.Size64(static_cast<size_t>(index) - 1);
}

// --- Encodings --------------------------------------------------------------

TextEncoding ZipArchive::EncodedAsDOSLatinUS() { return GetTextEncoding(0x0400, 0, 0); }

TextEncoding ZipArchive::EncodedAsWinLatin1() { return GetTextEncoding(0x0500, 0, 0); }

TextEncoding ZipArchive::EncodedAsUnicode() { return GetTextEncoding(0x0100, 0, 2); }

TextEncoding ZipArchive::EncodedAsMacDefault() {
  return GetFontTextEncoding("System").value_or(GetTextEncoding(0, 0, 0));
}

// --- Names and extra fields -------------------------------------------------

TaggedString ZipArchive::CleanName(const TaggedString& s) const {
  TaggedString cleaned{d->cleanName(s.bytes)};
  SetStringEncoding(cleaned, GetStringEncoding(s));
  return cleaned;
}

std::string ZipArchive::CleanName(const std::string& s) const { return d->cleanName(s); }

bool ZipArchive::IsValidName(const std::string& s) const { return s == d->cleanName(s); }

ZipExtraFieldPtr ZipArchive::MakeZipExtraField(std::string_view bytes) const {
  return std::make_shared<ZipExtraField>(d, bytes);
}
