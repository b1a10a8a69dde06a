// In-process servers: class ids as registry text, registration through the
// registration tool's stand-in with its options and exit codes, creation by
// class id and unloading.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/com_library.h"
#include "platform/com/guid_text.h"
#include "platform/com/register_server.h"
#include "platform/com/server_registry.h"
#include "platform/core/machine_root.h"
#include "platform/core/platform_library.h"
#include "platform/registry/registry.h"
#include "tests/platform/com/test_server.h"
#include "tests/support/deliverable_library.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/message_box_recorder.h"

// posix_spawn is given the environment explicitly, so the spawned tool inherits this process's
// environment through environ.
extern char** environ;

namespace {

using namespace platform::com;
namespace fs = std::filesystem;

TEST(GuidText, ReadsOnlyOneBracedGuid) {
  constexpr common::guid id = com_test::test_class_id;
  // Formats the id in braces with upper-case hex.
  EXPECT_EQ(guid_to_registry_text(id), "{5E0C7B1A-93D2-4F6E-A1B4-0C2D3E4F5A6B}");
  struct row {
    const char* text;
    bool valid;
  };
  // Both upper- and lower-case hex are accepted. Text is rejected if a brace is missing, anything
  // trails the closing brace, a separator is wrong or misplaced, a digit is not hex, or the text
  // is empty.
  const row rows[] = {
      {"{5E0C7B1A-93D2-4F6E-A1B4-0C2D3E4F5A6B}", true},
      {"{5e0c7b1a-93d2-4f6e-a1b4-0c2d3e4f5a6b}", true},
      {"5E0C7B1A-93D2-4F6E-A1B4-0C2D3E4F5A6B", false},
      {"{5E0C7B1A-93D2-4F6E-A1B4-0C2D3E4F5A6B", false},
      {"{5E0C7B1A-93D2-4F6E-A1B4-0C2D3E4F5A6B}x", false},
      {"{5E0C7B1A-93D2-4F6E-A1B4_0C2D3E4F5A6B}", false},
      {"{5E0C7B1A-93D2-4F6E-A1B4-0C2D3E4F5A6G}", false},
      {"{5E0C7B1A93D2-4F6E-A1B4-0C2D3E4F5A6B0}", false},
      {"", false},
  };
  for (const row& r : rows) {
    const auto parsed = guid_from_registry_text(r.text);
    EXPECT_EQ(parsed.has_value(), r.valid) << r.text;
    if (parsed) {
      // Every accepted spelling parses to the same id, so the case of the hex digits is ignored.
      EXPECT_TRUE(*parsed == id) << r.text;
    }
  }
}

class ComServers : public yelt::test::MachineTest {
 protected:
  // Runs the tool's logic in this process and returns its exit code, without starting a separate
  // program.
  int tool(std::vector<std::string> arguments) { return run_register_server(arguments); }
  // Returns the markers "<no key>" and "<no value>" so that a missing key, a missing value and a
  // real string can be told apart. A null value name reads the value where registration stored the
  // class name.
  std::string registered_string(const std::string& key, const char* value) {
    platform::scoped_reg_key opened;
    if (platform::reg_open_key(platform::hkey_classes_root, key.c_str(), platform::registry::key_read, opened.out()) != 0) return "<no key>";
    std::string text;
    if (platform::reg_query_string(opened.get(), value, text) != 0) return "<no value>";
    return text;
  }
  // Paths, set at build time, to the three builds of the test server: the working one, the one
  // whose registration fails, and the one with no entry point.
  const std::string server = YELT_TEST_SERVER;
  const std::string failing_server = YELT_TEST_SERVER_FAILING;
  const std::string empty_server = YELT_TEST_SERVER_EMPTY_FILE;
};

TEST_F(ComServers, RegistrationWritesTheClassKeyAndCreationLoadsTheServerOnce) {
  // /s keeps the tool silent, so no message box is shown.
  ASSERT_EQ(tool({"/s", server}), register_exit_ok);
  const std::string key = class_key_path(com_test::test_class_id);
  EXPECT_EQ(registered_string(key, nullptr), "Test Server");
  EXPECT_EQ(registered_string(key + "\\InprocServer32", nullptr), server);
  EXPECT_EQ(registered_string(key + "\\InprocServer32", "ThreadingModel"), "Apartment");

  void* first = nullptr;
  void* second = nullptr;
  ASSERT_EQ(co_create_instance(com_test::test_class_id, nullptr, com_test::test_interface_id, &first), S_OK);
  // A second creation that asks only for the unknown interface still succeeds, and the server
  // stays loaded once.
  ASSERT_EQ(co_create_instance(com_test::test_class_id, nullptr, IID_IUnknown, &second), S_OK);
  EXPECT_EQ(static_cast<com_test::ITestObject*>(first)->answer(), com_test::test_answer);
  EXPECT_EQ(loaded_server_count(), 1u);

  void* other = nullptr;
  // The created object does not offer the class factory interface and clears the out pointer when
  // it refuses.
  EXPECT_EQ(static_cast<IUnknown*>(second)->QueryInterface(IID_IClassFactory, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);

  // Unloading waits for the last object.
  static_cast<IUnknown*>(second)->Release();
  co_free_unused_libraries();
  // The first object is still alive, so the server reports it cannot unload and stays loaded.
  EXPECT_EQ(loaded_server_count(), 1u);
  static_cast<IUnknown*>(first)->Release();
  co_free_unused_libraries();
  EXPECT_EQ(loaded_server_count(), 0u);

  // Unregistering removes the class key, so a later creation reports the class as not registered.
  ASSERT_EQ(tool({"/u", "/s", server}), register_exit_ok);
  EXPECT_EQ(registered_string(key, nullptr), "<no key>");
  void* gone = nullptr;
  EXPECT_EQ(co_create_instance(com_test::test_class_id, nullptr, IID_IUnknown, &gone), REGDB_E_CLASSNOTREG);
}

TEST_F(ComServers, LockedServerStaysLoaded) {
  ASSERT_EQ(tool({"/s", server}), register_exit_ok);
  void* object = nullptr;
  // Gets the class factory itself, without creating any object.
  ASSERT_EQ(co_get_class_object(com_test::test_class_id, IID_IClassFactory, &object), S_OK);
  auto* factory = static_cast<IClassFactory*>(object);
  // The lock keeps the server loaded after its factory is released and no objects exist.
  EXPECT_EQ(factory->LockServer(1), S_OK);
  factory->Release();
  co_free_unused_libraries();
  EXPECT_EQ(loaded_server_count(), 1u);

  ASSERT_EQ(co_get_class_object(com_test::test_class_id, IID_IClassFactory, &object), S_OK);
  factory = static_cast<IClassFactory*>(object);
  EXPECT_EQ(factory->LockServer(0), S_OK);
  void* refused = nullptr;
  // Passing the factory as the outer object asks for aggregation, which the server's create
  // refuses without making an object. Once unlocked and released, nothing keeps the server loaded.
  EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(factory), IID_IUnknown, &refused),
            CLASS_E_NOAGGREGATION);
  factory->Release();
  co_free_unused_libraries();
  EXPECT_EQ(loaded_server_count(), 0u);
}

