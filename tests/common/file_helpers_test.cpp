/*
 * Checks the file-name and path helpers that map Windows names onto the Linux tree, together with
 * the check on names taken from outside. linux_file_name maps library and program names to Linux
 * forms and leaves data files unchanged. build_path splits a relative Windows or POSIX path into
 * components below a base. is_safe_name decides which single names may become such components. One
 * test shows that build_path keeps "..", so it is the validator that stops a name from leaving the
 * base.
 */
#include <gtest/gtest.h>

#include "common/file_names.h"
#include "common/name_validator.h"
#include "common/paths.h"

namespace {

TEST(LinuxFileName, LibrariesAndProgramsGetLinuxNamesDataFilesStay) {
  // Libraries (.dll and .sys, in any letter case) become .so and programs (.exe) lose their
  // extension. Other extensions, a ".dll" that is not the last one, a name with no extension, and
  // a bare ".dll" with no stem are all left as they are.
  const std::pair<const char*, const char*> rows[] = {
      {"ylm9p3ap.dll", "ylm9p3ap.so"},
      {"ylm9p3au.sys", "ylm9p3au.so"},
      {"SHLWAPI.DLL", "SHLWAPI.so"},
      {"ylm9p3audcp.exe", "ylm9p3audcp"},
      {"regsvr32.EXE", "regsvr32"},
      {"ylm9p3audio.inf", "ylm9p3audio.inf"},
      {"ylm9p3audio.cpl", "ylm9p3audio.cpl"},
      {"QovSettings.xml", "QovSettings.xml"},
      {"my.dll.xml", "my.dll.xml"},
      {"noextension", "noextension"},
      {".dll", ".dll"},  // no stem: not a library name
      {"", ""},
  };
  for (const auto& [windows, linux_name] : rows) EXPECT_EQ(common::linux_file_name(windows), linux_name) << windows;
}

TEST(BuildPath, WindowsSeparatorsBecomeNativeComponentsBelowTheBase) {
  const std::filesystem::path base = "/machine/root";
  // Both backslash and slash separate components. Empty components from doubled, leading or
  // trailing separators are dropped, and a leading separator still yields a path below the base,
  // never an absolute one. An empty path gives the base itself.
  const std::pair<const char*, std::filesystem::path> rows[] = {
      {"system32\\drivers", base / "system32" / "drivers"},
      {"system32/drivers\\x.so", base / "system32" / "drivers" / "x.so"},
      {"\\leading\\\\double\\", base / "leading" / "double"},
      {"/absolute", base / "absolute"},
      {"", base},
  };
  for (const auto& [relative, expected] : rows) EXPECT_EQ(common::build_path(base, relative), expected) << relative;
}

TEST(BuildPath, ValidatedNamesStayBelowTheBaseAndDotDotIsTheValidatorsToRefuse) {
  const std::filesystem::path base = "/machine/root";
  // build_path keeps ".." as a component: it is no guard by itself.
  EXPECT_EQ(common::build_path(base, "..\\x").lexically_normal(), std::filesystem::path("/machine/x"));
  // Each of these names holds a ".." component, so is_safe_name must refuse it.
  for (std::string_view name : {"..", "../x", "..\\x", "a/../../b"}) EXPECT_FALSE(common::is_safe_name(name)) << name;
  for (std::string_view name : {"Octave.so", "a..b", "My Bank 01"}) {
    ASSERT_TRUE(common::is_safe_name(name)) << name;
    // A name the validator accepts becomes exactly one component directly under the base, even
    // "a..b".
    EXPECT_EQ(common::build_path(base, name).lexically_normal().parent_path(), base) << name;
  }
}

TEST(NameValidator, AcceptsPlainNamesOnly) {
  // Accepted names are non-empty single components. Anything that is "." or "..", holds either
  // separator, or holds a control byte (tab, newline, DEL or an embedded NUL) is refused. Bytes
  // above 0x7F are accepted.
  const std::pair<std::string_view, bool> rows[] = {
      {"Octave", true},
      {"My Bank 01", true},
      {"Patch.qvp", true},
      {"a..b", true},  // dots inside one component cannot leave the folder
      {"\xC3\xA9t\xC3\xA9", true},  // 8-bit text is kept
      {"", false},
      {".", false},
      {"..", false},
      {"../x", false},
      {"a/b", false},
      {"a\\b", false},
      {"\\", false},
      {"tab\tname", false},
      {"line\n", false},
      {"del\x7F", false},
      {std::string_view("nul\0x", 5), false},
  };
  for (const auto& [name, ok] : rows) EXPECT_EQ(common::is_safe_name(name), ok) << '"' << name << '"';
}

}  // namespace
