/*
 * Starts a plug-in host and hands the plug-in's classes to the stream proxies. Load takes
 * StartMutex, the constructor adds the host to the list of live hosts, and Start finds and opens
 * the library and runs its entry point with Resolve. While that runs, the plug-in's calls to the
 * registration callbacks reach the newest live host, which checks each class and interface before
 * keeping it. Once the plug-in's version has been checked, BindClasses looks up every routine in
 * the spec tables, so proxies can index routines by the enums in PluginBindings.h. The destructor
 * undoes this in reverse, closing the library last.
 */
#include "platform/plugin/PluginHost.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/plugin/PluginBindings.h"

// The plug-in folder of an installed copy, relative to the folder of its
// executables; the build sets it from its install layout.
#ifndef PELLARC_PLUGIN_FROM_BINDIR
#define PELLARC_PLUGIN_FROM_BINDIR "../lib/pellarc"
#endif

namespace pluginhost {
namespace {

// With REAL_PLUGIN_INTERFACE_VERSION this bounds both the version the plug-in declares and the
// version of each class definition it registers.
constexpr uint32_t kOldestPluginInterface = 1;
// A per-object record beyond this is taken for a broken definition.
constexpr uint32_t kMaxClassData = 1u << 20;
// The object head's size rounded up to the strictest fundamental alignment, so that the class data
// placed after it suits any type; for example, a 12-byte head with 16-byte alignment gives (12 +
// 15) & ~15 = 16.
constexpr size_t kDataOffset =
    (sizeof(REALobjectRecord) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);

// Every host knows these; the other three only from version 5.0 on.
constexpr double kHostKnowsStreamInterfaces = 5.0;

// Takes the text before the first '(' and drops trailing spaces, so "Read(count as Integer) as
// String" gives "Read"; a declaration without '(' is kept whole.
std::string MethodName(std::string_view declaration) {
  const size_t paren = declaration.find('(');
  std::string_view name = declaration.substr(0, paren);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return std::string(name);
}

// True only when an item of the list, with the spaces around it trimmed, equals `wanted` exactly;
// "A, B ,C" has "B". A null list has nothing.
bool ListHas(const char* commaList, std::string_view wanted) {
  if (!commaList) return false;
  std::string_view rest = commaList;
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (item == wanted) return true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}

// Guards the list of live hosts: a stream on any thread may resolve a routine
// on first use while another thread makes or drops a host.
std::mutex& LiveHostsMutex() {
  // A function-local static, built on first use, so it exists whenever a host is made or the
  // resolver runs.
  static std::mutex mutex;
  return mutex;
}

// Hosts in the order they were made; the back is the newest, the one the callbacks and the
// resolver act on.
std::vector<PluginHost*>& LiveHosts() {
  static std::vector<PluginHost*> hosts;
  return hosts;
}

// One host starts at a time: the plug-in registers its classes with the
// newest live host, which must be the one that runs its entry point.
std::mutex& StartMutex() {
  static std::mutex mutex;
  return mutex;
}

// The host whose configuration the resolver follows: the newest live one.
// The registration callbacks run only while a host starts, under StartMutex,
// when the newest host is the starting one and can't go away.
PluginHost* ActiveHost() {
  std::lock_guard lock(LiveHostsMutex());
  return LiveHosts().empty() ? nullptr : LiveHosts().back();
}

// Reads the link /proc/self/exe; when that fails the result is empty, and FindLibrary then looks
// for the library relative to the current directory.
std::filesystem::path ExecutableFolder() {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : self.parent_path();
}

// The order of each table must follow its routine enum in PluginBindings.h, because RoutineAs
// indexes the bound routines by position. Methods are found by exact declaration text, accessors
// by property name and type.
const RoutineSpec kZStreamRoutines[] = {
    {RoutineSpec::kMethod, "Constructor(f as FolderItem, write as Boolean)", nullptr},
    {RoutineSpec::kMethod,
     "Constructor(write as Boolean, writer as IStreamWriter, reader as IStreamReader)", nullptr},
    {RoutineSpec::kMethod, "Write(data as String)", nullptr},
    {RoutineSpec::kMethod, "Read(count as Integer) as String", nullptr},
    {RoutineSpec::kMethod, "Close()", nullptr},
    {RoutineSpec::kMethod, "Seek(offset as Integer, relative as Boolean)", nullptr},
    {RoutineSpec::kMethod, "LastError() as Integer", nullptr},
    {RoutineSpec::kMethod, "EOF() as Boolean", nullptr},
    {RoutineSpec::kGetter, "ErrorValue", "Integer"},
    {RoutineSpec::kGetter, "Position", "Integer"},
};

const RoutineSpec kZStreamReaderRoutines[] = {
    {RoutineSpec::kMethod, "Constructor(src as FolderItem)", nullptr},
    {RoutineSpec::kMethod, "Constructor(reader as IBinaryStreamReader)", nullptr},
    {RoutineSpec::kMethod, "Constructor(src as FolderItem, buffer as MemoryBlock)", nullptr},
    {RoutineSpec::kMethod, "Constructor(reader as IBinaryStreamReader, buffer as MemoryBlock)",
     nullptr},
    {RoutineSpec::kMethod, "Read(count as Integer) as String", nullptr},
    {RoutineSpec::kMethod, "Close()", nullptr},
    {RoutineSpec::kMethod, "Seek(offset as Integer, relative as Boolean)", nullptr},
    {RoutineSpec::kMethod, "LastError() as Integer", nullptr},
    {RoutineSpec::kMethod, "EOF() as Boolean", nullptr},
    {RoutineSpec::kMethod, "ReadBlock() as Integer", nullptr},
    {RoutineSpec::kMethod, "Bind(writer as IBlockWriter)", nullptr},
    {RoutineSpec::kMethod, "ProcessBoundBlock()", nullptr},
    {RoutineSpec::kGetter, "Position", "Integer"},
    {RoutineSpec::kGetter, "Buffer", "MemoryBlock"},
    {RoutineSpec::kSetter, "Buffer", "MemoryBlock"},
};

const RoutineSpec kZStreamWriterRoutines[] = {
    {RoutineSpec::kMethod, "Constructor(dst as FolderItem)", nullptr},
    {RoutineSpec::kMethod, "Constructor(writer as IBinaryStreamWriter)", nullptr},
    {RoutineSpec::kMethod, "Constructor(dst as FolderItem, buffer as MemoryBlock)", nullptr},
    {RoutineSpec::kMethod, "Constructor(writer as IBinaryStreamWriter, buffer as MemoryBlock)",
     nullptr},
    {RoutineSpec::kMethod, "Write(data as String)", nullptr},
    {RoutineSpec::kMethod, "Close()", nullptr},
    {RoutineSpec::kMethod, "Seek(offset as Integer, relative as Boolean)", nullptr},
    {RoutineSpec::kMethod, "LastError() as Integer", nullptr},
    {RoutineSpec::kMethod, "WriteBlock(count as Integer)", nullptr},
    {RoutineSpec::kGetter, "Position", "Integer"},
    {RoutineSpec::kGetter, "Buffer", "MemoryBlock"},
    {RoutineSpec::kSetter, "Buffer", "MemoryBlock"},
};

const RoutineSpec kZStreamBlockRoutines[] = {
    {RoutineSpec::kMethod,
     "Deflate(data as String, dictionary as String, last as Boolean) as String", nullptr},
    {RoutineSpec::kMethod, "LastError() as Integer", nullptr},
    {RoutineSpec::kGetter, "CRC", "Integer"},
    {RoutineSpec::kMethod, "Inflate(data as String, size as Integer) as String", nullptr},
};

// The element count of a built-in array, taken from its type.
template <typename T, size_t N>
constexpr size_t CountOf(const T (&)[N]) {
  return N;
}

}  // namespace

// Built once on first call; only ZStream is required, so a plug-in lacking the other classes still
// starts and those proxies fail later through RequireBinding.
const std::vector<ClassSpec>& BoundClassSpecs() {
  static const std::vector<ClassSpec> specs = {
      {BoundClass::kZStream, "ZStream", true, kZStreamRoutines, CountOf(kZStreamRoutines)},
      {BoundClass::kZStreamReader, "ZStreamReader", false, kZStreamReaderRoutines,
       CountOf(kZStreamReaderRoutines)},
      {BoundClass::kZStreamWriter, "ZStreamWriter", false, kZStreamWriterRoutines,
       CountOf(kZStreamWriterRoutines)},
      {BoundClass::kZStreamBlock, "ZStreamBlock", false, kZStreamBlockRoutines,
       CountOf(kZStreamBlockRoutines)},
  };
  return specs;
}

const ClassBinding& RequireBinding(const PluginHost& host, BoundClass which, const char* className) {
  // The start error comes first, so a host that failed reports its cause rather than a missing
  // class; bindings made before a failure in BindClasses are never handed out.
  if (!host.Ok()) throw RuntimeException(host.Error());
  const ClassBinding* binding = host.Binding(which);
  if (!binding) {
    throw RuntimeException(std::string("The Corvane plug-in offers no class ") + className +
                           " to this host");
  }
  return *binding;
}

// A class the plug-in registered, checked before it was accepted.
class PluginClass : public HostClass {
 public:
  // Keeps the definition pointer, which points into the plug-in, so the host drops its classes
  // before closing the library.
  PluginClass(const REALclassDefinition* definition, const PluginHost* host)
      : HostClass(definition->name), definition_(definition), host_(host) {}

