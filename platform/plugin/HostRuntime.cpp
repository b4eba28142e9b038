/*
 * The host side of a plug-in interface: strings and objects laid out as C records with reference
 * counts, and a table that finds routines by name. A string is one malloc block, its head first
 * and its bytes after, ending in a zero. A borrowed string points at bytes it doesn't own and is
 * never freed. Each host object carries a HostClass pointer that destroys it, answers interface
 * lookups and serves as its type tag. ValueClass wraps a C++ value, and the writer and reader
 * classes expose C++ streams whose exceptions are caught at the boundary and reported as -1
 * through LastError. ObjectRef owns exactly one reference.
 */
#include "platform/plugin/HostRuntime.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace pluginhost {
namespace {

// ---- Strings: one allocation, the bytes behind the head -------------------

struct StringRecord {
  // Must stay the first member: UnlockString turns a pointer to the head back into the record.
  REALstringRecord head;
  std::atomic<int32_t> refs;
  // Set only by BorrowedString, whose storage was not allocated here.
  bool borrowed;
};

// A null bytes pointer is accepted only with length 0, which gives an empty string. For length 3
// the allocation is the record plus 4 bytes, the text starting just past the record and ending in
// a zero at index 3.
REALstring BuildString(const void* bytes, int32_t length) {
  if (length < 0 || (length > 0 && !bytes)) return nullptr;
  void* memory = std::malloc(sizeof(StringRecord) + static_cast<size_t>(length) + 1);
  if (!memory) return nullptr;
  // Placement new constructs the atomic count in raw memory. UnlockString runs the destructor
  // before free.
  auto* record = new (memory) StringRecord{};
  auto* text = reinterpret_cast<unsigned char*>(record + 1);
  if (length > 0) std::memcpy(text, bytes, static_cast<size_t>(length));
  text[length] = 0;
  record->head.bytes = text;
  record->head.length = length;
  record->refs = 1;
  record->borrowed = false;
  return &record->head;
}

// A borrowed string is left alone. Otherwise the last release destroys and frees it, with acq_rel
// for the same reason as in Release.
void UnlockString(REALstring string) {
  if (!string) return;
  // The head is the record's first member.
  auto* record = reinterpret_cast<StringRecord*>(const_cast<REALstringRecord*>(string));
  if (record->borrowed) return;
  if (record->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    record->~StringRecord();
    std::free(record);
  }
}

// ---- Host objects holding a C++ value -------------------------------------

template <typename T>
struct ValueObject : REALobjectRecord {
  T value;
  // Set when a C++ method let an exception out; reported as LastError.
  int32_t boundaryError = 0;
};

template <typename T>
ValueObject<T>* AsValue(REALobject object) {
  return static_cast<ValueObject<T>*>(object);
}

template <typename T>
class ValueClass : public HostClass {
 public:
  using HostClass::HostClass;
  // Valid only for objects this class made, which is what their cls pointer records.
  void Destroy(REALobject object) const override { delete AsValue<T>(object); }
  REALproc InterfaceRoutine(REALobject, std::string_view, std::string_view) const override {
    return nullptr;
  }
  // The object starts with one reference, which Adopt takes over without another Retain.
  ObjectRef Make(T value) const {
    auto* object = new ValueObject<T>{};
    object->cls = this;
    object->refs = 1;
    object->value = std::move(value);
    return ObjectRef::Adopt(object);
  }
};

// The addresses of these two objects are type tags: MemoryBlockOf and the folder item routines
// compare cls with them.
const ValueClass<MemoryBlockPtr> memoryBlockClass("MemoryBlock");
const ValueClass<FolderItem> folderItemClass("FolderItem");

// The plug-in must cast the pointer back to the function's exact signature before calling it.
template <typename F>
REALproc Proc(F* f) {
  return reinterpret_cast<REALproc>(f);
}

// ---- C++ writers and readers as host objects -------------------------------

using WriterObject = ValueObject<std::shared_ptr<IStreamWriter>>;
using ReaderObject = ValueObject<std::shared_ptr<IStreamReader>>;

// No exception may reach plug-in code, so a failure is only recorded for LastError.
void WriterWrite(REALobject self, REALstring data) {
  auto* object = static_cast<WriterObject*>(self);
  try {
    object->value->Write(StringView(data));
  } catch (...) {
    object->boundaryError = -1;
  }
}

int32_t WriterLastError(REALobject self) {
  auto* object = static_cast<WriterObject*>(self);
  if (object->boundaryError != 0) return object->boundaryError;
  try {
    return object->value->LastError();
  } catch (...) {
    return object->boundaryError = -1;
  }
}

// An empty read returns null, not an empty string. A result too long for an int32 length is
// dropped as an error. The caller owns the returned string's one reference.
REALstring ReaderRead(REALobject self, int32_t count) {
  auto* object = static_cast<ReaderObject*>(self);
  try {
    const std::string bytes = object->value->Read(count);
    if (bytes.size() > static_cast<size_t>(INT32_MAX)) {
      object->boundaryError = -1;
      return nullptr;
    }
    return bytes.empty() ? nullptr : BuildString(bytes.data(), static_cast<int32_t>(bytes.size()));
  } catch (...) {
    object->boundaryError = -1;
    return nullptr;
  }
}

int32_t ReaderLastError(REALobject self) {
  auto* object = static_cast<ReaderObject*>(self);
  if (object->boundaryError != 0) return object->boundaryError;
  try {
    return object->value->LastError();
  } catch (...) {
    return object->boundaryError = -1;
  }
}

bool ReaderEof(REALobject self) {
  auto* object = static_cast<ReaderObject*>(self);
  try {
    return object->value->Eof();
  } catch (...) {
    object->boundaryError = -1;
    // Reporting the end on failure lets a plug-in's read loop stop.
    return true;
  }
}

class WriterClass : public ValueClass<std::shared_ptr<IStreamWriter>> {
 public:
  WriterClass() : ValueClass("StreamWriter") {}
  REALproc InterfaceRoutine(REALobject, std::string_view interfaceName,
                            std::string_view method) const override {
    // Both interface names get the same routines.
    if (interfaceName != "IStreamWriter" && interfaceName != "IBinaryStreamWriter") return nullptr;
    if (method == "Write") return Proc(&WriterWrite);
    if (method == "LastError") return Proc(&WriterLastError);
    return nullptr;
  }
};

class ReaderClass : public ValueClass<std::shared_ptr<IStreamReader>> {
 public:
  ReaderClass() : ValueClass("StreamReader") {}
  REALproc InterfaceRoutine(REALobject, std::string_view interfaceName,
                            std::string_view method) const override {
    const bool binary = interfaceName == "IBinaryStreamReader";
    if (interfaceName != "IStreamReader" && !binary) return nullptr;
    if (method == "Read") return Proc(&ReaderRead);
    if (method == "LastError") return Proc(&ReaderLastError);
    // EOF is offered only through the binary reader interface.
    if (method == "EOF" && binary) return Proc(&ReaderEof);
    return nullptr;
  }
};

const WriterClass writerClass;
const ReaderClass readerClass;

// ---- The routines, as a plug-in sees them ----------------------------------

void LockObject(REALobject object) { Retain(object); }
void UnlockObject(REALobject object) { Release(object); }

// Detach hands the only reference to the plug-in, which lets it go through REALUnlockObject.
REALobject NewMemoryBlock(int32_t size) {
  if (size < 0) return nullptr;
  try {
    return memoryBlockClass.Make(MemoryBlock::Make(size)).Detach();
  } catch (...) {
    // No memory: the plug-in gets none, which it handles.
    return nullptr;
  }
}

// Address(0) is valid even for an empty block. An object that is not a memory block gives null.
void* MemoryBlockGetPtr(REALobject object) {
  MemoryBlockPtr block = MemoryBlockOf(object);
  return block ? block->Address(0) : nullptr;
}

// An object that is not a memory block gives 0.
int32_t MemoryBlockGetSize(REALobject object) {
  MemoryBlockPtr block = MemoryBlockOf(object);
  return block ? block->Size() : 0;
}

int32_t FSSpecFromFolderItem(REALfileSpec* spec, REALobject object) {
  constexpr int32_t kBadName = -37;
  // kBadName is returned for a null spec, an object that is not a folder item, an empty path, or a
  // path that cannot fit with its terminating zero.
  if (!spec || !object || object->cls != &folderItemClass) return kBadName;
  const std::string path = AsValue<FolderItem>(object)->value.NativePath();
  if (path.empty() || path.size() >= sizeof spec->path) return kBadName;
  std::memcpy(spec->path, path.c_str(), path.size() + 1);
  return 0;
}

// The new string carries one reference for the caller.
REALstring PathFromFolderItem(REALobject object) {
  if (!object || object->cls != &folderItemClass) return nullptr;
  const std::string path = AsValue<FolderItem>(object)->value.NativePath();
  return BuildString(path.data(), static_cast<int32_t>(path.size()));
}

// A null object gives null. Otherwise the object's class answers.
void* GetClassData(REALobject object, const REALclassDefinition* definition) {
  return object ? object->cls->ClassData(object, definition) : nullptr;
}

}  // namespace