TEST_F(ComServers, CreationFailsForAMissingServerFile) {
  // Registers directly, without the tool, pointing at a file that does not exist under the machine
  // root; 0 means success.
  ASSERT_EQ(register_inproc_server(com_test::test_class_id, "Gone", (machine_.root() / "gone.so").string(),
                                   "Apartment"),
            0u);
  void* object = nullptr;
  EXPECT_EQ(co_create_instance(com_test::test_class_id, nullptr, IID_IUnknown, &object), CO_E_DLLNOTFOUND);
  // Registering the same class again replaces its server path. The empty build loads, but it has
  // no class-object entry, so creation reports an error in the library rather than a missing file.
  ASSERT_EQ(register_inproc_server(com_test::test_class_id, "Empty", empty_server, "Apartment"), 0u);
  EXPECT_EQ(co_create_instance(com_test::test_class_id, nullptr, IID_IUnknown, &object), CO_E_ERRORINDLL);
  EXPECT_EQ(object, nullptr);
  // Neither failed load leaves a server loaded.
  EXPECT_EQ(loaded_server_count(), 0u);
}

TEST_F(ComServers, UnregisteringAClassThatIsGoneSucceeds) {
  // Unregistering a class that is not registered still returns 0.
  EXPECT_EQ(unregister_inproc_server(com_test::test_class_id), 0u);
  // The options are read in either order.
  EXPECT_EQ(tool({"/s", "/u", server}), register_exit_ok);
}

