/*
 * Maps ZIP compression method numbers to the decoders outside the deflate and stored paths.
 * Handles and ForMethod list the same four methods and must change together. Only the LZMA decoder
 * gets the entry's stated size.
 */
#include "engine/EntryDecoder.h"

#include "engine/ZipFormat.h"

bool EntryDecoder::Handles(int32_t method) {
  switch (method) {
    case zipformat::kMethodBzip2:
    case zipformat::kMethodLzma:
    case zipformat::kMethodZstd:
    case zipformat::kMethodXz:
      return true;
    default:
      return false;
  }
}

std::unique_ptr<EntryDecoder> EntryDecoder::ForMethod(int32_t method, int64_t size) {
  switch (method) {
    case zipformat::kMethodBzip2: return MakeBzip2Decoder();
    case zipformat::kMethodLzma: return MakeLzmaDecoder(size);
    case zipformat::kMethodZstd: return MakeZstdDecoder();
    case zipformat::kMethodXz: return MakeXzDecoder();
    default: return nullptr;
  }
}
