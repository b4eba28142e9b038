// Adding files and folders: which entry an item becomes (its name, MacBinary
// form or data fork, extra field) and the order in which a folder's contents
// go in. Every entry is then written by z_zip; the same routines, measuring
// only, tell what an item or a folder would take.
#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>
#include <unordered_set>

#include "engine/AddPipeline.h"
#include "engine/MacBinary.h"
#include "engine/ZipArchive.h"
#include "engine/ZipWriteSupport.h"
#include "platform/ForkStore.h"
#include "streams/FileReader.h"
#include "streams/RsrcForkReader.h"

namespace fs = std::filesystem;

namespace {
const char kMsgNoFile[] = "no file reference given";
const char kMsgNoFolder[] = "no folder reference given";
const char kMsgNotAFile[] = "Only files and folders can be added";
const char kMsgFolderUnreadable[] = "The folder can't be read";
const char kMsgStoreFile[] =
    "This file keeps the resource fork and Finder information of another item; it is not "
    "added on its own";
const char kMsgArchiveItself[] = "This is the archive being written; it is not added to itself";
// Adding the data fork alone would drop the rest without a word.
const char kMsgStoreUnreadable[] =
    "The resource fork and Finder information can't be read, so the file is not added: ";

constexpr int32_t kCodeParam = -50;
constexpr int32_t kCodeOpen = -38;
constexpr int32_t kCodeIO = -36;

// Whether the item is one of the fork store's own files, or lies in one of
// its folders (the emulators' .rsrc and .finf).
bool isStoreFile(const FolderItem& item) {
  const ForkStorePtr store = ForkStore::Current();
  if (store->IsStoreFile(item.Name())) return true;
  const std::optional<FolderItem> parent = item.Parent();
  return parent && store->IsStoreFile(parent->Name());
}
}  // namespace

void ZipArchive::z_noteArchiveFile() {
  archiveVolume = 0;
  archiveFileID = 0;
  if (!d->zipStream) return;
  archiveFileID = d->theFile.DirectoryID();
  archiveVolume = d->theFile.VolumeID();
}

bool ZipArchive::z_isArchiveFile(const FolderItem::Status& status) const {
  return archiveFileID != 0 && status.fileID == archiveFileID &&
         status.volumeID == archiveVolume;
}

std::optional<int32_t> ZipArchive::z_refuse(const FolderItem& item) {
  if (!IsWritable()) {
    z_noWriteMsg();
    return 0;
  }
  if (item.Path().empty()) {
    errmsg = kMsgNoFile;
    return 0;
  }
  if (isStoreFile(item)) {
    errmsg = kMsgStoreFile;
    return kCodeParam;
  }
  z_noteArchiveFile();
  if (z_isArchiveFile(item.GetStatus(true))) {
    // Reading the archive while its end is being rewritten would take in
    // bytes of the very entry being written.
    errmsg = kMsgArchiveItself;
    return kCodeParam;
  }
  return std::nullopt;
}

int32_t ZipArchive::AddItemToRoot(const FolderItem& item, int32_t mode) {
  if (const std::optional<int32_t> refused = z_refuse(item)) return *refused;
  const std::string name = d->cleanName(item.Name());
  // The top of the file system has no name: "/" would be no entry at all.
  if (name.empty()) {
    errmsg = zipwrite::kMsgEmptyName;
    return kCodeParam;
  }
  return static_cast<int32_t>(z_addItem(item, item.Directory() ? name + "/" : name, mode, false));
}

int32_t ZipArchive::AddItemWithRawPath(const FolderItem& item, const std::string& path,
                                       int32_t mode) {
  if (const std::optional<int32_t> refused = z_refuse(item)) return *refused;
  return static_cast<int32_t>(z_addItem(item, path, mode, false));
}