  const REALclassDefinition* Definition() const { return definition_; }

  // One block holds the head and, at kDataOffset, dataSize zeroed bytes of class data. The head
  // starts with one reference, which the ObjectRef owns before the plug-in's constructor runs, so
  // an exception leaving the call releases the object through Destroy.
  ObjectRef Make() const {
    void* memory = ::operator new(kDataOffset + definition_->dataSize, std::nothrow);
    if (!memory) throw OutOfMemoryException();
    auto* object = new (memory) REALobjectRecord{this, 1};
    std::memset(static_cast<unsigned char*>(memory) + kDataOffset, 0, definition_->dataSize);
    ObjectRef ref = ObjectRef::Adopt(object);
    if (definition_->constructor) definition_->constructor(object);
    return ref;
  }

  // Runs the plug-in's destructor, if any, then frees the block Make allocated with operator new.
  void Destroy(REALobject object) const override {
    if (definition_->destructor) definition_->destructor(object);
    ::operator delete(static_cast<void*>(object));
  }

  // A routine is returned only when the class lists the interface, the host knows that interface
  // with a method of this name, and the class has a method of that name. The first method whose
  // name matches is used, whatever its parameters.
  REALproc InterfaceRoutine(REALobject, std::string_view interfaceName,
                            std::string_view method) const override {
    if (!ListHas(definition_->interfaces, interfaceName)) return nullptr;
    const auto* known = host_->FindInterface(interfaceName);
    if (!known || std::find(known->methods.begin(), known->methods.end(), method) == known->methods.end()) {
      return nullptr;
    }
    for (uint32_t i = 0; i < definition_->methodCount; ++i) {
      const auto& m = definition_->methods[i];
      if (MethodName(m.declaration) == method) return m.function;
    }
    return nullptr;
  }