REALstring NewString(std::string_view bytes) {
  return BuildString(bytes.data(), static_cast<int32_t>(bytes.size()));
}

void ReleaseString(REALstring string) { UnlockString(string); }

// Null and empty strings both give an empty view. The view points into the string and is valid
// only while a reference is held.
std::string_view StringView(REALstring string) {
  if (!string || string->length <= 0) return {};
  return {reinterpret_cast<const char*>(string->bytes), static_cast<size_t>(string->length)};
}

// The bytes are not copied and need not end in a zero, so they must outlive the object. borrowed
// keeps UnlockString from freeing them.
BorrowedString::BorrowedString(std::string_view bytes)
    : record_{{reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<int32_t>(bytes.size())},
              1,
              true} {}

REALstring BorrowedString::get() const { return &record_.head; }

// The caller already holds a reference, so the increment needs no ordering.
void Retain(REALobject object) {
  if (object) object->refs.fetch_add(1, std::memory_order_relaxed);
}

void Release(REALobject object) {
  // The thread that drops the last reference must see every write the
  // others made before they dropped theirs.
  if (object && object->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    object->cls->Destroy(object);
  }
}

// Adopt takes over a reference the caller already has, and Share adds one.
ObjectRef ObjectRef::Adopt(REALobject object) { return ObjectRef(object); }

