/*
 * A byte buffer with bounds checks, whose byte order is fixed when the block is made. Every
 * accessor first passes its range to check, which throws OutOfBoundsException, so nothing is read
 * or written outside the buffer. Multi-byte integers go through byteorder in the block's order. An
 * allocation failure while sizing the buffer becomes OutOfMemoryException, so a size that is too
 * large shows up as one kind of error.
 */
#include "platform/MemoryBlock.h"

#include <cstring>
#include <new>

#include "platform/ByteOrder.h"
#include "platform/Exceptions.h"

// The bytes start as zero. length_error is caught as well as bad_alloc, for sizes beyond what the
// container can hold at all.
MemoryBlock::MemoryBlock(int64_t size) {
  if (size < 0) throw OutOfBoundsException("MemoryBlock size is negative");
  try {
    bytes_.assign(static_cast<size_t>(size), 0);
  } catch (const std::bad_alloc&) {
    throw OutOfMemoryException();
  } catch (const std::length_error&) {
    throw OutOfMemoryException();
  }
}

// The byte order is set after construction, so every block made here has it before any accessor
// runs.
std::shared_ptr<MemoryBlock> MemoryBlock::Make(int64_t size, bool littleEndian) {
  auto block = std::make_shared<MemoryBlock>(size);
  block->littleEndian_ = littleEndian;
  return block;
}

std::shared_ptr<MemoryBlock> MemoryBlock::FromString(std::string_view bytes, bool littleEndian) {
  auto block = Make(static_cast<int64_t>(bytes.size()), littleEndian);
  if (!bytes.empty()) std::memcpy(block->bytes_.data(), bytes.data(), bytes.size());
  return block;
}

// Growing fills the new bytes with zero, and shrinking keeps the front. Pointers from Address can
// be invalidated by the resize.
void MemoryBlock::SetSize(int64_t size) {
  if (size < 0) throw OutOfBoundsException("MemoryBlock size is negative");
  try {
    bytes_.resize(static_cast<size_t>(size), 0);
  } catch (const std::bad_alloc&) {
    throw OutOfMemoryException();
  }
}

// The length is compared with size minus offset, not offset plus length with size, so huge values
// cannot overflow. With size 10: offset 8, length 2 passes; offset 8, length 3 throws; offset 10,
// length 0 passes.
void MemoryBlock::check(int64_t offset, int64_t length) const {
  if (offset < 0 || length < 0 || offset > static_cast<int64_t>(bytes_.size()) ||
      length > static_cast<int64_t>(bytes_.size()) - offset) {
    throw OutOfBoundsException("MemoryBlock access out of bounds");
  }
}

uint8_t MemoryBlock::Byte(int64_t offset) const {
  check(offset, 1);
  return bytes_[static_cast<size_t>(offset)];
}

void MemoryBlock::SetByte(int64_t offset, uint8_t value) {
  check(offset, 1);
  bytes_[static_cast<size_t>(offset)] = value;
}

uint16_t MemoryBlock::UInt16Value(int64_t offset) const {
  check(offset, 2);
  return byteorder::Get16(bytes_.data() + offset, littleEndian_);
}

void MemoryBlock::SetUInt16Value(int64_t offset, uint16_t value) {
  check(offset, 2);
  byteorder::Put16(bytes_.data() + offset, value, littleEndian_);
}

uint32_t MemoryBlock::UInt32Value(int64_t offset) const {
  check(offset, 4);
  return byteorder::Get32(bytes_.data() + offset, littleEndian_);
}

void MemoryBlock::SetUInt32Value(int64_t offset, uint32_t value) {
  check(offset, 4);
  byteorder::Put32(bytes_.data() + offset, value, littleEndian_);
}

std::string MemoryBlock::StringValue(int64_t offset, int64_t length) const {
  check(offset, length);
  return std::string(reinterpret_cast<const char*>(bytes_.data()) + offset,
                     static_cast<size_t>(length));
}

void MemoryBlock::SetStringValue(int64_t offset, std::string_view bytes) {
  check(offset, static_cast<int64_t>(bytes.size()));
  if (!bytes.empty()) std::memcpy(bytes_.data() + offset, bytes.data(), bytes.size());
}

// A length byte at offset, then that many bytes. Byte checks the length byte and StringValue
// checks the rest.
std::string MemoryBlock::PString(int64_t offset) const {
  return StringValue(offset + 1, Byte(offset));
}

// The text is cut to 255 bytes so its length fits the leading byte. The whole range is checked
// first, so a string that doesn't fit writes nothing.
void MemoryBlock::SetPString(int64_t offset, std::string_view bytes) {
  if (bytes.size() > 255) bytes = bytes.substr(0, 255);
  check(offset, static_cast<int64_t>(bytes.size()) + 1);
  SetByte(offset, static_cast<uint8_t>(bytes.size()));
  SetStringValue(offset + 1, bytes);
}

// A length of 0 lets offset equal the size, which gives a pointer to the end, for example for an
// empty block.
uint8_t* MemoryBlock::Address(int64_t offset) {
  check(offset, 0);
  return bytes_.data() + offset;
}

const uint8_t* MemoryBlock::Address(int64_t offset) const {
  check(offset, 0);
  return bytes_.data() + offset;
}