bool ZipArchive::AddFolderContents(const FolderItem& folder, const std::string& prefix,
                                   int32_t mode, bool followAliases) {
  if (!IsWritable()) {
    z_noWriteMsg();
    return false;
  }
  // With more than one thread, the files of each folder are read and
  // compressed ahead while the walk writes them in order. The workers end
  // with the walk.
  std::unique_ptr<AddPipeline> own;
  const int32_t threads = WorkerThreads();
  if (!pipeline && threads > 1) own = std::make_unique<AddPipeline>(threads);
  struct Using {
    AddPipeline*& slot;
    bool set;
    ~Using() {
      if (set) slot = nullptr;
    }
  } using_{pipeline, own != nullptr};
  if (own) pipeline = own.get();
  // A folder listed ahead that the walk did not reach (it stopped) lets go
  // of its files before the workers end.
  struct DropNext {
    std::shared_ptr<FolderWalk>& walk;
    ~DropNext() { walk = nullptr; }
  } dropNext{nextWalk};
  std::string path = prefix + "/";
  for (size_t at = path.find("//"); at != std::string::npos; at = path.find("//", at)) {
    path.erase(at, 1);
  }
  z_noteArchiveFile();
  return z_addFolder(folder, path, followAliases, mode, false) == 0;
}

int64_t ZipArchive::CalcItemSize(const FolderItem& item, int32_t mode) {
  return z_addItem(item, std::string(), mode, true);
}

int64_t ZipArchive::CalcFolderSize(const FolderItem& folder, bool followAliases, int32_t mode) {
  z_noteArchiveFile();
  return z_addFolder(folder, std::string(), followAliases, mode, true);
}

std::string ZipArchive::RawPath(const std::vector<std::string>& components) const {
  std::string path;
  for (size_t i = 0; i < components.size(); ++i) {
    if (i > 0) path += '/';
    path += d->cleanName(components[i]);
  }
  return path;
}

std::string ZipArchive::RawPath(const FolderItem& base, const FolderItem& item) const {
  if (!base.Directory()) return std::string();
  std::vector<std::string> names;
  FolderItem current = item;
  while (!z_sameFolder(current, base)) {
    names.push_back(current.Name());
    std::optional<FolderItem> parent = current.Parent();
    if (!parent || z_sameFolder(*parent, current)) return std::string();
    current = std::move(*parent);
  }
  std::reverse(names.begin(), names.end());
  return RawPath(names);
}

bool ZipArchive::z_sameFolder(const FolderItem& a, const FolderItem& b) {
  const uint64_t id = a.DirectoryID();
  // Inode numbers repeat across volumes, so the volume counts too.
  return id != 0 && id == b.DirectoryID() && a.VolumeID() == b.VolumeID();
}

int64_t ZipArchive::z_addItem(const FolderItem& item, const std::string& name, int32_t mode,
                              bool sizeOnly) {
  if (!sizeOnly && !IsWritable()) {
    z_noWriteMsg();
    return 0;
  }
  if (item.Path().empty()) {
    errmsg = kMsgNoFile;
    return 0;
  }
  return z_addItem(item, item.GetStatus(true), name, mode, sizeOnly);
}

