#pragma once
// One block of a deflate stream that is cut into independent blocks, as pigz
// cuts a large file so that several threads can compress it at once.
//
// A block is compressed on its own, primed with the input that comes before
// it (at most the last 32 KiB: the most deflate can refer back to), and ends
// on a byte boundary (a sync flush). The last block also ends the stream.
// Blocks compressed this way and put one behind the other are one valid raw
// deflate stream of all the input. The bytes depend only on the block's
// input, its dictionary and whether it is the last one, never on which
// thread or in which order the blocks were compressed.
//
// A single last block without dictionary gives exactly the bytes a ZStream
// gives for the same input (its close flushes and then finishes too).
#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane {

// The most of the previous input a block's dictionary uses.
constexpr size_t kBlockDictionarySize = 32768;

// Compresses `length` bytes at `input` into `out` (replacing what it held).
// `dictionary` may be null when `dictionaryLength` is 0; only its last 32 KiB
// count. Sets `crc` to the CRC-32 of the input. Returns zlib's code: 0, or
// -4 when memory ran out, -2 for a state zlib refused.
int32_t DeflateBlock(const unsigned char* input, size_t length, const unsigned char* dictionary,
                     size_t dictionaryLength, bool last, std::string& out, uint32_t& crc);

}  // namespace corvane
