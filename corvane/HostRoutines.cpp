/*
 * Holds the routines Corvane calls in its host and wraps each one so that a missing routine or a
 * null object gives nothing, null, 0 or false instead of a call. StartHost clears both tables,
 * keeps the resolver, looks up the routine the host gives for "ResolverPPC" and registers the
 * interface version. Every later lookup goes through that routine, so StartHost must run before
 * anything else; until then every lookup yields null. ResolveEntryRoutines fills the plain slots
 * once at entry. Registration, class data, interface and folder-item routines are resolved lazily
 * into atomic slots.
 */
#include "corvane/HostRoutines.h"

#include <atomic>

namespace corvane {
namespace {

// Everything Corvane knows of its host. Plain pointers: the library is loaded
// once and keeps its routines for as long as it stays loaded.
struct Routines {
  REALresolver resolver = nullptr;
  REALresolver resolverPPC = nullptr;
  REALHostVersionProc hostVersion = nullptr;
  REALBuildStringProc buildString = nullptr;
  REALUnlockStringProc unlockString = nullptr;
  REALUnlockObjectProc unlockObject = nullptr;
  REALLockObjectProc lockObject = nullptr;
  REALNewMemoryBlockProc newMemoryBlock = nullptr;
  REALMemoryBlockGetPtrProc memoryBlockGetPtr = nullptr;
  REALMemoryBlockGetSizeProc memoryBlockGetSize = nullptr;
};

// The routines resolved on first use: streams on several threads may be the
// first to want one at the same time, so each slot is atomic. Resolving twice
// gives the same routine.
struct LateRoutines {
  std::atomic<REALRegisterClassProc> registerClass{nullptr};
  std::atomic<REALRegisterInterfaceProc> registerInterface{nullptr};
  std::atomic<REALGetInterfaceRoutineProc> getInterfaceRoutine{nullptr};
  std::atomic<REALFSSpecFromFolderItemProc> fsSpecFromFolderItem{nullptr};
  std::atomic<REALPathFromFolderItemProc> pathFromFolderItem{nullptr};
  std::atomic<REALGetClassDataProc> getClassData{nullptr};

  // Called from StartHost, so a second start in the same process asks the new host again rather
  // than keeping the old host's routines.
  void Forget() {
    registerClass = nullptr;
    registerInterface = nullptr;
    getInterfaceRoutine = nullptr;
    fsSpecFromFolderItem = nullptr;
    pathFromFolderItem = nullptr;
    getClassData = nullptr;
  }
};

Routines routines;
LateRoutines late;

template <typename Proc>
Proc Resolve(const char* name) {
  // Yields null whenever StartHost found no "ResolverPPC" routine, so every wrapper below falls
  // back to its empty result.
  return reinterpret_cast<Proc>(EResolver(name));
}

// A routine wanted on first use is asked for until the host yields it.
template <typename Proc>
Proc OnFirstUse(std::atomic<Proc>& slot, const char* name) {
  Proc proc = slot.load(std::memory_order_acquire);
  // A null answer is stored as null, so the next call asks the host again. Two threads may both
  // miss and resolve, but both store the same pointer, so the race only costs one extra lookup.
  if (!proc) {
    proc = Resolve<Proc>(name);
    slot.store(proc, std::memory_order_release);
  }
  return proc;
}

}  // namespace

void StartHost(REALresolver resolver) {
  // Both tables start empty, so a host that lacks a routine leaves no routine from a previous
  // start behind.
  routines = Routines{};
  late.Forget();
  routines.resolver = resolver;
  // Only this name is asked of the given resolver directly; every other name goes through the
  // routine it returns, by way of EResolver.
  if (resolver) routines.resolverPPC = reinterpret_cast<REALresolver>(resolver("ResolverPPC"));
  if (auto registerVersion = Resolve<REALRegisterPluginVersionProc>("RegisterPluginVersion")) {
    registerVersion(kPluginInterfaceVersion);
  }
}

void ResolveEntryRoutines() {
  routines.buildString = Resolve<REALBuildStringProc>("REALBuildString");
  routines.unlockString = Resolve<REALUnlockStringProc>("REALUnlockString");
  routines.unlockObject = Resolve<REALUnlockObjectProc>("REALUnlockObject");
  routines.lockObject = Resolve<REALLockObjectProc>("REALLockObject");
  routines.newMemoryBlock = Resolve<REALNewMemoryBlockProc>("newMemoryBlock");
  routines.memoryBlockGetPtr = Resolve<REALMemoryBlockGetPtrProc>("memoryBlockGetPtr");
  routines.memoryBlockGetSize = Resolve<REALMemoryBlockGetSizeProc>("memoryBlockGetSize");
}

REALproc EResolver(const char* name) {
  return routines.resolverPPC ? routines.resolverPPC(name) : nullptr;
}

double HostVersion() {
  // Resolved afresh on each call, so it works before ResolveEntryRoutines has run. It yields 0.0
  // when the host lacks the routine, which any version check treats as the oldest host.
  routines.hostVersion = Resolve<REALHostVersionProc>("REALHostVersion");
  return routines.hostVersion ? routines.hostVersion() : 0.0;
}

REALstring BuildString(const void* bytes, int32_t length) {
  return routines.buildString ? routines.buildString(bytes, length) : nullptr;
}

void UnlockString(REALstring string) {
  if (string && routines.unlockString) routines.unlockString(string);
}

void LockObject(REALobject object) {
  if (object && routines.lockObject) routines.lockObject(object);
}

void UnlockObject(REALobject object) {
  if (object && routines.unlockObject) routines.unlockObject(object);
}

REALobject NewMemoryBlock(int32_t size) {
  return routines.newMemoryBlock ? routines.newMemoryBlock(size) : nullptr;
}

void* MemoryBlockPtr(REALobject block) {
  return block && routines.memoryBlockGetPtr ? routines.memoryBlockGetPtr(block) : nullptr;
}

int32_t MemoryBlockSize(REALobject block) {
  return block && routines.memoryBlockGetSize ? routines.memoryBlockGetSize(block) : 0;
}

void REALRegisterClass(const REALclassDefinition* definition) {
  if (auto proc = OnFirstUse(late.registerClass, "PluginRegisterClass")) proc(definition);
}

void REALRegisterInterface(const REALinterfaceDefinition* definition) {
  if (auto proc = OnFirstUse(late.registerInterface, "PluginRegisterInterface")) proc(definition);
}

REALproc REALInterfaceRoutine(REALobject object, const char* interfaceName, const char* method) {
  if (!object) return nullptr;
  auto proc = OnFirstUse(late.getInterfaceRoutine, "GetInterfaceRoutine");
  return proc ? proc(object, interfaceName, method) : nullptr;
}

bool REALFSSpecFromFolderItem(REALfileSpec* spec, REALobject folderItem) {
  if (!folderItem) return false;
  auto proc = OnFirstUse(late.fsSpecFromFolderItem, "REALFSSpecFromFolderItem");
  // The host routine reports success as 0; a missing routine counts as failure.
  return proc && proc(spec, folderItem) == 0;
}

REALstring REALpathFromFolderItem(REALobject folderItem) {
  if (!folderItem) return nullptr;
  auto proc = OnFirstUse(late.pathFromFolderItem, "REALpathFromFolderItem");
  return proc ? proc(folderItem) : nullptr;
}

void* REALGetClassData(REALobject object, const REALclassDefinition* definition) {
  if (!object) return nullptr;
  auto proc = OnFirstUse(late.getClassData, "REALGetClassData");
  return proc ? proc(object, definition) : nullptr;
}

}  // namespace corvane
