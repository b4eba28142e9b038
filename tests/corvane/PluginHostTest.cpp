// The host loading the real plug-in: what gets registered for which host
// version, and how start-up fails when something is missing.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <cstdlib>
#include <optional>
#include <string>

#include "GzipTestSupport.h"
#include "platform/Exceptions.h"
#include "platform/plugin/PluginHost.h"
#include "platform/plugin/ZStream.h"
#include "platform/plugin/ZStreamReader.h"
#include "support/TestSupport.h"

namespace {

using gztest::RecordingWriter;
using gztest::ScriptedReader;

// Returns PELLARC_PLUGIN_DIR when it is set and not empty, and the build-time PELLARC_BIN_DIR
// otherwise; every copy of the plug-in these tests make is taken from this folder.
std::filesystem::path PluginFolder() {
  const char* dir = std::getenv("PELLARC_PLUGIN_DIR");
  return dir && *dir ? std::filesystem::path(dir) : std::filesystem::path(PELLARC_BIN_DIR);
}

// A copy of the plug-in in a folder of its own loads as a separate library,
// so that a host that withholds routines can't spoil the shared one.
std::filesystem::path CopyOfPlugin(const testsupport::TempDir& dir) {
  // copy_file with default options fails if the target exists, so each TempDir can take only one
  // copy.
  std::filesystem::copy_file(PluginFolder() / PluginHost::kLibraryName,
                             dir.path() / PluginHost::kLibraryName);
  return dir.path();
}

// Compresses `data` into a RecordingWriter, then feeds all recorded bytes to a reading ZStream;
// the inner scope ends the writing stream before its bytes are read back.
std::string RoundTrip(const std::shared_ptr<PluginHost>& host, const std::string& data) {
  auto writer = std::make_shared<RecordingWriter>();
  {
    ZStream out(host, true, writer, nullptr);
    out.Write(data);
    out.Close();
  }
  ZStream in(host, false, nullptr, std::make_shared<ScriptedReader>(writer->All()));
  // One Read of up to 1 MiB is enough for the short strings these tests send.
  return in.Read(1 << 20);
}

// `name` becomes the test name; an empty `version` is what the NoVersionQuery case passes as
// Options::version.
struct RegistrationCase {
  const char* name;
  std::optional<double> version;
  std::vector<std::string> classes;
  std::vector<std::string> interfaces;
};

const std::vector<std::string> kBlockClasses = {"ZStream", "ZStreamReader", "ZStreamWriter"};
const std::vector<std::string> kAllClasses = {"ZStream", "ZStreamReader", "ZStreamWriter",
                                              "ZStreamBlock"};
const std::vector<std::string> kStreamInterfaces = {"IStreamWriter", "IBinaryStreamWriter",
                                                    "IBinaryStreamReader"};

class RegistrationTest : public testing::TestWithParam<RegistrationCase> {};

// Loads a fresh host for the case's version and checks the plug-in version, the classes and
// interfaces registered in order, and that a stream still works.
TEST_P(RegistrationTest, RegistersWhatTheHostVersionCalls) {
  const RegistrationCase& c = GetParam();
  PluginHost::Options options;
  options.version = c.version;
  auto host = PluginHost::Load(options);
  ASSERT_TRUE(host->Ok()) << host->Error();
  EXPECT_EQ(host->PluginVersion(), 6);
  EXPECT_EQ(host->RegisteredClasses(), c.classes);
  EXPECT_EQ(host->RegisteredInterfaces(), c.interfaces);
  // Whatever was registered works: the stream interfaces a pre-5.0 host
  // learns from the plug-in are enough to bind the program's objects.
  EXPECT_EQ(RoundTrip(host, "registered and working"), "registered and working");
  // Only the cases that register ZStream alone reach this check (5.4, 5.0, 4.9 and no version);
  // for them building a ZStreamReader must throw.
  if (c.classes.size() == 1) {
    EXPECT_THROW(ZStreamReader(host, std::make_shared<ScriptedReader>("")), RuntimeException);
  }
}

// 6.0 and 5.6 get all four classes, 5.5 loses ZStreamBlock, 5.4 and below keep ZStream alone, and
// only 4.9 and the case without a version also get the three stream interfaces.
INSTANTIATE_TEST_SUITE_P(
    HostVersions, RegistrationTest,
    testing::Values(RegistrationCase{"V6", 6.0, kAllClasses, {}},
                    RegistrationCase{"V5_6", 5.6, kAllClasses, {}},
                    RegistrationCase{"V5_5", 5.5, kBlockClasses, {}},
                    RegistrationCase{"V5_4", 5.4, {"ZStream"}, {}},
                    RegistrationCase{"V5_0", 5.0, {"ZStream"}, {}},
                    RegistrationCase{"V4_9", 4.9, {"ZStream"}, kStreamInterfaces},
                    RegistrationCase{"NoVersionQuery", std::nullopt, {"ZStream"}, kStreamInterfaces}),
    [](const testing::TestParamInfo<RegistrationCase>& param) { return std::string(param.param.name); });

TEST(PluginHostTest, ProcessWideHostLoadsFromThePluginFolder) {
  // Instance hands back the same host on every call, so the second call must compare equal.
  auto host = PluginHost::Instance();
  ASSERT_TRUE(host->Ok()) << host->Error();
  EXPECT_EQ(host, PluginHost::Instance());
  EXPECT_EQ(host->LibraryPath().filename(), "libcorvane.so");
  // FindMethod matches the whole declaration: the same method without its return type is not
  // found.
  EXPECT_NE(host->FindMethod("ZStream", "Read(count as Integer) as String"), nullptr);
  EXPECT_EQ(host->FindMethod("ZStream", "Read(count as Integer)"), nullptr);
  EXPECT_EQ(host->FindMethod("NoSuchClass", "Close()"), nullptr);
}

// ---- Where the library is looked for ---------------------------------------

// Unsets PELLARC_PLUGIN_DIR for the scope, so that the host looks where a
// program started from a desktop would.
class WithoutPluginDirVariable {
 public:
  // Saves the variable only if it is set, so the destructor restores it then and otherwise leaves
  // it unset.
  WithoutPluginDirVariable() {
    if (const char* dir = std::getenv("PELLARC_PLUGIN_DIR")) saved_ = dir;
    unsetenv("PELLARC_PLUGIN_DIR");
  }
  ~WithoutPluginDirVariable() {
    if (saved_) setenv("PELLARC_PLUGIN_DIR", saved_->c_str(), 1);
  }

