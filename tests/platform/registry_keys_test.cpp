/*
 * Exercises the user-mode key calls: how key names are matched and kept, and which names are
 * refused. It also checks how deleting keys and trees treats subkeys and hive roots, what handles
 * of deleted keys answer, and in what order subkeys and values are enumerated. Two helpers serve
 * the tests: subkeys_of lists names through reg_enum_key, and exists probes a path with a
 * read-only open. One test walks the fixture's machine_.root() directory to show that the key
 * names it creates do not become file names.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace platform;
using namespace platform::registry;

// Walks indexes from 0 until error_no_more_items. Any other error fails the test and breaks out,
// since that index would otherwise be retried forever. length goes in as the 300-byte buffer size
// and comes back as the name's character count, so the string takes exactly that many chars. The
// buffer fits the longest accepted name of 255.
std::vector<std::string> subkeys_of(reg_key key) {
  std::vector<std::string> names;
  char name[300];
  for (std::uint32_t i = 0;; ++i) {
    std::uint32_t length = sizeof name;
    const auto code = reg_enum_key(key, i, name, &length);
    if (code == error_no_more_items) break;
    EXPECT_EQ(code, error_success);
    if (code != error_success) break;
    names.emplace_back(name, length);
  }
  return names;
}

// An open that fails for any reason counts as absent.
bool exists(reg_key parent, const char* path) {
  scoped_reg_key key;
  return reg_open_key(parent, path, key_read, key.out()) == error_success;
}

using RegistryKeys = yelt::test::MachineTest;

// Opening with differently cased path components reports reg_opened_existing_key. The value is
// then found by another case, and setting buffer_size replaces its data while key and value keep
// the spelling of their first creation.
TEST_F(RegistryKeys, NamesIgnoreCaseAndKeepTheSpellingOfTheFirstCreation) {
  scoped_reg_key key;
  std::uint32_t disposition = 0;
  ASSERT_EQ(reg_create_key(hkey_local_machine, "SOFTWARE\\ASIO\\YELT M9v P3.4e ASIO", key_all_access, key.out(),
                           &disposition),
            error_success);
  EXPECT_EQ(disposition, reg_created_new_key);
  ASSERT_EQ(reg_set_dword(key.get(), "Buffer_Size", 50), error_success);

  scoped_reg_key again;
  ASSERT_EQ(reg_create_key(hkey_local_machine, "software\\asio\\yelt m9V p3.4E asio", key_all_access, again.out(),
                           &disposition),
            error_success);
  EXPECT_EQ(disposition, reg_opened_existing_key);
  std::uint32_t value = 0;
  EXPECT_EQ(reg_query_dword(again.get(), "BUFFER_SIZE", value), error_success);
  EXPECT_EQ(value, 50u);
  ASSERT_EQ(reg_set_dword(again.get(), "buffer_size", 60), error_success);

  scoped_reg_key asio;
  ASSERT_EQ(reg_open_key(hkey_local_machine, "Software\\Asio", key_read, asio.out()), error_success);
  EXPECT_EQ(subkeys_of(asio.get()), std::vector<std::string>{"YELT M9v P3.4e ASIO"});
  char name[64];
  // size is 4 to take the dword. The test expects data[0] to be 60, the low byte of the
  // overwritten value.
  std::uint32_t length = sizeof name, type = 0, size = 4;
  std::uint8_t data[4];
  ASSERT_EQ(reg_enum_value(key.get(), 0, name, &length, &type, data, &size), error_success);
  EXPECT_EQ(std::string(name), "Buffer_Size");
  EXPECT_EQ(data[0], 60);
}

TEST_F(RegistryKeys, EscapesAndMalformedNamesAreRefused) {
  scoped_reg_key base;
  ASSERT_EQ(reg_create_key(hkey_local_machine, "SOFTWARE\\base", key_all_access, base.out()), error_success);
  const std::string too_long(256, 'k');
  // Each refused name has an empty, . or .. component, a leading backslash, a control character,
  // or 256 characters. Create, open and delete_tree all answer error_invalid_parameter, and none
  // leaves a subkey behind.
  const char* const refused[] = {
      "..", ".", "a\\..\\b", "..\\SYSTEM", "a\\.\\b", "a\\\\b", "\\a", "\\", "a\\b\x01", "tab\tname", too_long.c_str(),
  };
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    scoped_reg_key key;
    EXPECT_EQ(reg_create_key(base.get(), name, key_all_access, key.out()), error_invalid_parameter);
    EXPECT_EQ(reg_open_key(base.get(), name, key_read, key.out()), error_invalid_parameter);
    EXPECT_EQ(reg_delete_tree(base.get(), name), error_invalid_parameter);
  }
  EXPECT_TRUE(subkeys_of(base.get()).empty());

  // Names are opaque text: characters that mean something to a file system
  // are plain characters, and no file is named after a key.
  const std::string longest(255, 'k');
  const char* const accepted[] = {"a/../../b", "*?<>|:\"", "...", "trailing\\", longest.c_str()};
  for (const char* name : accepted) {
    SCOPED_TRACE(name);
    scoped_reg_key key;
    EXPECT_EQ(reg_create_key(base.get(), name, key_all_access, key.out()), error_success);
  }
  EXPECT_TRUE(exists(base.get(), "trailing"));
  // No path below the machine root contains *?, and a/../../b made nothing beside the root, so
  // these names were not turned into file paths.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(machine_.root()))
    EXPECT_EQ(entry.path().string().find("*?"), std::string::npos) << entry.path();
  EXPECT_FALSE(std::filesystem::exists(machine_.root().parent_path() / "b"));
}

TEST_F(RegistryKeys, DeleteKeyRefusesSubkeysWhileDeleteTreeRemovesEverything) {
  scoped_reg_key key;
  ASSERT_EQ(reg_create_key(hkey_local_machine, "SOFTWARE\\Yelt\\AudioCPLM9vP34e\\deep\\deeper", key_all_access,
                           key.out()),
            error_success);
  ASSERT_EQ(reg_set_dword(key.get(), "x", 1), error_success);
  ASSERT_EQ(reg_create_key(hkey_local_machine, "SOFTWARE\\Yelt\\Other", key_all_access, key.out()), error_success);

  // A key with subkeys refuses reg_delete_key with error_access_denied and keeps its whole tree;
  // the leaf deeper can go, matched through DEEP without regard to case.
  EXPECT_EQ(reg_delete_key(hkey_local_machine, "SOFTWARE\\Yelt\\AudioCPLM9vP34e"), error_access_denied);
  EXPECT_TRUE(exists(hkey_local_machine, "SOFTWARE\\Yelt\\AudioCPLM9vP34e\\deep\\deeper"));
  EXPECT_EQ(reg_delete_key(hkey_local_machine, "SOFTWARE\\Yelt\\AudioCPLM9vP34e\\DEEP\\deeper"), error_success);
  EXPECT_FALSE(exists(hkey_local_machine, "SOFTWARE\\Yelt\\AudioCPLM9vP34e\\deep\\deeper"));

  // reg_delete_tree removes the key with every level and value below it but leaves the sibling
  // Other. Once the key is gone, both delete calls report error_file_not_found.
  EXPECT_EQ(reg_delete_tree(hkey_local_machine, "software\\yelt\\audiocplm9vp34e"), error_success);
  EXPECT_FALSE(exists(hkey_local_machine, "SOFTWARE\\Yelt\\AudioCPLM9vP34e"));
  EXPECT_TRUE(exists(hkey_local_machine, "SOFTWARE\\Yelt\\Other"));
  EXPECT_EQ(reg_delete_tree(hkey_local_machine, "SOFTWARE\\Yelt\\AudioCPLM9vP34e"), error_file_not_found);
  EXPECT_EQ(reg_delete_key(hkey_local_machine, "SOFTWARE\\Yelt\\AudioCPLM9vP34e"), error_file_not_found);

  // Without a subkey, the tree below the key and its values go; the key stays.
  scoped_reg_key yelt;
  ASSERT_EQ(reg_open_key(hkey_local_machine, "SOFTWARE\\Yelt", key_all_access, yelt.out()), error_success);
  ASSERT_EQ(reg_set_dword(yelt.get(), "v", 1), error_success);
  // A null subkey clears the key's subkeys and values while the key itself remains.
  EXPECT_EQ(reg_delete_tree(yelt.get(), nullptr), error_success);
  EXPECT_TRUE(exists(hkey_local_machine, "SOFTWARE\\Yelt"));
  EXPECT_TRUE(subkeys_of(yelt.get()).empty());
  std::uint32_t value = 0;
  EXPECT_EQ(reg_query_dword(yelt.get(), "v", value), error_file_not_found);

  // The hives themselves are never deleted.
  EXPECT_EQ(reg_delete_tree(hkey_local_machine, nullptr), error_access_denied);
  EXPECT_EQ(reg_delete_key(hkey_local_machine, nullptr), error_access_denied);
  EXPECT_TRUE(exists(hkey_local_machine, "SOFTWARE\\Yelt"));
}

TEST_F(RegistryKeys, HandlesOfDeletedKeysAnswerKeyDeletedEvenAfterRecreation) {
  scoped_reg_key key;
  // The old handle keeps answering error_key_deleted for set, query and child creation. A key
  // recreated at the same path is a new key that the old handle does not reach.
  ASSERT_EQ(reg_create_key(hkey_current_user, "Software\\Gone", key_all_access, key.out()), error_success);
  ASSERT_EQ(reg_delete_key(hkey_current_user, "Software\\Gone"), error_success);
  std::uint32_t value = 0;
  EXPECT_EQ(reg_set_dword(key.get(), "x", 1), error_key_deleted);
  EXPECT_EQ(reg_query_dword(key.get(), "x", value), error_key_deleted);
  scoped_reg_key child;
  EXPECT_EQ(reg_create_key(key.get(), "child", key_all_access, child.out()), error_key_deleted);

  scoped_reg_key recreated;
  ASSERT_EQ(reg_create_key(hkey_current_user, "Software\\Gone", key_all_access, recreated.out()), error_success);
  EXPECT_EQ(reg_set_dword(key.get(), "x", 1), error_key_deleted);
  EXPECT_EQ(reg_set_dword(recreated.get(), "x", 1), error_success);

  // Closing a deleted key's handle succeeds once; the second close finds the handle gone.
  EXPECT_EQ(reg_close_key(key.get()), error_success);
  EXPECT_EQ(reg_close_key(key.get()), error_invalid_handle);
  key.out();  // already closed
}

TEST_F(RegistryKeys, EnumerationListsSubkeysByNameAndValuesInCreationOrder) {
  scoped_reg_key key;
  ASSERT_EQ(reg_create_key(hkey_classes_root, "CLSID", key_all_access, key.out()), error_success);
  for (const char* name : {"beta", "Alpha", "gamma", "ALPHA2"}) {
    scoped_reg_key sub;
    ASSERT_EQ(reg_create_key(key.get(), name, key_all_access, sub.out()), error_success);
  }
  // Subkeys come back sorted by name without regard to case, so Alpha precedes ALPHA2 and both
  // precede beta. Values keep their creation order instead.
  EXPECT_EQ(subkeys_of(key.get()), (std::vector<std::string>{"Alpha", "ALPHA2", "beta", "gamma"}));
  for (const char* name : {"z", "a", "m"}) ASSERT_EQ(reg_set_dword(key.get(), name, 0), error_success);

  std::vector<std::string> values;
  char name[8];
  for (std::uint32_t i = 0;; ++i) {
    std::uint32_t length = sizeof name;
    // Type, data and size may be null when only names are wanted. The loop ends at the first
    // non-success, which must be error_no_more_items.
    const auto code = reg_enum_value(key.get(), i, name, &length, nullptr, nullptr, nullptr);
    if (code != error_success) {
      EXPECT_EQ(code, error_no_more_items);
      break;
    }
    values.emplace_back(name, length);
  }
  EXPECT_EQ(values, (std::vector<std::string>{"z", "a", "m"}));

  std::uint32_t length = 5;  // "ALPHA2" needs 7 with its NUL
  // Index 1 is ALPHA2 in sorted order; on error_more_data the length comes back as 6, the name
  // without its NUL.
  EXPECT_EQ(reg_enum_key(key.get(), 1, name, &length), error_more_data);
  EXPECT_EQ(length, 6u);

  // The classes root is the machine's SOFTWARE\Classes; the current user is
  // a key of the user hive.
  EXPECT_TRUE(exists(hkey_local_machine, "SOFTWARE\\Classes\\CLSID\\gamma"));
  scoped_reg_key settings;
  ASSERT_EQ(reg_create_key(hkey_current_user, "Software\\Yelt", key_all_access, settings.out()), error_success);
  // The user hive key is S-1-5-21-1000 under hkey_users, and the same path is absent from the
  // machine hive.
  EXPECT_TRUE(exists(hkey_users, "S-1-5-21-1000\\Software\\Yelt"));
  EXPECT_FALSE(exists(hkey_local_machine, "Software\\Yelt"));

  scoped_reg_key reader;
  // A handle holding only key_query_value may not enumerate subkeys.
  ASSERT_EQ(reg_open_key(hkey_classes_root, "CLSID", key_query_value, reader.out()), error_success);
  length = sizeof name;
  EXPECT_EQ(reg_enum_key(reader.get(), 0, name, &length), error_access_denied);
}

}  // namespace
