// The INF reader: the package's own INF, what it installs, and INFs it
// refuses, each naming the line.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "common/file_names.h"
#include "common/product_identity.h"
#include "platform/setup/inf_file.h"

namespace {

using platform::setup::read_inf;

// Reads the whole file at PACKAGE_INF in binary mode, so line endings reach read_inf as they are.
// A file that cannot be opened yields an empty string, which read_inf refuses.
std::string shipped_package_inf() {
  std::ifstream in(PACKAGE_INF, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(InfFile, ThePackageInfInstallsTheSixFilesAndTheDriverService) {
  std::string error;
  const auto package = read_inf(shipped_package_inf(), error);
  ASSERT_TRUE(package) << error;
  EXPECT_EQ(package->class_guid, "{4d36e96c-e325-11ce-bfc1-08002be10318}");
  // model_for finds the model by one of its hardware ids; this lower-case spelling must still
  // match.
  const auto* model = package->model_for("usb\\vid_f1e7&pid_0390");
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->description, common::driver_product_name);
  const auto* install = package->install(model->install_section);
  ASSERT_NE(install, nullptr);
  ASSERT_TRUE(install->service);
  EXPECT_EQ(install->service->name, common::driver_service_name);
  EXPECT_EQ(install->service->binary, common::kernel_driver_file_name);
  EXPECT_EQ(install->service->binary_directory, platform::setup::dirid_drivers);
  // Pairs of file name and destination directory id, compared in the order the INF lists them: the
  // kernel driver to 12, the other five to 11.
  std::vector<std::pair<std::string, std::uint32_t>> files;
  for (const auto& file : install->files) files.emplace_back(file.name, file.destination);
  const std::vector<std::pair<std::string, std::uint32_t>> expected = {
      {common::kernel_driver_file_name, 12}, {common::asio_file_name, 11},          {common::applet_file_name, 11},
      {common::api_library_file_name, 11},   {common::control_panel_file_name, 11}, {common::coinstaller_file_name, 11}};
  EXPECT_EQ(files, expected);
  // Exactly one registry line, rooted at HKR, whose text is the product name.
  ASSERT_EQ(install->registry.size(), 1u);
  EXPECT_EQ(install->registry[0].root, "HKR");
  EXPECT_EQ(install->registry[0].text, common::driver_product_name);
}

// A small INF of the subset, with one line replaced per case.
std::string small_inf(const std::string& models_line, const std::string& extra = "") {
  // extra is spliced in just before [Strings]. Maker's quoted value holds a semicolon, which must
  // be read as text, not as the start of a comment.
  return "[Version]\nSignature=\"$Windows NT$\"\nClass=MEDIA\nClassGuid={g}\n"
         "[Manufacturer]\n%Maker%=Models\n"
         "[Models]\n" + models_line + "\n"
         "[Install]\nCopyFiles=Files\nAddService=svc,2,Service\n"
         "[Files]\na.sys\n"
         "[Service]\nServiceType=1\nStartType=3\nServiceBinary=%12%\\a.sys\n"
         "[DestinationDirs]\nFiles=12\n"
         "[SourceDisksFiles]\na.sys=1\n" + extra +
         "[Strings]\nMaker=\"Yelt; Inc\"\n";
}

TEST(InfFile, ModelLinesGiveTheirIdsAndQuotedTextKeepsSemicolons) {
  std::string error;
  // The quoted description keeps its comma, spaces around the ids are dropped, and everything
  // after the unquoted semicolon is a comment.
  const auto package = read_inf(small_inf("\"Two, ids\" = Install, \"ID\\ONE\" , ID\\TWO ; comment"), error);
  ASSERT_TRUE(package) << error;
  ASSERT_EQ(package->models.size(), 1u);
  EXPECT_EQ(package->models[0].description, "Two, ids");
  EXPECT_EQ(package->models[0].hardware_ids, (std::vector<std::string>{"ID\\ONE", "ID\\TWO"}));
  // Lookup ignores case: id\two finds ID\TWO.
  EXPECT_NE(package->model_for("id\\two"), nullptr);
  EXPECT_EQ(package->model_for("ID\\THREE"), nullptr);
}

TEST(InfFile, RefusesWhatLiesOutsideTheSubset) {
  // Each replace finds its offset in a second small_inf call with the same argument, which builds
  // the same text, so the offset fits the copy being changed.
  const struct {
    std::string text;
    const char* reason;
  } cases[] = {
      {"", "no [Version]"},
      {"key=value\n", "a line outside any section"},
      {small_inf("D=Install,\"ID"), "a quote is not closed"},
      {small_inf("D=Install,ID", "[Install2]\n"), ""},  // an unused section is fine
      {small_inf("D=Missing,ID"), "no install section"},
      {small_inf("D=Install,%Nobody%"), "no string"},
      {small_inf("D=Install,ID").replace(small_inf("D=Install,ID").find("$Windows NT$"), 12, "$Other$"), "Signature"},
      {small_inf("D=Install,ID").replace(small_inf("D=Install,ID").find("a.sys=1"), 7, "b.sys=1"), "not in [SourceDisksFiles]"},
      {small_inf("D=Install,ID").replace(small_inf("D=Install,ID").find("Files=12"), 8, "Files=10"), "11 or 12"},
      {small_inf("D=Install,ID").replace(small_inf("D=Install,ID").find("[Files]\na.sys"), 13, "[Files]\n..\\a.sys"),
       "one file name"},
      {small_inf("D=Install,ID").replace(small_inf("D=Install,ID").find("CopyFiles"), 9, "DelFiles"), "unknown directive"},
      {small_inf("D=Install,ID") + std::string(5000, 'x') + "\n", "line too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    std::string error;
    const auto package = read_inf(c.text, error);
    // An empty reason marks an INF that must be read. Every other case must fail with an error
    // message containing its reason.
    if (*c.reason == '\0') {
      EXPECT_TRUE(package) << error;
      continue;
    }
    EXPECT_FALSE(package);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

}  // namespace