int64_t ZipArchive::z_addItem(const FolderItem& item, const FolderItem::Status& status,
                              const std::string& name, int32_t mode, bool sizeOnly,
                              BinaryStreamPtr opened, bool storeFilesListed,
                              std::shared_ptr<AddJob> job) {
  const bool folder = status.directory;
  if (!sizeOnly) {
    // A file that went away since its folder was listed must not become an
    // empty entry, and a pipe or device would never end (or never open).
    if (!status.exists) {
      errmsg = zipwrite::kMsgOpenData;
      return kCodeOpen;
    }
    if (!folder && !status.file) {
      errmsg = kMsgNotAFile;
      return kCodeParam;
    }
  }

  const int64_t dataLength = status.length;
  // The fork's length and the Finder information come in one look at the
  // store; adding needs the information even where no fork is wanted.
  int64_t rsrcLength = 0;
  FinderInfo info;
  if (!folder && (mode > MacBinaryNever() || !sizeOnly)) {
    if (!item.GetFileForkInfo(storeFilesListed, rsrcLength, info) && !sizeOnly) {
      errmsg = kMsgStoreUnreadable + ForkStore::LastErrorText();
      return kCodeIO;
    }
    if (mode <= MacBinaryNever()) rsrcLength = 0;
  }
  if (forkForm == ForkForm::MacOSX && !folder && mode > MacBinaryNever()) {
    return z_addMacOSForm(item, status, name, rsrcLength, info, std::move(opened), sizeOnly,
                          std::move(job));
  }
  // In the macOS form nothing is in MacBinary form, not even a folder.
  const bool macBinary =
      forkForm == ForkForm::MacBinary &&
      (mode == MacBinaryAlways() || (mode == MacBinarySmart() && rsrcLength > 0));
  const int64_t size =
      macBinary ? macbinary::StreamLength(dataLength, rsrcLength) : dataLength;
  // MacBinary readers, extraction here among them, take the header's fork
  // lengths as signed 32-bit values. Such a file goes in the macOS form,
  // whose data fork is an entry of its own: its data fork alone would lose
  // the resource fork.
  if (macBinary && (dataLength > INT32_MAX || rsrcLength > INT32_MAX)) {
    return z_addMacOSForm(item, status, name, rsrcLength, info, std::move(opened), sizeOnly,
                          std::move(job));
  }
  // What the pipeline compressed is the data fork alone.
  if (macBinary) job = nullptr;
  if (sizeOnly) return size;

  const int64_t dataBytes = dataLength;
  const int64_t rsrcBytes = macBinary ? rsrcLength : 0;
  SeqDataInputStreamPtr dataReader;
  SeqDataInputStreamPtr rsrcReader;
  if (!folder) {
    dataReader = opened ? std::make_shared<FileReader>(item, std::move(opened))
                        : std::make_shared<FileReader>(item);
  }
  if (rsrcBytes > 0) rsrcReader = std::make_shared<RsrcForkReader>(item);
  MemoryBlockPtr header;
  ZipExtraFieldPtr extra;
  if (macBinary) {
    const std::string ownName = item.Name();
    if (ownName.empty()) {
      errmsg = zipwrite::kMsgEmptyName;
      return kCodeParam;
    }
    header = MakeMacBinaryHeader(item, static_cast<int32_t>(dataBytes),
                                 static_cast<int32_t>(rsrcBytes), ownName);
    // The block's name is stored as the entry's name will be.
    bool utf8 = false;
    zipwrite::EncodeName(*d, name, static_cast<uint8_t>(d->defaultOSMadeBy & 0xFF), utf8);
    extra = folder ? MakeZipExtraField(std::string(), std::string(), ownName, utf8)
                   : MakeZipExtraField(info.Type(), info.Creator(), ownName, utf8);
  } else if (!folder) {
    // The short block: type and creator only. What the item is is known
    // already, so the file system is not asked again.
    extra = MakeZipExtraField(info.Type(), info.Creator(), std::string());
  }
  const int32_t index = z_zip(std::move(dataReader), dataBytes, std::move(rsrcReader), rsrcBytes,
                              std::move(header), name, status.modified, std::move(extra),
                              std::move(job));
  return index > 0 && !folder ? z_dropStalePair(name, index) : index;
}

// A folder's listing, sorted for the walk, and its files handed to the
// pipeline so far. The folder a walk takes next is listed, and its first
// files handed over, while the last files before it are written: the
// workers would otherwise wait at every folder for its listing.
struct ZipArchive::FolderWalk {
  enum class Kind { kFolder, kFile, kUnreadable };
  struct Listed {
    FolderItem item;
    FolderItem::Status status;
    // The target of an alias, which lies elsewhere.
    bool viaAlias = false;
  };
  struct InBatch {
    SmallFileBatchPtr batch;
    size_t slot = 0;
  };