 private:
  std::optional<std::string> saved_;
};

// One install layout: which copies exist and which of them, if any, must be loaded.
struct LayoutCase {
  const char* name;
  bool besideProgram;    // a copy in the program's own folder (a build tree)
  bool installedFolder;  // a copy in the installed plug-in folder
  bool loadsBeside;      // which one loads; neither: start-up fails
  bool loadsInstalled;
};

class PluginLayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(PluginLayoutTest, ProgramFindsThePluginFromItsOwnFolder) {
  const LayoutCase& c = GetParam();
  // The variable would otherwise override both folders under test.
  WithoutPluginDirVariable noVariable;
  testsupport::TempDir root;
  const auto bin = root / "bin";
  std::filesystem::create_directories(bin);
  // The installed folder is derived from the program folder, so the test builds both under one
  // temporary root.
  const auto installed = PluginHost::InstalledPluginFolder(bin);
  // Whatever the install layout, it stays inside the installation's root.
  ASSERT_EQ(installed.string().rfind(root.path().string(), 0), 0u) << installed;
  std::filesystem::create_directories(installed);
  if (c.besideProgram) {
    std::filesystem::copy_file(PluginFolder() / PluginHost::kLibraryName,
                               bin / PluginHost::kLibraryName);
  }
  if (c.installedFolder) {
    std::filesystem::copy_file(PluginFolder() / PluginHost::kLibraryName,
                               installed / PluginHost::kLibraryName);
  }