  // Only the class's own definition gets the record; any other definition gets null.
  void* ClassData(REALobject object, const REALclassDefinition* definition) const override {
    if (definition != definition_) return nullptr;
    return reinterpret_cast<unsigned char*>(object) + kDataOffset;
  }

  // Exact text equality: a declaration with other spacing or parameter names is not found.
  REALproc Method(std::string_view declaration) const {
    for (uint32_t i = 0; i < definition_->methodCount; ++i) {
      if (definition_->methods[i].declaration == declaration) return definition_->methods[i].function;
    }
    return nullptr;
  }

  // Both name and type must match. A property with no setter gives null here, which BindClasses
  // reports as a missing settable property.
  REALproc Accessor(std::string_view name, std::string_view type, bool setter) const {
    for (uint32_t i = 0; i < definition_->propertyCount; ++i) {
      const auto& p = definition_->properties[i];
      if (p.name == name && p.type == type) return setter ? p.setter : p.getter;
    }
    return nullptr;
  }

  // Why the definition can't be used; empty when it can.
  static std::string Problem(const REALclassDefinition* d) {
    // Checks in order and reports only the first problem found.
    if (!d || !d->name || !*d->name) return "a class definition without a name";
    const std::string name = d->name;
    if (d->version < kOldestPluginInterface || d->version > REAL_PLUGIN_INTERFACE_VERSION) {
      return "class " + name + " is written for plug-in interface version " +
             std::to_string(d->version);
    }
    // Any superclass name at all is refused.
    if (d->superName) return "class " + name + " names a superclass, which this host has none of";
    // The cap is 1 << 20, that is 1,048,576 bytes of class data.
    if (d->dataSize > kMaxClassData) return "class " + name + " asks for an oversized object record";
    if (d->methodCount > 0 && !d->methods) return "class " + name + " has no method table";
    for (uint32_t i = 0; i < d->methodCount; ++i) {
      if (!d->methods[i].function || !d->methods[i].declaration) {
        return "class " + name + " has a method without routine or declaration";
      }
    }
    if (d->propertyCount > 0 && !d->properties) return "class " + name + " has no property table";
    for (uint32_t i = 0; i < d->propertyCount; ++i) {
      const auto& p = d->properties[i];
      // A setter is optional; the name, type and getter are not.
      if (!p.name || !p.type || !p.getter) {
        return "class " + name + " has a property without name, type or getter";
      }
    }
    return {};
  }