  FolderItem folder;
  // The folder as it was just before it was listed.
  std::vector<int64_t> stamp;
  Kind kind = Kind::kFolder;
  std::vector<Listed> files;
  std::vector<FolderItem> folders;
  // Which files may have store files, from the same listing: the others
  // cost the store no look at all.
  std::optional<std::unordered_set<std::string>> withStoreFiles;
  // Files whose entry is their data fork alone are read and compressed
  // ahead, a job a file, or in batches where files are small; one that
  // turns out otherwise is read again when its turn comes.
  std::vector<AddJobPtr> jobs;
  std::vector<InBatch> batched;
  size_t submitted = 0;
  AddPipeline* pipe = nullptr;

  // What is left is never written: its jobs and batches are dropped.
  ~FolderWalk() {
    if (!pipe) return;
    for (const AddJobPtr& job : jobs) {
      if (job) pipe->Cancel(*job);
    }
    for (const InBatch& in : batched) {
      if (in.batch) pipe->CancelSmallFiles(*in.batch);
    }
  }
};

std::shared_ptr<ZipArchive::FolderWalk> ZipArchive::z_listFolder(const FolderItem& folder,
                                                                  bool followAliases,
                                                                  bool sizeOnly) {
  auto walk = std::make_shared<FolderWalk>();
  walk->folder = folder;
  if (!sizeOnly) {
    walk->stamp = folder.ChangeStamp();
    // A listing that fails is empty; without this a folder that can't be
    // read (or went away) would simply leave its files out.
    bool readable = false;
    if (folder.Directory()) {
      std::error_code ec;
      fs::directory_iterator probe(folder.Path(), ec);
      readable = !ec;
    } else if (folder.Exists()) {
      walk->kind = FolderWalk::Kind::kFile;
      return walk;
    }
    if (!readable) {
      walk->kind = FolderWalk::Kind::kUnreadable;
      return walk;
    }
  }

  // One look at each item sorts it; its ids also tell whether it is the
  // archive. For a regular file the listing itself says enough: adding it
  // looks at it when it opens it.
  const int32_t count = folder.Count();
  for (int32_t i = 1; i <= count; ++i) {
    FolderItem item = folder.Item(i);
    if (item.Path().empty()) break;
    FolderItem::Status status;
    const std::optional<FolderItem::ListedKind> kind =
        sizeOnly ? std::nullopt : folder.ListedKindOf(i);
    if (kind && kind->file && kind->fileID != archiveFileID) {
      status.exists = status.file = true;
      status.fileID = kind->fileID;
    } else {
      status = item.GetStatus(false);
    }
    if (status.alias) {
      if (!followAliases) continue;
      FolderItem target = item.ResolvedAlias();
      status = target.GetStatus(true);
      // An alias to a folder could lead back up the tree; and what a store
      // keeps is part of another item even when an alias points at it.
      if (status.directory || isStoreFile(target)) continue;
      walk->files.push_back({std::move(target), status, true});
    } else if (status.directory) {
      walk->folders.push_back(std::move(item));
    } else {
      walk->files.push_back({std::move(item), status, false});
    }
  }
  walk->withStoreFiles = folder.ItemsWithStoreFiles();
  walk->jobs.resize(walk->files.size());
  walk->batched.resize(walk->files.size());
  walk->pipe = pipeline;
  return walk;
}

