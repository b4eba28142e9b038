// Extraction: an entry's data into files, into caller's streams, or nowhere
// (testing), and where an entry goes below a folder.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/DecodedEntryReader.h"
#include "engine/MacBinary.h"
#include "engine/ZipBinaryStreamReader.h"
#include "engine/ZipEntry.h"
#include "engine/ZipFormat.h"
#include "engine/ZipProgressNotifier.h"
#include "platform/ForkStore.h"
#include "platform/TypeCreatorTable.h"
#include "platform/plugin/ZStream.h"
#include "platform/plugin/ZStreamBlock.h"
#include "streams/FileWriter.h"
#include "streams/Helpers.h"
#include "streams/RsrcForkWriter.h"

namespace central = zipformat::central;
namespace fs = std::filesystem;
namespace local = zipformat::local;

namespace {

const char kMsgArchiveClosed[] = "Archive is closed";
const char kMsgBadLocalHeader[] =
    "Invalid Local File Header signature (archive appears to be severely corrupted)";
const char kMsgHeadersMismatch[] = "File Headers mismatch";
const char kMsgEncrypted[] = "Unsupported format (encrypted)";
const char kMsgOpenData[] = "Opening destination file failed";
const char kMsgOpenRsrc[] = "Opening destination rsrc fork failed";
const char kMsgAborted[] = "Aborted";
const char kMsgCorrupted[] = "Data appears to be corrupted";
const char kMsgWriteError[] = "File write error (disk full?)";
const char kMsgNoDestination[] = "No destination given";
const char kMsgFolderCreation[] = "Folder creation failed";
const char kMsgFolderOverFile[] =
    "Archive entry is a folder but a file exists at the destination already. Won't replace that.";
const char kMsgFileOverFolder[] =
    "Archive entry is a file but a folder exists at the destination already. Won't replace that.";
const char kMsgCreateFile[] = "Creating destination file failed";
const char kMsgLocked[] = "Destination file is write protected";
const char kMsgInternal[] = "Internal error (exception)";
// The new file is complete but could not take the old one's place, which
// stays as it was.
const char kMsgReplace[] = "Replacing the destination file failed: ";
const char kMsgStoreFolders[] =
    "The destination's resource forks and Finder information can't be written: ";
// Entries that a hostile archive uses to fill the disk.
const char kMsgOverlap[] = "Entry overlaps another entry's data (possible zip bomb)";
const char kMsgImpossibleSize[] =
    "Entry's size is more than its compressed data can expand to (possible zip bomb)";

// Why an entry gets no destination.
const char kMsgLeavesBase[] = "Entry path leads outside the destination folder";
const char kMsgThroughAlias[] =
    "Entry path leads through an alias (symbolic link) in the destination; won't follow it";
const char kMsgNulInName[] = "Entry name holds a NUL byte, which file names can't hold";
const char kMsgNameTooLong[] = "Entry name is longer than the file system allows (255 bytes)";

// The longest name (in bytes) the file systems we run on take for one path
// component.
constexpr size_t kMaxNameBytes = 255;

constexpr int64_t kMacBinaryHeaderSize = macbinary::kHeaderSize;
constexpr int64_t kDecodedChunk = 256 * 1024;

// Deflate's densest code is a length of 258 and a distance, one bit each:
// no stream gives more than 258 * 4 bytes for each of its bytes. The margin
// on top keeps the check clear of sound streams whatever their block layout;
// as disk space it is nothing.
constexpr int64_t kMaxDeflateRatio = 1032;
constexpr int64_t kDeflateMargin = 1024;

// The gzip member header put in front of an entry's deflate data, so that the
// decompressing stream inflates it (without one the stream passes its input
// through unchanged): deflate, no flags, no time, made on a Macintosh. The
// same for every entry, so it is kept once rather than per entry.
const std::string zlib_prefix("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x07", 10);

// Entries up to this size (both compressed and not) are inflated whole in
// one call: setting up a stream costs more than inflating a small entry.
constexpr uint64_t kWholeInflateLimit = 64 * 1024;

// Inflates a small entry's deflate data, read from the stream's position,
// into `out` in one call. True only when it came out whole and sound: exactly
// `size` bytes with the expected CRC-32. Anything else is left to the
// streaming path, which tells what went wrong as it always has.
bool inflateWhole(ZipArchiveData& d, BinaryStream& stream, uint64_t compressedSize, uint64_t size,
                  uint32_t crc, std::string& out) {
  if (compressedSize > kWholeInflateLimit || size > kWholeInflateLimit) return false;
  ZStreamBlock* inflater = d.wholeInflater();
  if (!inflater) return false;
  std::string& input = d.wholeInput;
  input.resize(static_cast<size_t>(compressedSize));
  const auto wanted = static_cast<int64_t>(compressedSize);
  if (stream.ReadInto(input.data(), wanted) != wanted) return false;
  out = inflater->Inflate(input, static_cast<int32_t>(size));
  return inflater->LastError() == 0 && out.size() == size && inflater->Crc() == crc;
}

std::string deflationError(int32_t code) {
  return "An error " + std::to_string(code) + " occured while deflation";
}

// Sets type and creator in one write, keeping the rest of the Finder
// information. A file that already shows them (the usual case: its name
// implies them and nothing is stored) is left alone.
void setTypeAndCreator(const FolderItem& file, const std::string& type,
                       const std::string& creator) {
  FinderInfo info = file.GetFinderInfo();
  FinderInfo wanted = info;
  wanted.SetType(type);
  wanted.SetCreator(creator);
  if (!(wanted == info)) file.SetFinderInfo(wanted);
}

// Whether `folder` is `p` or lies below it, as spelt: no file system look.
bool isWithin(const fs::path& p, const fs::path& folder) {
  const std::string& inner = p.native();
  const std::string& outer = folder.native();
  if (inner.size() < outer.size() || inner.compare(0, outer.size(), outer) != 0) return false;
  return inner.size() == outer.size() || inner[outer.size()] == '/' ||
         (!outer.empty() && outer.back() == '/');
}

// Whether `p` lies inside `folder` (or is it); both absolute and normal.
bool isInside(const fs::path& p, const fs::path& folder) {
  auto rel = p.lexically_relative(folder);
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

// --- The data ---------------------------------------------------------------

bool ZipEntry::z_unzip(const SeqDataOutputStreamPtr& dataOut,
                       const SeqDataOutputStreamPtr& rsrcOut, bool macBinary, bool headerOnly,
                       MemoryBlockPtr& macBinaryHeader) {
  macBinaryHeader.reset();
  if (!d->zipStream) {
    errmsg = kMsgArchiveClosed;
    return false;
  }
  BinaryStreamPtr zipStream = d->zipStream;
  // Refused before anything is read: what the record says is enough.
  const std::string problem = ExtractProblem();
  if (!problem.empty()) {
    errmsg = problem;
    return false;
  }

  // Every offset and size below comes from the file and is checked against
  // its length before it is used.
  const auto fileLength = static_cast<uint64_t>(std::max<int64_t>(d->archiveLength(), 0));
  char lh[local::kSize];
  const uint64_t localAt = LocalHeaderOffset();
  if (localAt > fileLength || fileLength - localAt < local::kSize) {
    errmsg = kMsgBadLocalHeader;
    return false;
  }
  const auto headerAt = static_cast<int64_t>(localAt);
  zipStream->SetPosition(headerAt);
  if (zipStream->ReadInto(lh, local::kSize) != local::kSize ||
      zipformat::Le32(lh) != zipformat::kLocalHeaderSignature) {
    errmsg = kMsgBadLocalHeader;
    return false;
  }
  const uint16_t localFlags = zipformat::Le16(lh + local::kFlags);
  const uint16_t localMethod = zipformat::Le16(lh + local::kMethod);
  uint32_t crc = zipformat::Le32(lh + local::kCRC);
  uint64_t compressedSize = zipformat::Le32(lh + local::kCompressedSize);
  uint64_t size = zipformat::Le32(lh + local::kUncompressedSize);
  const int64_t nameLength = zipformat::Le16(lh + local::kNameLength);
  const int64_t extraLength = zipformat::Le16(lh + local::kExtraLength);
  const int64_t dataAt = headerAt + local::kSize + nameLength + extraLength;
  if (static_cast<uint64_t>(dataAt) > fileLength) {
    errmsg = kMsgBadLocalHeader;
    return false;
  }
  if (size == zipformat::kZip64Marker32 || compressedSize == zipformat::kZip64Marker32) {
    // Zip64: the local header's block holds both sizes (some writers give
    // only those that hold all ones); without one they stand as they are.
    zipStream->SetPosition(headerAt + local::kSize + nameLength);
    const ZipExtraField localExtra(d, zipStream->Read(extraLength));
    if (const std::optional<std::string> block = localExtra.BlockData(zipformat::kZip64ExtraId)) {
      const bool both = block->size() >= 16;
      size_t at = 0;
      if ((both || size == zipformat::kZip64Marker32) && !z_takeZip64(*block, at, size)) {
        size = ~uint64_t{0};
      }
      if ((both || compressedSize == zipformat::kZip64Marker32) &&
          !z_takeZip64(*block, at, compressedSize)) {
        compressedSize = ~uint64_t{0};
      }
    }
  }
  zipStream->SetPosition(dataAt);

  // Sizes and CRC then follow the data; the central record has them.
  if (localFlags & zipformat::kFlagDataDescriptor) {
    crc = CRC32();
    compressedSize = CompressedSize64();
    size = Size64();
  }

  if (macBinary && size < static_cast<uint64_t>(kMacBinaryHeaderSize)) {
    if (headerOnly) return true;
    macBinary = false;
  }

  const uint16_t centralFlags = z_u16(central::kFlags);
  if (localMethod != CompressionMethod() || crc != CRC32() ||
      compressedSize != CompressedSize64() || size != Size64() ||
      (localFlags != centralFlags && !d->isFakeEntry(*z_Header(), localFlags))) {
    errmsg = kMsgHeadersMismatch;
    return false;
  }
  if (localFlags & zipformat::kFlagEncrypted) {
    errmsg = kMsgEncrypted;
    return false;
  }
  // Data that the file does not hold is refused before any output opens.
  if (compressedSize > fileLength - static_cast<uint64_t>(dataAt)) {
    errmsg = kMsgCorrupted;
    return false;
  }
  // The overlapping zip bomb: many records, each with a local header of its
  // own inside the data of the one before, all running on into one shared
  // deflate stream. Of two entries whose bytes overlap, the one that starts
  // first holds the other's header; refusing every entry whose data holds
  // another entry's header leaves entries that share no byte, so what they
  // expand to is bounded by the archive's size. Records sharing one header
  // (an entry and its fake duplicates) are one entry listed twice. The last
  // entry of a chain goes on, so that one damaged size field costs only its
  // own entry, not every entry behind it.
  if (d->headerWithin(headerAt, dataAt + static_cast<int64_t>(compressedSize))) {
    errmsg = kMsgOverlap;
    return false;
  }

  // Sizes are unsigned on disk: an entry of 2 GB or more is read whole. A
  // Zip64 size past what the format can mean is data that isn't there.
  if (size > static_cast<uint64_t>(INT64_MAX)) {
    errmsg = kMsgCorrupted;
    return false;
  }
  const auto uncompressed = static_cast<int64_t>(size);
  std::unique_ptr<ZStream> inflater;
  // The other methods. They are not held to a ratio as deflate is: bzip2,
  // LZMA, XZ and Zstandard can all make gigabytes of a few kilobytes. The
  // loop below never asks for more than the entry's size, which is what
  // keeps a lying size from filling the disk.
  std::unique_ptr<DecodedEntryReader> decoded;
  // A small entry inflated whole, already checked.
  std::string whole;
  bool haveWhole = false;
  size_t wholeAt = 0;
  if (localMethod == zipformat::kMethodDeflated) {
    // A size no stream of this length can reach is refused before anything
    // is written: the data would end early anyway, after filling the disk.
    if (uncompressed > kMaxDeflateRatio * static_cast<int64_t>(compressedSize) + kDeflateMargin) {
      errmsg = kMsgImpossibleSize;
      return false;
    }
    if (inflateWhole(*d, *zipStream, compressedSize, size, crc, whole)) {
      haveWhole = true;
    } else {
      zipStream->SetPosition(dataAt);
      MemoryBlock suffix(8);
      suffix.SetLittleEndian(true);
      suffix.SetUInt32Value(0, crc);
      // gzip keeps the size modulo 2^32.
      suffix.SetUInt32Value(4, static_cast<uint32_t>(size));
      auto reader = std::make_shared<ZipBinaryStreamReader>(
          zipStream, static_cast<int64_t>(compressedSize), zlib_prefix, suffix.ToString());
      inflater = std::make_unique<ZStream>(false, nullptr, reader);
      if (inflater->ErrorValue() != 0) {
        errmsg = deflationError(inflater->ErrorValue());
        return false;
      }
    }
  } else if (localMethod == zipformat::kMethodStored) {
    // Stored bytes are copied as they stand, so a size that disagrees with
    // itself would copy the neighbouring entry's bytes.
    if (compressedSize != size) {
      errmsg = kMsgCorrupted;
      return false;
    }
  } else if (auto decoder = EntryDecoder::ForMethod(localMethod, uncompressed)) {
    decoded = std::make_unique<DecodedEntryReader>(zipStream, compressedSize, std::move(decoder));
  } else {
    errmsg = "Unsupported compression method (" + std::to_string(localMethod) + ")";
    return false;
  }

  if (!headerOnly && dataOut && !dataOut->Open()) {
    errmsg = kMsgOpenData;
    return false;
  }
  SeqDataOutputStream* current = headerOnly ? nullptr : dataOut.get();

  // The decoders' output comes in larger pieces: they run several times
  // faster than inflating, and a small piece would leave the loop's own
  // costs in front.
  const int64_t chunk = std::max<int64_t>(decoded ? kDecodedChunk : 2048, d->copyChunkSize);
  int64_t bytesLeft = uncompressed;
  int64_t produced = 0;
  int64_t adjustment = 0;
  bool abort = false;
  bool streamError = false;
  bool writeError = false;
  bool gotHeader = false;
  // The header claims forks that the entry can't hold.
  bool headerTooLarge = false;
  // MacBinary split: once a header is recognised, the data fork, the padding
  // behind it, the resource fork and what follows go their own ways.
  bool splitting = false;
  int64_t dataForkLeft = 0;
  int64_t rsrcStart = 0;
  int64_t rsrcForkLeft = 0;
  bool rsrcOpened = false;
  // Of what came out, for the methods whose stream doesn't check it.
  uint32_t dataCRC = 0;
  std::string bytes;
  // The notifier counts in the record's signed 32-bit sizes.
  const std::shared_ptr<ZipProgressNotifier> monitor = headerOnly ? nullptr : d->monitor;
  const auto total = static_cast<int32_t>(size);
  if (monitor) monitor->ReportProgress(*this, total, 0, abort);

  while (bytesLeft > 0 && !abort) {
    int64_t n;
    if (macBinary) {
      // The header alone first; the next read is shorter by as much, so that
      // later reads end on multiples of the chunk size again.
      n = kMacBinaryHeaderSize;
      adjustment = -kMacBinaryHeaderSize;
    } else {
      const int64_t piece = chunk + adjustment;
      adjustment = 0;
      if (!splitting) {
        n = std::min(piece, bytesLeft);
      } else if (dataForkLeft > 0) {
        n = std::min(piece, dataForkLeft);
        dataForkLeft -= n;
      } else if (produced < rsrcStart) {
        n = rsrcStart - produced;
        current = nullptr;
      } else if (rsrcForkLeft > 0) {
        if (!rsrcOpened) {
          rsrcOpened = true;
          if (dataOut && !dataOut->Close()) {
            writeError = true;
            break;
          }
          if (rsrcOut && !rsrcOut->Open()) {
            errmsg = kMsgOpenRsrc;
            return false;
          }
          current = rsrcOut.get();
        }
        n = std::min(piece, rsrcForkLeft);
        rsrcForkLeft -= n;
      } else {
        current = nullptr;
        n = std::min(piece, bytesLeft);
      }
    }

    if (haveWhole) {
      // All of it in one piece, as small entries come, is handed over.
      if (wholeAt == 0 && static_cast<size_t>(n) >= whole.size()) {
        bytes = std::move(whole);
        whole.clear();
      } else {
        bytes.assign(whole, std::min(wholeAt, whole.size()), static_cast<size_t>(n));
        wholeAt += bytes.size();
      }
    } else if (inflater) {
      bytes = inflater->Read(static_cast<int32_t>(n));
      const int32_t code = inflater->ErrorValue();
      if (code != 0 && code != 1) {
        errmsg = deflationError(code);
        streamError = true;
        break;
      }
    } else if (decoded) {
      if (!decoded->Read(n, bytes)) {
        errmsg = decoded->Error();
        streamError = true;
        break;
      }
      dataCRC = CRC_32OfStrCont(bytes, dataCRC);
    } else {
      bytes.resize(static_cast<size_t>(n));
      const int64_t got = zipStream->ReadInto(bytes.data(), n);
      bytes.resize(static_cast<size_t>(std::max<int64_t>(got, 0)));
      dataCRC = CRC_32OfStrCont(bytes, dataCRC);
    }
    produced += static_cast<int64_t>(bytes.size());
    if (static_cast<int64_t>(bytes.size()) < n) break;

    bool dropBytes = false;
    if (macBinary) {
      macBinary = false;
      MemoryBlockPtr block = MemoryBlock::FromString(bytes);
      if (z_MBHdrLevel(*block) >= macbinary::kLevelMB1) {
        macBinaryHeader = block;
        const int64_t dataForkLength = block->Int32Value(macbinary::kDataForkLength);
        const int64_t rsrcForkLength = block->Int32Value(macbinary::kRsrcForkLength);
        rsrcStart = macbinary::kHeaderSize + macbinary::PaddedLength(dataForkLength);
        if (bytesLeft < rsrcStart + rsrcForkLength) {
          headerTooLarge = true;
          break;
        }
        splitting = true;
        dataForkLeft = dataForkLength;
        rsrcForkLeft = rsrcForkLength;
        dropBytes = true;
      }
    }
    if (headerOnly) {
      gotHeader = true;
      break;
    }
    if (current && !dropBytes && !current->Write(bytes)) {
      writeError = true;
      break;
    }
    bytesLeft -= n;
    if (monitor && bytesLeft > 0) {
      monitor->ReportProgress(*this, total, static_cast<int32_t>(uncompressed - bytesLeft), abort);
    }
  }

  // Every byte the headers promised came out; make sure nothing else would,
  // and that it all matches the CRC-32. The decompressing stream compares
  // the CRC only once it reaches the end of the deflate data, which asking
  // for exactly the entry's size need not do.
  bool damaged = false;
  if (!streamError && !abort && !writeError && !gotHeader && !headerTooLarge &&
      bytesLeft == 0 && produced == uncompressed && !haveWhole) {
    if (inflater) {
      const std::string more = inflater->Read(1);
      const int32_t code = inflater->ErrorValue();
      if (code != 0 && code != 1) {
        errmsg = deflationError(code);
        streamError = true;
      } else if (!more.empty()) {
        damaged = true;
      }
    } else if (decoded) {
      std::string more;
      if (!decoded->Read(1, more)) {
        errmsg = decoded->Error();
        streamError = true;
      } else {
        damaged = !more.empty() || dataCRC != crc;
      }
    } else {
      damaged = dataCRC != crc;
    }
  }

  if (monitor) monitor->ReportProgress(*this, total, total, abort);
  if (rsrcOut && !rsrcOut->Close()) writeError = true;
  if (dataOut && !dataOut->Close()) writeError = true;

  if (streamError) return false;
  if (abort) {
    errmsg = kMsgAborted;
    return false;
  }
  if ((!writeError && produced != uncompressed && !gotHeader) || headerTooLarge || damaged) {
    errmsg = kMsgCorrupted;
    return false;
  }
  if (writeError) {
    errmsg = kMsgWriteError;
    return false;
  }
  return true;
}

// --- The public forms -------------------------------------------------------

bool ZipEntry::Extract(const std::optional<FolderItem>& destination) {
  return Extract(destination, true);
}

bool ZipEntry::Extract(const std::optional<FolderItem>& destination, bool macBinary) {
  FolderItem extracted;
  return Extract(destination, macBinary, extracted);
}

bool ZipEntry::Extract(const std::optional<FolderItem>& destination, bool macBinary,
                       FolderItem& extracted) {
  if (!destination || destination->Path().empty()) {
    errmsg = kMsgNoDestination;
    return false;
  }
  extracted = *destination;
  std::optional<FolderItem> temp;
  try {
    return z_extractTo(*destination, macBinary, temp, extracted);
  } catch (const std::exception&) {
    errmsg = kMsgInternal;
    // Whatever was written is incomplete; what was there before is not
    // touched until the new file is complete.
    if (temp) temp->Delete();
    return false;
  }
}

bool ZipEntry::z_extractTo(const FolderItem& dest, bool macBinary,
                           std::optional<FolderItem>& temp, FolderItem& extracted) {
  if (isFolder) {
    // An existing folder is the user's, modes and all.
    if (!dest.Exists() && dest.CreateAsFolder()) z_applyMode(dest);
    if (dest.Exists()) {
      if (dest.Directory()) return true;
      errmsg = kMsgFolderOverFile;
      return false;
    }
    errmsg = kMsgFolderCreation;
    return false;
  }

  // A missing file is written where it goes, which spares an archive of many
  // small files a rename each; it is made by the data output when that
  // opens, once the entry's headers have passed their checks, and goes again
  // if the entry fails. The data output gives it its date and mode before
  // closing it, and a new file whose name implies its codes needs nothing
  // stored: such a file costs no look-up of its path after it is written.
  // Whether the file was made is in `made`; when it was not, nothing was
  // touched.
  MemoryBlockPtr macBinaryHeader;
  const auto writeNew = [&](bool& made) {
    FileWriter::NewFile attributes;
    attributes.mode = z_modeToApply();
    if (std::optional<Date> time = Time()) attributes.unixTime = time->UnixTime();
    const auto dataOut = std::make_shared<FileWriter>(dest, attributes);
    // An entry too short for a MacBinary header has no fork to split off.
    std::shared_ptr<RsrcForkWriter> rsrcOut;
    if (macBinary && Size64() >= static_cast<uint64_t>(kMacBinaryHeaderSize)) {
      rsrcOut = std::make_shared<RsrcForkWriter>(dest);
    }
    bool ok = false;
    try {
      ok = z_unzip(dataOut, rsrcOut, macBinary, isFolder, macBinaryHeader);
    } catch (const std::exception&) {
      // Whatever was written is incomplete.
      if (dataOut->MadeNewFile()) temp = dest;
      throw;
    }
    made = dataOut->MadeNewFile();
    return ok;
  };
  const ForkStorePtr store = ForkStore::Current();

  // The usual destination is not there yet: it is tried first, without a
  // look, since making the file refuses whatever is in its place (a link
  // too). When something is in the way, or the entry fails before its file
  // is made, the way below looks first and answers as it always did.
  if (!IsSymbolicLink() && store->CheckStoreFolders(dest.Path()) == ForkErr::noErr) {
    bool made = false;
    const bool ok = writeNew(made);
    if (made) {
      if (!ok) {
        dest.Delete();
        return false;
      }
      return z_finishExtracted(dest, false, macBinaryHeader, extracted);
    }
    errmsg.clear();
  }

  // One look at the destination answers what the checks below ask; an
  // archive of many small files pays for every call to the file system.
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(dest.Path(), ec);
  if (fs::is_symlink(status) ? dest.Directory() : fs::is_directory(status)) {
    errmsg = kMsgFileOverFolder;
    return false;
  }
  // A link at the destination is replaced below, never written through.
  if (fs::exists(status) && !fs::is_symlink(status) && dest.Locked()) {
    errmsg = kMsgLocked;
    return false;
  }

  if (IsSymbolicLink()) return z_extractLink(dest);

  if (store->CheckStoreFolders(dest.Path()) != ForkErr::noErr) {
    errmsg = kMsgStoreFolders + ForkStore::LastErrorText();
    return false;
  }

  const bool replacing = fs::exists(status) || fs::is_symlink(status);
  if (!replacing) {
    bool made = false;
    const bool ok = writeNew(made);
    // A new file that could not be made is not ours to delete: whatever
    // took its place meanwhile stays.
    if (!made) {
      if (errmsg == kMsgOpenData) errmsg = kMsgCreateFile;
      return false;
    }
    if (!ok) {
      dest.Delete();
      return false;
    }
    return z_finishExtracted(dest, false, macBinaryHeader, extracted);
  }

  // A file that is there is replaced by a new one built beside it, which
  // takes its place only once complete: a failure at any point leaves it
  // (and its fork store files) as it was.
  const std::optional<FolderItem> folder = dest.Parent();
  if (folder) temp = folder->CreateTemporaryFile();
  if (!temp) {
    errmsg = kMsgCreateFile;
    return false;
  }
  bool ok;
  {
    const auto dataOut = std::make_shared<FileWriter>(*temp);
    std::shared_ptr<RsrcForkWriter> rsrcOut;
    if (macBinary) rsrcOut = std::make_shared<RsrcForkWriter>(*temp);
    ok = z_unzip(dataOut, rsrcOut, macBinary, isFolder, macBinaryHeader);
  }
  if (ok && !temp->ReplaceItem(dest)) {
    errmsg = kMsgReplace + ForkStore::LastErrorText();
    ok = false;
  }
  if (!ok) {
    if (temp->Exists()) temp->Delete();
    temp.reset();
    return false;
  }
  temp.reset();
  return z_finishExtracted(dest, true, macBinaryHeader, extracted);
}

bool ZipEntry::z_finishExtracted(const FolderItem& dest, bool replaced,
                                 const MemoryBlockPtr& macBinaryHeader, FolderItem& extracted) {
  // `extracted` is the destination already: only a rename below moves it.
  std::string type, creator, name;
  const bool codesGiven = !macBinaryHeader && GetTypeCreatorName(type, creator, name);
  if (!replaced && !macBinaryHeader && !codesGiven) return true;

  // Dates and Finder information go onto the file in its place, where its
  // name tells what it implies.
  if (std::optional<Date> time = Time()) dest.SetModificationDate(*time);
  z_applyMode(dest);
  FolderItem file = dest;
  if (macBinaryHeader) {
    ApplyMacBinaryInformation(file, macBinaryHeader);
  } else if (codesGiven) {
    setTypeAndCreator(file, type, creator);
    z_adjustMacFilename(name, kNameIsUTF8, file);
  } else if (z_icMapFilename(file.Name(), type, creator)) {
    setTypeAndCreator(file, type, creator);
  }
  extracted = file;
  return true;
}

bool ZipEntry::Extract(bool macBinary, const SeqDataOutputStreamPtr& dataOut,
                       const SeqDataOutputStreamPtr& rsrcOut, MemoryBlockPtr& macBinaryHeader) {
  macBinaryHeader.reset();
  try {
    if (!dataOut && !rsrcOut && !macBinary) {
      // Nothing to write to and nothing to split: a caller's mistake.
      errmsg = kMsgInternal;
      return false;
    }
    return z_unzip(dataOut, rsrcOut, macBinary, isFolder, macBinaryHeader);
  } catch (const std::exception&) {
    errmsg = kMsgInternal;
    return false;
  }
}

bool ZipEntry::Verify() {
  try {
    MemoryBlockPtr unused;
    return z_unzip(nullptr, nullptr, false, false, unused);
  } catch (const std::exception&) {
    errmsg = kMsgInternal;
    return false;
  }
}

bool ZipEntry::GetMacBinaryHeader(MemoryBlockPtr& macBinaryHeader) {
  macBinaryHeader.reset();
  try {
    MemoryBlockPtr found;
    if (!z_unzip(nullptr, nullptr, true, true, found)) return false;
    errmsg.clear();
    macBinaryHeader = std::move(found);
    return macBinaryHeader != nullptr;
  } catch (const std::exception&) {
    errmsg = kMsgInternal;
    return false;
  }
}

// --- Destinations -----------------------------------------------------------

std::string ZipEntry::z_badComponent(const std::string& name) {
  if (name == "..") return kMsgLeavesBase;
  if (name.find('\0') != std::string::npos) return kMsgNulInName;
  if (name.size() > kMaxNameBytes) return kMsgNameTooLong;
  return std::string();
}

std::optional<FolderItem> ZipEntry::MakeDestination(const FolderItem& base,
                                                    bool followAliases) const {
  std::string problem;
  return MakeDestination(base, followAliases, problem);
}

std::optional<FolderItem> ZipEntry::MakeDestination(const FolderItem& base, bool followAliases,
                                                    std::string& problem) const {
  problem.clear();
  // With aliases followed, every step is checked against where the base
  // really is.
  fs::path realBase;
  if (followAliases) {
    std::error_code ec;
    realBase = fs::weakly_canonical(fs::absolute(base.Path()), ec);
    if (ec) {
      problem = kMsgFolderCreation;
      return std::nullopt;
    }
  }
  // One look at the folder the last entry went to stands for the looks at
  // it and every folder above it, as long as it is still a folder.
  ZipArchiveData::CheckedFolder& checked = d->checkedFolder;
  bool sameBase = false;
  std::optional<FolderItem> checkedFolder;
  if (!followAliases && !checked.folder.empty() &&
      checked.base.native() == base.Path().native()) {
    checkedFolder.emplace(checked.folder);
    const FolderItem::Status now = checkedFolder->GetStatus(false);
    sameBase = now.directory && now.fileID == checked.fileID && now.volumeID == checked.volumeID;
  }
  // A file whose path runs through the same folders as the last entry's
  // goes into the folder that one went into: only its own name is new.
  const std::string raw = sameBase ? RawPath() : std::string();
  const size_t lastSlash = raw.rfind('/');
  if (sameBase && lastSlash != std::string::npos && lastSlash + 1 < raw.size() &&
      raw.compare(0, lastSlash + 1, checked.rawFolder) == 0 &&
      checked.rawFolder.size() == lastSlash + 1 && checked.utf8 == z_namesAreUTF8()) {
    std::string name = raw.substr(lastSlash + 1);
    std::replace(name.begin(), name.end(), ':', '-');
    problem = z_badComponent(name);
    if (!problem.empty()) return std::nullopt;
    std::optional<FolderItem> file = z_childOf(*checkedFolder, name, false);
    if (!file) {
      problem = kMsgFolderCreation;
      return std::nullopt;
    }
    if (IsSymbolicLink()) d->linkPlacement = {this, base.Path(), file->Path()};
    return file;
  }
  const std::vector<std::string> path = z_checkRawPath();
  // Refused before anything is made, so that a refused entry leaves nothing.
  for (const std::string& component : path) {
    problem = z_badComponent(component);
    if (!problem.empty()) return std::nullopt;
  }
  FolderItem current = base;
  bool atBase = true;
  // The last folder on the way: the one the entry goes into.
  std::optional<FolderItem> folder;
  for (const std::string& component : path) {
    if (component.empty()) continue;
    // One look at each folder on the way: whether it is there, a folder, or
    // a link. The base is the caller's choice, link or not; a link further
    // down is not, and following it could lead anywhere.
    std::error_code ec;
    if (!(sameBase && isWithin(checked.folder, current.Path()))) {
      fs::file_status status =
          atBase ? fs::status(current.Path(), ec) : fs::symlink_status(current.Path(), ec);
      if (fs::is_symlink(status)) {
        problem = kMsgThroughAlias;
        return std::nullopt;
      }
      if (!fs::exists(status)) {
        current.CreateAsFolder();
        status = fs::status(current.Path(), ec);
      }
      if (!fs::is_directory(status)) {
        problem = kMsgFolderCreation;
        return std::nullopt;
      }
    }
    std::optional<FolderItem> next = z_childOf(current, component, followAliases);
    if (!next) {
      problem = kMsgFolderCreation;
      return std::nullopt;
    }
    if (followAliases) {
      auto real = fs::weakly_canonical(next->Path(), ec);
      if (ec || !isInside(real, realBase)) {
        problem = kMsgLeavesBase;
        return std::nullopt;
      }
    }
    folder = std::move(current);
    current = std::move(*next);
    atBase = false;
  }
  if (!followAliases && folder &&
      !(sameBase && folder->Path().native() == checked.folder.native())) {
    const FolderItem::Status found = folder->GetStatus(false);
    checked = {base.Path(), folder->Path(), found.volumeID, found.fileID, {}, false};
    if (!found.directory) checked = {};
  }
  // The folder part of this entry's path leads to the checked folder: the
  // next entry with the same one goes straight there. An entry whose last
  // name leads nowhere new (a folder entry "a/b/", "a/.") leaves it as is.
  if (!followAliases && folder && folder->Path().native() == checked.folder.native()) {
    const std::string rawPath = raw.empty() ? RawPath() : raw;
    const size_t slash = rawPath.rfind('/');
    if (slash != std::string::npos && slash + 1 < rawPath.size() && path.size() >= 2 &&
        path.back() == rawPath.substr(slash + 1)) {
      checked.rawFolder = rawPath.substr(0, slash + 1);
      checked.utf8 = z_namesAreUTF8();
    }
  }
  if (IsSymbolicLink()) d->linkPlacement = {this, base.Path(), current.Path()};
  return current;
}

std::optional<FolderItem> ZipEntry::MakeDestinationChild(const FolderItem& folder,
                                                         const std::string& name,
                                                         bool followAliases) const {
  try {
    if (!folder.Exists()) folder.CreateAsFolder();
    return z_childOf(folder, name, followAliases);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<FolderItem> ZipEntry::z_childOf(const FolderItem& folder, const std::string& name,
                                              bool followAliases) const {
  try {
    // Through the archive's encoding and back, so that a name comes out as a
    // stored one would. A name the archive's encoding can't hold (it comes
    // back unchanged, though not ASCII) keeps its own characters.
    std::string converted = z_encode(name);
    converted = converted == name ? name : z_decode(converted);
    if (converted.empty()) return folder;
    if (!z_badComponent(converted).empty()) return std::nullopt;
    FolderItem child = folder.Child(converted);
    return followAliases ? child.ResolvedAlias() : child;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool ZipEntry::z_icMapFilename(const std::string& name, std::string& type,
                               std::string& creator) const {
  std::optional<TypeCreator> codes = TypeCreatorTable::ForName(name);
  if (!codes) return false;
  type = codes->type;
  creator = codes->creator;
  return true;
}