 private:
  const REALclassDefinition* definition_;
  const PluginHost* host_;
};

// The routines that act on the host that is being loaded or used.
struct HostCallbacks {
  static REALproc Resolve(const char* name);

  // With no live host the call is ignored.
  static void RegisterPluginVersion(int32_t version) {
    if (PluginHost* host = ActiveHost()) host->pluginVersion_ = version;
  }

  static double HostVersion() {
    PluginHost* host = ActiveHost();
    // Gives 0.0 when there is no host or it has no version; Resolve does not hand this routine out
    // in the second case.
    return host && host->options_.version ? *host->options_.version : 0.0;
  }

  // Every refusal goes through Fail, which keeps only the first. bad_alloc is caught here so that
  // no exception passes back through the plug-in's entry point.
  static void RegisterClass(const REALclassDefinition* definition) {
    PluginHost* host = ActiveHost();
    if (!host) return;
    try {
      if (const std::string problem = PluginClass::Problem(definition); !problem.empty()) {
        host->Fail("registered " + problem);
        return;
      }
      // A second class with the same name is refused rather than kept.
      if (host->FindClass(definition->name)) {
        host->Fail(std::string("registered the class ") + definition->name + " twice");
        return;
      }
      // classes_ and registeredClasses_ grow together; only the definition pointer is kept, not a
      // copy.
      host->classes_.push_back(std::make_unique<PluginClass>(definition, host));
      host->registeredClasses_.emplace_back(definition->name);
    } catch (const std::bad_alloc&) {
      host->Fail("could not be registered: out of memory");
    }
  }