void ZipArchive::z_readAhead(FolderWalk& walk, size_t at, int32_t mode) {
  // How far ahead of the file being written files are read. They are
  // handed over half that many at a time, so that the workers wake up once
  // for many small files. Small files go in batches of kSmallBatch, and
  // further ahead, so that the writer finds one nobody has started when the
  // one it needs is still being done.
  constexpr size_t kFilesAhead = 64;
  constexpr size_t kSmallBatch = 16;
  constexpr size_t kSmallAhead = 8 * kSmallBatch;
  if (!pipeline) return;
  const bool small = !pipeline->WorthReadingAhead();
  if (small && !pipeline->HasWorkers()) return;
  const size_t total = walk.files.size();
  const size_t end = std::min(at + (small ? kSmallAhead : kFilesAhead), total);
  if (walk.submitted >= end) return;
  if (end - walk.submitted < (small ? kSmallBatch : kFilesAhead / 2) && end < total) return;
  std::vector<const FolderItem*> batch;
  std::vector<size_t> batchIndex;
  auto submitSmall = [&] {
    if (batch.empty()) return;
    const SmallFileBatchPtr handed = pipeline->SubmitSmallFiles(walk.folder, batch);
    for (size_t k = 0; k < batchIndex.size(); ++k) walk.batched[batchIndex[k]] = {handed, k};
    batch.clear();
    batchIndex.clear();
  };
  for (; walk.submitted < end; ++walk.submitted) {
    const auto& [file, listed, viaAlias] = walk.files[walk.submitted];
    const bool storeFiles =
        !walk.withStoreFiles || viaAlias || walk.withStoreFiles->count(file.Name()) != 0;
    const bool dataForkAlone = mode <= MacBinaryNever() || forkForm == ForkForm::MacOSX ||
                               (mode == MacBinarySmart() && !storeFiles);
    if (listed.file && !viaAlias && dataForkAlone && !z_isArchiveFile(listed)) {
      batch.push_back(&file);
      batchIndex.push_back(walk.submitted);
      if (small && batch.size() == kSmallBatch) submitSmall();
    }
  }
  if (small) {
    submitSmall();
    return;
  }
  if (batch.empty()) return;
  std::vector<AddJobPtr> submittedJobs = pipeline->SubmitFiles(batch);
  for (size_t k = 0; k < submittedJobs.size(); ++k) {
    walk.jobs[batchIndex[k]] = std::move(submittedJobs[k]);
  }
}