TEST_F(ComServers, ToolAnswersItsExitCodesAndShowsBoxesOnlyWhenNotSilent) {
  struct row {
    std::vector<std::string> arguments;
    int code;
    std::size_t boxes;
    platform::user::box_icon icon;
  };
  using platform::user::box_icon;
  const std::string missing = (machine_.root() / "missing.so").string();
  // Usage errors show a warning box even with /s. Other failures show an error box, and success
  // shows an information box, only without /s; the upper-case /S counts as silent too.
  const row rows[] = {
      {{}, register_exit_usage, 1, box_icon::warning},
      {{"/s", "/x", server}, register_exit_usage, 1, box_icon::warning},
      {{"/s", server, server}, register_exit_usage, 1, box_icon::warning},
      {{"/s", missing}, register_exit_load_failed, 0, box_icon::none},
      {{missing}, register_exit_load_failed, 1, box_icon::error},
      {{"/s", empty_server}, register_exit_entry_missing, 0, box_icon::none},
      {{"/u", empty_server}, register_exit_entry_missing, 1, box_icon::error},
      {{"/s", failing_server}, register_exit_call_failed, 0, box_icon::none},
      {{"/u", failing_server}, register_exit_call_failed, 1, box_icon::error},
      {{"/S", server}, register_exit_ok, 0, box_icon::none},
      {{server}, register_exit_ok, 1, box_icon::information},
      {{"/U", server}, register_exit_ok, 1, box_icon::information},
  };
  for (const row& r : rows) {
    // A fresh recorder for each row keeps boxes from earlier rows out of the count.
    yelt::test::MessageBoxRecorder recorder;
    std::string shown;
    for (const auto& a : r.arguments) shown += a + " ";
    EXPECT_EQ(tool(r.arguments), r.code) << shown;
    const auto boxes = recorder.boxes();
    ASSERT_EQ(boxes.size(), r.boxes) << shown;
    if (!boxes.empty()) {
      EXPECT_EQ(boxes[0].icon, r.icon) << shown;
      // Every shown box carries the tool's caption.
      EXPECT_EQ(boxes[0].caption, "RegSvr32");
    }
  }
}

TEST_F(ComServers, PlainNamesAreSystemFolderFilesUnderTheirLinuxNames) {
  // A bare name with the .dll suffix maps to the system folder with a .so suffix. A path keeps its
  // folder and changes only the suffix, and a .so name is kept as it is.
  EXPECT_EQ(server_file_of("ylm9p3aso.dll"), platform::system_folder() / "ylm9p3aso.so");
  EXPECT_EQ(server_file_of("/opt/x/ylm9p3aso.dll"), fs::path("/opt/x/ylm9p3aso.so"));
  EXPECT_EQ(server_file_of("/opt/x/plain.so"), fs::path("/opt/x/plain.so"));
}

// The installed program, as an installer starts it.
TEST_F(ComServers, InstalledToolRegistersASystemFolderServer) {
  const fs::path system = platform::system_folder();
  // Puts the platform libraries the installed tool needs into the system folder; 0 means success.
  ASSERT_EQ(platform::place_system_libraries(system), 0);
  yelt::test::copy_library(YELT_REGISTER_TOOL, system);
  const fs::path installed = yelt::test::copy_library(server, system);
  auto run = [&](std::vector<std::string> words) {
    // posix_spawn uses argv[0] as the program path, so the tool's full path goes first.
    words.insert(words.begin(), (system / "regsvr32").string());
    std::vector<char*> argv;
    // argv needs non-const char pointers, which std::string::data gives in C++17.
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A run that did not exit normally gives -1, which no WEXITSTATUS value (0 to 255) can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // The bare file name is found in the system folder, and the full installed path is what gets
  // registered.
  EXPECT_EQ(run({"/s", installed.filename().string()}), register_exit_ok);
  EXPECT_EQ(inproc_server_path(com_test::test_class_id), installed.string());
  EXPECT_EQ(run({"/s", "absent.dll"}), register_exit_load_failed);
  EXPECT_EQ(run({"/u", "/s", installed.filename().string()}), register_exit_ok);
  EXPECT_FALSE(inproc_server_path(com_test::test_class_id).has_value());
}

}  // namespace
