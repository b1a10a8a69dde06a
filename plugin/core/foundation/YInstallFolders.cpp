/*
 * Derives every install and user path from the install folder read through YPlatformServices.
 * getInstallFolder caches it under a mutex once it is found to be absolute. Resource, module and
 * archive paths sit under its resources folder. User folders live under Documents/YELT/QOV and are
 * seeded from the matching install folder when first missing. Any step that cannot resolve gives
 * an empty string, and joinPath passes that on.
 */
#include "plugin/core/foundation/YInstallFolders.h"

#include <mutex>

#include "common/paths.h"

#include "plugin/core/foundation/YNames.h"
#include "plugin/core/foundation/YPlatformServices.h"

namespace {

std::mutex installFolderLock;
juce::String cachedInstallFolder;

constexpr const char* moduleExtension = ".so";  // ".dll" on the original platform

juce::String installSubfolder(const char* name) { return joinPath(getInstallFolder(), name); }

juce::String userFolder(const char* name, const juce::String& seed) {
  const auto documents = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
  const auto folder = documents.getChildFile("YELT").getChildFile("QOV").getChildFile(name);
  // Copied only while the user folder is missing, so existing user files are not overwritten.
  // Without a seed, the path is returned even though the folder may not exist.
  if (!folder.exists() && seed.isNotEmpty()) {
    const juce::File source(seed);
    if (source.isDirectory()) source.copyDirectoryTo(folder);
  }
  return folder.getFullPathName();
}

}  // namespace

juce::String getInstallFolder() {
  std::lock_guard<std::mutex> guard(installFolderLock);
  // Only a valid value is cached, so a failed read is tried again on the next call.
  if (cachedInstallFolder.isNotEmpty()) return cachedInstallFolder;
  juce::String value;
  if (!YPlatformServices::installPath().readInstallPath(value)) return {};
  // Backslashes become this system's separator, and a trailing one is added so the cached folder
  // always ends in a separator.
  value = value.replaceCharacter('\\', juce::File::getSeparatorChar());
  if (!juce::File::isAbsolutePath(value)) return {};
  if (!value.endsWithChar(juce::File::getSeparatorChar())) value += juce::File::getSeparatorChar();
  cachedInstallFolder = value;
  return value;
}

juce::String describeMissingInstallFolder() {
  const juce::String folder = getInstallFolder();
  // Empty means the folder is present; each other case gets its own message.
  if (folder.isNotEmpty()) return juce::File(folder).isDirectory() ? juce::String() : "the install folder " + folder + " does not exist";
  juce::String value;
  if (!YPlatformServices::installPath().readInstallPath(value)) return YPlatformServices::installPath().describeMissingPath();
  return "the install folder \"" + value + "\" is not an absolute path";
}

void forgetInstallFolder() {
  std::lock_guard<std::mutex> guard(installFolderLock);
  cachedInstallFolder.clear();
}

juce::String joinPath(const juce::String& folder, const juce::String& name) {
  if (folder.isEmpty()) return {};
  return juce::String::fromUTF8(common::build_path(folder.toStdString(), name.toStdString()).string().c_str());
}

juce::String getResourcesFolder() { return installSubfolder("resources"); }

juce::File getResourceFile(const char* fileName) {
  const auto path = joinPath(getResourcesFolder(), fileName);
  return path.isEmpty() ? juce::File() : juce::File(path);
}

juce::String getModulePath(const juce::String& name) {
  if (!isSafeName(name)) return {};
  return joinPath(getResourcesFolder(), name + moduleExtension);
}

juce::String getArchivePath(const juce::String& name) {
  if (!isSafeName(name)) return {};
  return joinPath(getResourcesFolder(), name + ".yrc");
}

juce::String getArchiveResourcePath(const juce::String& name, const juce::String& file) {
  // The archive name is checked inside getArchivePath, the file name here.
  if (!isSafeName(file)) return {};
  return joinPath(joinPath(getArchivePath(name), "resource"), file);
}

juce::String getInstallSettingFolder() { return installSubfolder("setting"); }

juce::String getInstallBankFolder() { return installSubfolder("fxbanks"); }

juce::String getUserSettingFolder() { return userFolder("setting", getInstallSettingFolder()); }

juce::String getUserBankFolder() { return userFolder("fxbanks", getInstallBankFolder()); }

juce::String getPluginVersion() { return YELT_PLUGIN_VERSION; }