int64_t ZipArchive::z_addFolder(const FolderItem& folder, const std::string& prefix,
                                bool followAliases, int32_t mode, bool sizeOnly,
                                const FolderItem* next) {
  if (folder.Path().empty()) {
    errmsg = kMsgNoFolder;
    return -1;
  }
  // The folder may have been listed, and its first files handed over,
  // while the walk wrote the files before it. That listing holds only if
  // nothing was added, removed or renamed in it since: the walk takes a
  // folder as it is at its turn.
  std::shared_ptr<FolderWalk> walk;
  if (nextWalk && nextWalk->folder == folder) {
    if (!nextWalk->stamp.empty() && nextWalk->stamp == folder.ChangeStamp()) {
      walk = std::move(nextWalk);
    } else {
      folder.Refresh();  // the listing kept from then is out of date
    }
  }
  if (!walk) {
    nextWalk = nullptr;
    walk = z_listFolder(folder, followAliases, sizeOnly);
  }
  if (walk->kind == FolderWalk::Kind::kFile) return 0;  // a file has no contents
  if (walk->kind == FolderWalk::Kind::kUnreadable) {
    return z_abort(folder, kCodeOpen, kMsgFolderUnreadable, true) ? -1 : 0;
  }
  const std::vector<FolderWalk::Listed>& files = walk->files;
  const std::vector<FolderItem>& folders = walk->folders;
  // What the walk takes after this folder's files: its first folder, or
  // what follows it.
  const FolderItem* after = folders.empty() ? next : &folders.front();
  auto readAhead = [&](size_t at) {
    if (sizeOnly || !pipeline) return;
    z_readAhead(*walk, at, mode);
    if (walk->submitted < files.size() || nextWalk || !after || !pipeline->HasWorkers()) return;
    nextWalk = z_listFolder(*after, followAliases, false);
    if (nextWalk->kind == FolderWalk::Kind::kFolder) z_readAhead(*nextWalk, 0, mode);
  };
  int64_t total = 0;
  // The archive is left out, and said so while adding; true when the walk
  // must stop.
  auto leaveOutArchive = [&](const FolderItem& file) {
    bool abort = false;
    if (!sizeOnly && d->monitor) d->monitor->ReportError(file, 0, kMsgArchiveItself, abort);
    return abort;
  };
  // The folder held open for the look at each file read ahead, at its turn.
  std::optional<OpenFolder> here;
  for (size_t i = 0; i < files.size(); ++i) {
    const auto& [file, listed, viaAlias] = files[i];
    // The file's job is done with when its turn is over.
    struct Done {
      AddPipeline* pipe;
      AddJobPtr& job;
      ~Done() {
        if (!job) return;
        pipe->Cancel(*job);
        pipe->Retire(std::move(job));
      }
    } done{pipeline, walk->jobs[i]};
    readAhead(i);
    if (z_isArchiveFile(listed)) {
      if (leaveOutArchive(file)) return -1;
      continue;
    }
    bool abort = false;
    if (d->monitor) d->monitor->WillAddItem(file, abort);
    if (abort) return -1;
    const std::string ownName = file.Name();
    // This listing knows nothing of what an alias points to.
    const bool storeFilesListed =
        !walk->withStoreFiles || viaAlias || walk->withStoreFiles->count(ownName) != 0;
    const std::string name = sizeOnly ? std::string() : prefix + d->cleanName(ownName);
    int64_t n = 0;
    if (sizeOnly) {
      n = z_addItem(file, listed, name, mode, true, nullptr, storeFilesListed);
    } else {
      // Sizes are those of the listing; an add looks again, since the item
      // may have changed while the files before it went in. A file is
      // opened at once, and what it is comes from the open file.
      FolderItem::Status now;
      BinaryStreamPtr opened;
      if (FolderWalk::InBatch& in = walk->batched[i]; in.batch) {
        walk->jobs[i] = pipeline->TakeSmallFile(*in.batch, in.slot);
        in.batch = nullptr;
      }
      AddJobPtr job = walk->jobs[i];
      if (job) {
        // The pipeline opened the file as below; one it could not open is
        // added (and fails) as it is without.
        if (!pipeline->WaitOpened(*job, now)) {
          job = nullptr;
        } else {
          // The file was read ahead; at its turn it must still be the file
          // that was read, or it is taken as it is now.
          if (!here) here.emplace(folder);
          const FolderItem::Status fresh = file.GetStatus(true, *here);
          if (!fresh.exists || fresh.fileID != now.fileID || fresh.volumeID != now.volumeID ||
              fresh.length != now.length || !(fresh.modified == now.modified)) {
            pipeline->Cancel(*job);
            job = nullptr;
            opened = file.OpenForReading(now);
          }
        }
      } else if (listed.file) {
        opened = file.OpenForReading(now);
      } else {
        now = file.GetStatus(true);
      }
      // Where the listing's inode numbers are not the file system's own
      // (some layered file systems), the open file still tells.
      if (z_isArchiveFile(now)) {
        if (leaveOutArchive(file)) return -1;
        continue;
      }
      if (pipeline) pipeline->Saw(now.length);
      n = z_addItem(file, now, name, mode, false, std::move(opened), storeFilesListed,
                    std::move(job));
    }
    // While adding, 0 comes only from z_zip when the monitor aborted: it
    // asked to stop, so it is not asked again whether to go on.
    if (!sizeOnly && n == 0) return -1;
    if (n < 0) {
      if (z_abort(file, n, errmsg, true)) return -1;
      continue;
    }
    if (sizeOnly) total += n;
  }
  // A folder without files hands over what follows it now.
  if (files.empty()) readAhead(0);

  here.reset();
  for (size_t k = 0; k < folders.size(); ++k) {
    const FolderItem& sub = folders[k];
    const std::string subPrefix =
        sizeOnly ? std::string() : prefix + d->cleanName(sub.Name()) + "/";
    const int64_t n = z_addFolder(sub, subPrefix, followAliases, mode, sizeOnly,
                                  k + 1 < folders.size() ? &folders[k + 1] : next);
    if (n < 0) return n;
    if (sizeOnly) total += n;
  }

  if (!sizeOnly) return 0;
  return total;
}

bool ZipArchive::z_abort(const FolderItem& item, int32_t code, const std::string& message,
                         bool mayContinue) {
  errmsg = message;
  bool abort = true;
  if (d->monitor) {
    abort = false;
    d->monitor->ReportError(item, code, message, abort);
  }
  return abort || !mayContinue;
}