  static void RegisterInterface(const REALinterfaceDefinition* definition) {
    PluginHost* host = ActiveHost();
    if (!host) return;
    try {
      if (!definition || !definition->name || (definition->methodCount > 0 && !definition->methods)) {
        host->Fail("registered a malformed interface definition");
        return;
      }
      // The name is recorded even when the host's own definition of it wins below.
      host->registeredInterfaces_.emplace_back(definition->name);
      // An interface this host knows already keeps its own definition.
      if (host->FindInterface(definition->name)) return;
      // Only method names are kept, which is all InterfaceRoutine compares.
      PluginHost::InterfaceInfo info{definition->name, {}};
      for (uint32_t i = 0; i < definition->methodCount; ++i) {
        if (!definition->methods[i].declaration) {
          host->Fail(std::string("registered the interface ") + definition->name +
                     " with a method without declaration");
          return;
        }
        info.methods.push_back(MethodName(definition->methods[i].declaration));
      }
      host->interfaces_.push_back(std::move(info));
    } catch (const std::bad_alloc&) {
      host->Fail("could not be registered: out of memory");
    }
  }
};

REALproc HostCallbacks::Resolve(const char* name) {
  // The newest host's withheld list and version are read under the lock and used after it; a
  // withheld name is refused before any other, the host's own callbacks included.
  if (!name) return nullptr;
  bool hasVersion = false;
  {
    // Held while the host is looked at: on first use a routine is resolved
    // from whichever thread needs it.
    std::lock_guard lock(LiveHostsMutex());
    PluginHost* host = LiveHosts().empty() ? nullptr : LiveHosts().back();
    if (host && host->Withholds(name)) return nullptr;
    hasVersion = host && host->options_.version;
  }
  const std::string_view wanted = name;
  // The plug-in may ask the resolver for itself under this name.
  if (wanted == "ResolverPPC") return reinterpret_cast<REALproc>(&HostCallbacks::Resolve);
  if (wanted == "RegisterPluginVersion") {
    return reinterpret_cast<REALproc>(&HostCallbacks::RegisterPluginVersion);
  }
  if (wanted == "REALHostVersion") {
    return hasVersion ? reinterpret_cast<REALproc>(&HostCallbacks::HostVersion) : nullptr;
  }
  if (wanted == "PluginRegisterClass") return reinterpret_cast<REALproc>(&HostCallbacks::RegisterClass);
  if (wanted == "PluginRegisterInterface") {
    return reinterpret_cast<REALproc>(&HostCallbacks::RegisterInterface);
  }
  // Names that are not host callbacks go to the shared routines; unknown names give null from
  // there.
  return FindRoutine(wanted);
}

}  // namespace pluginhost

using pluginhost::BoundClass;
using pluginhost::ClassBinding;
using pluginhost::HostCallbacks;
using pluginhost::PluginClass;
using pluginhost::RoutineSpec;

// A function-local static: Load runs once, thread-safely, on first call, and the host is kept for
// the life of the process.
std::shared_ptr<PluginHost> PluginHost::Instance() {
  static const std::shared_ptr<PluginHost> host = Load();
  return host;
}

std::shared_ptr<PluginHost> PluginHost::Load() { return Load(Options{}); }

std::shared_ptr<PluginHost> PluginHost::Load(const Options& options) {
  // StartMutex is held through Start, so no other host can become the newest while this one's
  // entry point runs and registers classes.
  std::lock_guard lock(pluginhost::StartMutex());
  std::shared_ptr<PluginHost> host(new PluginHost(options));
  host->Start();
  return host;
}