  PluginHost::Options options;
  options.programFolder = bin;
  // Only the program folder is given; the host itself must pick between the copy beside it and the
  // installed one.
  auto host = PluginHost::Load(options);
  if (c.loadsBeside || c.loadsInstalled) {
    ASSERT_TRUE(host->Ok()) << host->Error();
    EXPECT_EQ(host->LibraryPath(),
              (c.loadsBeside ? bin : installed) / PluginHost::kLibraryName);
    EXPECT_EQ(RoundTrip(host, "found it"), "found it");
  } else {
    EXPECT_FALSE(host->Ok());
    // The message names both places, so that a broken installation says
    // where the library should have been.
    EXPECT_NE(host->Error().find((bin / "libcorvane.so").string()), std::string::npos)
        << host->Error();
    EXPECT_NE(host->Error().find((installed / "libcorvane.so").string()), std::string::npos)
        << host->Error();
  }
}

// With both copies present the one beside the program loads; with neither, Load fails and names
// both paths.
INSTANTIATE_TEST_SUITE_P(
    Layouts, PluginLayoutTest,
    testing::Values(LayoutCase{"BuildTree", true, false, true, false},
                    LayoutCase{"Installed", false, true, false, true},
                    LayoutCase{"BothPreferTheProgramFolder", true, true, true, false},
                    LayoutCase{"Neither", false, false, false, false}),
    [](const testing::TestParamInfo<LayoutCase>& param) { return std::string(param.param.name); });

TEST(PluginHostTest, NamedFolderIsTheOnlyPlaceLookedAt) {
  // A copy beside the program must not hide a PELLARC_PLUGIN_DIR that names
  // the wrong folder.
  testsupport::TempDir bin;
  testsupport::TempDir empty;
  std::filesystem::copy_file(PluginFolder() / PluginHost::kLibraryName,
                             bin / PluginHost::kLibraryName);
  PluginHost::Options options;
  options.programFolder = bin.path();
  options.pluginDir = empty.path();
  // pluginDir names an empty folder while `bin` holds a good copy; loading must still fail, with
  // the empty folder's path in the message.
  auto host = PluginHost::Load(options);
  EXPECT_FALSE(host->Ok());
  EXPECT_NE(host->Error().find((empty / "libcorvane.so").string()), std::string::npos)
      << host->Error();
}

// ---- Start-up failures -----------------------------------------------------

std::filesystem::path ZlibLibrary() {
  // dladdr on a zlib function gives the file of the shared library that supplies zlib to this
  // process; an empty path means the lookup failed.
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&zlibVersion), &info) || !info.dli_fname) return {};
  return info.dli_fname;
}