ObjectRef ObjectRef::Share(REALobject object) {
  Retain(object);
  return ObjectRef(object);
}

// Self-assignment does nothing. Otherwise the held reference is released before the other's is
// taken.
ObjectRef& ObjectRef::operator=(ObjectRef&& other) noexcept {
  if (this != &other) {
    Release(object_);
    object_ = std::exchange(other.object_, nullptr);
  }
  return *this;
}

// The caller takes over the reference and must release it.
REALobject ObjectRef::Detach() { return std::exchange(object_, nullptr); }

// A null block gives an empty ObjectRef.
ObjectRef WrapMemoryBlock(MemoryBlockPtr block) {
  return block ? memoryBlockClass.Make(std::move(block)) : ObjectRef();
}

// Returns its own shared pointer, so the block stays alive after the object is released.
MemoryBlockPtr MemoryBlockOf(REALobject object) {
  if (!object || object->cls != &memoryBlockClass) return nullptr;
  return AsValue<MemoryBlockPtr>(object)->value;
}

ObjectRef WrapFolderItem(const FolderItem& item) { return folderItemClass.Make(item); }

ObjectRef WrapWriter(std::shared_ptr<IStreamWriter> writer) {
  return writer ? writerClass.Make(std::move(writer)) : ObjectRef();
}

ObjectRef WrapReader(std::shared_ptr<IStreamReader> reader) {
  return reader ? readerClass.Make(std::move(reader)) : ObjectRef();
}

// The C strings become string_views, so both must end in a zero.
REALproc ObjectInterfaceRoutine(REALobject object, const char* interfaceName, const char* method) {
  if (!object || !interfaceName || !method) return nullptr;
  return object->cls->InterfaceRoutine(object, interfaceName, method);
}

// Names must match exactly, and an unknown name gives null. The table is built on the first call.
REALproc FindRoutine(std::string_view name) {
  struct Entry {
    std::string_view name;
    REALproc routine;
  };
  static const Entry kRoutines[] = {
      {"REALBuildString", Proc(&BuildString)},
      {"REALUnlockString", Proc(&UnlockString)},
      {"REALLockObject", Proc(&LockObject)},
      {"REALUnlockObject", Proc(&UnlockObject)},
      {"newMemoryBlock", Proc(&NewMemoryBlock)},
      {"memoryBlockGetPtr", Proc(&MemoryBlockGetPtr)},
      {"memoryBlockGetSize", Proc(&MemoryBlockGetSize)},
      {"GetInterfaceRoutine", Proc(&ObjectInterfaceRoutine)},
      {"REALFSSpecFromFolderItem", Proc(&FSSpecFromFolderItem)},
      {"REALpathFromFolderItem", Proc(&PathFromFolderItem)},
      {"REALGetClassData", Proc(&GetClassData)},
  };
  for (const Entry& entry : kRoutines) {
    if (entry.name == name) return entry.routine;
  }
  return nullptr;
}

}  // namespace pluginhost