// Three interfaces are always known; the other three only when the reported version is at least
// 5.0. A plug-in's definition of any of these names is recorded but not used.
PluginHost::PluginHost(Options options) : options_(std::move(options)) {
  interfaces_ = {
      {"IStreamReader", {"Read", "LastError"}},
      {"IBlockReader", {"ReadBlock", "EOF", "LastError"}},
      {"IBlockWriter", {"WriteBlock", "LastError"}},
  };
  if (options_.version && *options_.version >= pluginhost::kHostKnowsStreamInterfaces) {
    interfaces_.push_back({"IStreamWriter", {"Write", "LastError"}});
    interfaces_.push_back({"IBinaryStreamWriter", {"Write", "LastError"}});
    interfaces_.push_back({"IBinaryStreamReader", {"Read", "EOF", "LastError"}});
  }
  // Added to the live list before Start, so the callbacks run by the entry point find this host as
  // the newest.
  std::lock_guard lock(pluginhost::LiveHostsMutex());
  pluginhost::LiveHosts().push_back(this);
}

PluginHost::~PluginHost() {
  {
    // Taken off the live list first, so the resolver and callbacks stop acting on this host before
    // its parts go.
    std::lock_guard lock(pluginhost::LiveHostsMutex());
    auto& hosts = pluginhost::LiveHosts();
    hosts.erase(std::remove(hosts.begin(), hosts.end(), this), hosts.end());
  }
  // The plug-in's class definitions live in the library: forget them first.
  bindings_.clear();
  classes_.clear();
  if (library_) dlclose(library_);
}

std::filesystem::path PluginHost::InstalledPluginFolder(const std::filesystem::path& programFolder) {
  // For example, "/opt/app/bin" with the default "../lib/pellarc" gives "/opt/app/lib/pellarc".
  return (programFolder / PELLARC_PLUGIN_FROM_BINDIR).lexically_normal();
}

bool PluginHost::FindLibrary() {
  std::error_code ec;
  // An Options folder wins over PELLARC_PLUGIN_DIR; an empty variable counts as unset.
  std::filesystem::path folder = options_.pluginDir;
  const char* fromEnvironment = std::getenv("PELLARC_PLUGIN_DIR");
  const bool named = !folder.empty() || (fromEnvironment && *fromEnvironment);
  if (named) {
    if (folder.empty()) folder = fromEnvironment;
    // A folder that was named is the only place looked at: a copy found
    // elsewhere would hide the mistake.
    libraryPath_ = folder / kLibraryName;
    if (std::filesystem::is_regular_file(libraryPath_, ec)) return true;
    Fail(options_.pluginDir.empty() ? "was not found (PELLARC_PLUGIN_DIR names its folder)"
                                    : "was not found");
    return false;
  }
  // Looks beside the program first, which suits a build tree, then in the installed plug-in
  // folder.
  const std::filesystem::path program =
      options_.programFolder.empty() ? pluginhost::ExecutableFolder() : options_.programFolder;
  const std::filesystem::path installed = InstalledPluginFolder(program) / kLibraryName;
  libraryPath_ = program / kLibraryName;
  if (std::filesystem::is_regular_file(libraryPath_, ec)) return true;
  if (std::filesystem::is_regular_file(installed, ec)) {
    libraryPath_ = installed;
    return true;
  }
  Fail("was not found, nor " + installed.string() +
       " (PELLARC_PLUGIN_DIR can name the folder that holds it)");
  return false;
}

void PluginHost::Fail(const std::string& problem) {
  // Only the first problem is kept; it names the library path as it stood then.
  if (error_.empty()) error_ = "Corvane plug-in " + libraryPath_.string() + " " + problem;
}

bool PluginHost::Withholds(std::string_view name) const {
  // Exact match against the names given in Options.
  return std::find(options_.withheldRoutines.begin(), options_.withheldRoutines.end(), name) !=
         options_.withheldRoutines.end();
}

const PluginHost::InterfaceInfo* PluginHost::FindInterface(std::string_view name) const {
  for (const auto& info : interfaces_) {
    if (info.name == name) return &info;
  }
  return nullptr;
}

const PluginClass* PluginHost::FindClass(std::string_view name) const {
  for (const auto& cls : classes_) {
    if (cls->Name() == name) return cls.get();
  }
  return nullptr;
}