// Three bad folders under the plug-in's name: none at all, a real shared library without the entry
// point, and a text file.
TEST(PluginHostTest, StartUpFailuresNameWhatIsMissing) {
  testsupport::TempDir empty;
  testsupport::TempDir notAPlugin;
  testsupport::TempDir garbage;
  const auto zlib = ZlibLibrary();
  ASSERT_FALSE(zlib.empty());
  std::filesystem::copy_file(zlib, notAPlugin / PluginHost::kLibraryName);
  testsupport::WriteFile(garbage / PluginHost::kLibraryName, "not a shared object");

  struct Case {
    const char* name;
    std::filesystem::path folder;
    const char* expected;
  } cases[] = {
      {"no library", empty.path(), "was not found"},
      {"no entry point", notAPlugin.path(), "has no entry point REALPluginMain"},
      {"not a library", garbage.path(), "could not be loaded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PluginHost::Options options;
    options.pluginDir = c.folder;
    auto host = PluginHost::Load(options);
    EXPECT_FALSE(host->Ok());
    EXPECT_NE(host->Error().find(c.expected), std::string::npos) << host->Error();
    // Each message carries the full path looked at, besides the phrase for its kind of failure.
    EXPECT_NE(host->Error().find((c.folder / "libcorvane.so").string()), std::string::npos)
        << host->Error();
    // No stream can be made through a host that did not start.
    try {
      // Building a stream on a failed host must throw, with the host's error as the exception
      // message.
      ZStream stream(host, true, std::make_shared<RecordingWriter>(), nullptr);
      ADD_FAILURE() << "a stream was made through a failed host";
    } catch (const RuntimeException& e) {
      EXPECT_EQ(std::string(e.what()), host->Error());
    }
  }
}

TEST(PluginHostTest, HostWithoutClassRegistrationFailsToStart) {
  testsupport::TempDir dir;
  PluginHost::Options options;
  options.pluginDir = CopyOfPlugin(dir);
  // Withholding PluginRegisterClass leaves the plug-in unable to register ZStream, so Load reports
  // that class.
  options.withheldRoutines = {"PluginRegisterClass"};
  auto host = PluginHost::Load(options);
  EXPECT_FALSE(host->Ok());
  EXPECT_NE(host->Error().find("did not register the class ZStream"), std::string::npos)
      << host->Error();
}

// Without the interface lookup no object can be bound: the stream fails to
// open (LastError 1) instead of calling a routine it does not have.
TEST(PluginHostTest, ObjectsThatCantBeBoundLeaveTheStreamUnopened) {
  testsupport::TempDir dir;
  PluginHost::Options options;
  options.pluginDir = CopyOfPlugin(dir);
  // The host starts, but the plug-in cannot look up interfaces to bind objects.
  options.withheldRoutines = {"GetInterfaceRoutine"};
  auto host = PluginHost::Load(options);
  ASSERT_TRUE(host->Ok()) << host->Error();

  auto writer = std::make_shared<RecordingWriter>();
  ZStream out(host, true, writer, nullptr);
  // The writing stream is unopened from the start; Write and Close leave the error at 1 and send
  // nothing to the writer.
  EXPECT_EQ(out.LastError(), 1);
  out.Write("data");
  out.Close();
  EXPECT_EQ(out.LastError(), 1);
  EXPECT_TRUE(writer->pieces.empty());

  // The reading stream likewise: error 1, empty reads, no end of file and a position that never
  // moves.
  ZStream in(host, false, nullptr, std::make_shared<ScriptedReader>("whatever"));
  EXPECT_EQ(in.ErrorValue(), 1);
  EXPECT_EQ(in.Read(10), "");
  EXPECT_FALSE(in.Eof());
  EXPECT_EQ(in.Position(), 0);
}

// ---- The host checks what a plug-in registers ------------------------------

void Nothing(REALobject) {}

// A single method, Close(), bound to a routine that does nothing, so the class lacks the
// constructor the host requires.
const REALmethodDefinition kIncompleteMethods[] = {
    {reinterpret_cast<REALproc>(&Nothing), "Close()"},
};
// Both definitions differ only in the first field, the interface version the class declares, as
// the expected messages show: 6 fits the host, 99 is refused.
const REALclassDefinition kIncompleteZStream = {6, "ZStream", nullptr, 0, nullptr, nullptr,
                                                nullptr, 0, kIncompleteMethods, 1, nullptr};
const REALclassDefinition kFutureZStream = {99, "ZStream", nullptr, 0, nullptr, nullptr,
                                            nullptr, 0, kIncompleteMethods, 1, nullptr};

// Stands in for REALPluginMain: takes the resolver registered as "ResolverPPC", declares `Version`
// first and then registers `Definition`; Version 0 is the case where no version is declared.
template <const REALclassDefinition* Definition, int32_t Version>
void FakePluginMain(REALresolver resolver) {
  auto resolve = reinterpret_cast<REALresolver>(resolver("ResolverPPC"));
  reinterpret_cast<REALRegisterPluginVersionProc>(resolve("RegisterPluginVersion"))(Version);
  reinterpret_cast<REALRegisterClassProc>(resolve("PluginRegisterClass"))(Definition);
}

TEST(PluginHostTest, PluginsThatDontFitAreRefused) {
  struct Case {
    const char* name;
    REALPluginMainProc entry;
    const char* expected;
  } cases[] = {
      {"method missing", &FakePluginMain<&kIncompleteZStream, 6>,
       "offers the class ZStream with no method \"Constructor(f as FolderItem, write as Boolean)\""},
      {"class too new", &FakePluginMain<&kFutureZStream, 6>,
       "class ZStream is written for plug-in interface version 99"},
      {"plug-in too new", &FakePluginMain<&kIncompleteZStream, 7>,
       "is written for plug-in interface version 7"},
      {"no version declared", &FakePluginMain<&kIncompleteZStream, 0>,
       "did not say which plug-in interface version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PluginHost::Options options;
    // The host calls this entry function in place of the library's, so each case controls exactly
    // what is registered.
    options.entryPoint = c.entry;
    auto host = PluginHost::Load(options);
    EXPECT_FALSE(host->Ok());
    EXPECT_NE(host->Error().find(c.expected), std::string::npos) << host->Error();
  }
}

}  // namespace
