// ZStreamBlock: the block form of compression for hosts that cut a large
// input into blocks and compress them on several threads (BlockDeflate.h),
// and of decompression for hosts that inflate many small entries whole
// (BlockInflate.h). An object keeps no stream between calls, only the
// outcome of the last one, so each thread uses an object of its own.
#include <new>
#include <string>

#include "corvane/BlockDeflate.h"
#include "corvane/BlockInflate.h"
#include "corvane/HostRoutines.h"
#include "corvane/ZStreamClasses.h"

namespace corvane {
namespace {

// The host clears an object's data before the constructor runs.
struct BlockData {
  int32_t errorValue;
  uint32_t crc;
  // Made on the first Inflate.
  WholeInflater* inflater;
};

const REALclassDefinition& Definition();

BlockData* Data(REALobject self) {
  return static_cast<BlockData*>(REALGetClassData(self, &Definition()));
}

// The last call's outcome kept, and its bytes as a string for the host.
REALstring Outcome(BlockData* d, const std::string& out, uint32_t crc) {
  d->crc = d->errorValue == 0 ? crc : 0;
  if (d->errorValue != 0 || out.empty()) return nullptr;
  REALstring result = BuildString(out.data(), static_cast<int32_t>(out.size()));
  if (!result) d->errorValue = -4;
  return result;
}

REALstring Deflate(REALobject self, REALstring data, REALstring dictionary, bool last) {
  BlockData* d = Data(self);
  if (!d) return nullptr;
  std::string out;
  uint32_t crc = 0;
  try {
    d->errorValue = DeflateBlock(data ? data->bytes : nullptr, data ? static_cast<size_t>(data->length) : 0,
                                 dictionary ? dictionary->bytes : nullptr,
                                 dictionary ? static_cast<size_t>(dictionary->length) : 0, last, out,
                                 crc);
  } catch (...) {
    d->errorValue = -4;
  }
  return Outcome(d, out, crc);
}

REALstring Inflate(REALobject self, REALstring data, int32_t size) {
  BlockData* d = Data(self);
  if (!d) return nullptr;
  uint32_t crc = 0;
  if (!d->inflater) d->inflater = new (std::nothrow) WholeInflater;
  if (size < 0) {
    d->errorValue = -2;
  } else if (!d->inflater) {
    d->errorValue = -4;
  } else {
    try {
      d->errorValue = d->inflater->Inflate(data ? data->bytes : nullptr,
                                           data ? static_cast<size_t>(data->length) : 0,
                                           static_cast<size_t>(size), crc);
    } catch (...) {
      d->errorValue = -4;
    }
  }
  // Without an inflater the outcome is an error, and no bytes are looked at.
  static const std::string kNothing;
  return Outcome(d, d->inflater ? d->inflater->Output() : kNothing, crc);
}

void Destructor(REALobject self) {
  if (BlockData* d = Data(self)) {
    delete d->inflater;
    d->inflater = nullptr;
  }
}

int32_t LastError(REALobject self) {
  BlockData* d = Data(self);
  return d ? d->errorValue : 0;
}

int32_t Crc(REALobject self) {
  BlockData* d = Data(self);
  return d ? static_cast<int32_t>(d->crc) : 0;
}

template <typename F>
REALproc Proc(F* f) {
  return reinterpret_cast<REALproc>(f);
}

const REALmethodDefinition kMethods[] = {
    {Proc(&Deflate), "Deflate(data as String, dictionary as String, last as Boolean) as String"},
    {Proc(&LastError), "LastError() as Integer"},
    {Proc(&Inflate), "Inflate(data as String, size as Integer) as String"},
};

const REALpropertyDefinition kProperties[] = {
    {"CRC", "Integer", Proc(&Crc), nullptr},
};

const REALclassDefinition& Definition() {
  static const REALclassDefinition definition = {
      kPluginInterfaceVersion, "ZStreamBlock", nullptr, sizeof(BlockData), nullptr, &Destructor,
      kProperties, 1, kMethods, 3, nullptr};
  return definition;
}

}  // namespace

const REALclassDefinition* ZStreamBlockClass() { return &Definition(); }

}  // namespace corvane