void PluginHost::Start() {
  REALPluginMainProc entry = options_.entryPoint;
  // A linked-in entry point skips finding and opening the library; library_ stays null, so the
  // destructor closes nothing.
  if (entry) {
    libraryPath_ = "(linked in)";
  } else {
    if (!FindLibrary()) return;
    // Clears any earlier message, so the dlerror after a failed dlopen belongs to this call.
    dlerror();
    // RTLD_NOW resolves all the library's symbols at load, so a missing one fails here; RTLD_LOCAL
    // keeps its symbols out of later lookups by other libraries.
    library_ = dlopen(libraryPath_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_) {
      const char* why = dlerror();
      Fail(std::string("could not be loaded: ") + (why ? why : "unknown reason"));
      return;
    }
    entry = reinterpret_cast<REALPluginMainProc>(dlsym(library_, REAL_PLUGIN_ENTRY_NAME));
    if (!entry) {
      Fail("has no entry point " REAL_PLUGIN_ENTRY_NAME);
      return;
    }
  }
  // The entry point makes every registration call; any Fail during it stops the start here.
  entry(&HostCallbacks::Resolve);
  if (!Ok()) return;
  // Zero means the plug-in never called RegisterPluginVersion, or called it with 0.
  if (pluginVersion_ == 0) {
    Fail("did not say which plug-in interface version it is written for");
    return;
  }
  if (pluginVersion_ < static_cast<int32_t>(pluginhost::kOldestPluginInterface) ||
      pluginVersion_ > REAL_PLUGIN_INTERFACE_VERSION) {
    Fail("is written for plug-in interface version " + std::to_string(pluginVersion_) +
         "; this host provides version " + std::to_string(REAL_PLUGIN_INTERFACE_VERSION));
    return;
  }
  BindClasses();
}

// A missing required class, or any missing routine of a class found, fails the whole start;
// bindings already made stay in bindings_, but RequireBinding refuses them because Ok() is false.
void PluginHost::BindClasses() {
  for (const auto& spec : pluginhost::BoundClassSpecs()) {
    const PluginClass* cls = FindClass(spec.name);
    if (!cls) {
      if (spec.required) {
        Fail(std::string("did not register the class ") + spec.name);
        return;
      }
      continue;
    }
    auto binding = std::make_unique<ClassBinding>();
    binding->which = spec.which;
    binding->cls = cls;
    // Routines are pushed in table order, so routines[i] holds the enum value i of that class.
    for (size_t i = 0; i < spec.routineCount; ++i) {
      const RoutineSpec& r = spec.routines[i];
      const REALproc routine = r.kind == RoutineSpec::kMethod
                                   ? cls->Method(r.text)
                                   : cls->Accessor(r.text, r.type, r.kind == RoutineSpec::kSetter);
      if (!routine) {
        const std::string what =
            r.kind == RoutineSpec::kMethod
                ? std::string("no method \"") + r.text + "\""
                : std::string("no ") + (r.kind == RoutineSpec::kSetter ? "settable " : "") +
                      "property " + r.text + " as " + r.type;
        Fail(std::string("offers the class ") + spec.name + " with " + what);
        return;
      }
      binding->routines.push_back(routine);
    }
    bindings_.push_back(std::move(binding));
  }
}

REALproc PluginHost::FindMethod(std::string_view className, std::string_view declaration) const {
  const PluginClass* cls = FindClass(className);
  return cls ? cls->Method(declaration) : nullptr;
}

// A linear search; there is at most one binding per entry of BoundClassSpecs.
const ClassBinding* PluginHost::Binding(BoundClass which) const {
  for (const auto& binding : bindings_) {
    if (binding->which == which) return binding.get();
  }
  return nullptr;
}

pluginhost::ObjectRef PluginHost::NewObject(const ClassBinding& binding) const {
  // Each binding's cls is set in BindClasses from a PluginClass found by FindClass.
  return static_cast<const PluginClass*>(binding.cls)->Make();
}
