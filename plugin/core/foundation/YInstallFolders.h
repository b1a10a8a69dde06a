#pragma once
// Where the plug-in finds what it loads: the install folder named by the
// installer's registry value (effect modules, their resource archives, the
// combination file, the catalog) and the user's folders under Documents
// (settings and banks), which are seeded from the install folder on first use.
//
// With no install folder every install path is the empty string; callers test
// for it before they append anything, so nothing is ever looked up relative to
// the host's current directory. Names from outside input that fail isSafeName
// also give the empty string.

#include <juce_core/juce_core.h>

// The install folder with a trailing separator, or "" when it is not recorded
// (or is not an absolute path).
juce::String getInstallFolder();
// Drops the cached install folder (the next call reads it again).
void forgetInstallFolder();
// Why there is no install folder to load effects from (no machine, no
// registry value, a value that names no folder); "" when there is one.
juce::String describeMissingInstallFolder();

juce::String getResourcesFolder();
// A file of the resources folder by its fixed name; no file without an
// install folder.
juce::File getResourceFile(const char* fileName);
juce::String getModulePath(const juce::String& name);
juce::String getArchivePath(const juce::String& name);
juce::String getArchiveResourcePath(const juce::String& name, const juce::String& file);
juce::String getInstallSettingFolder();
juce::String getInstallBankFolder();

// The user's folders; created as copies of the install folder's "setting"
// and "fxbanks" folders when missing. The path is returned in any case.
juce::String getUserSettingFolder();
juce::String getUserBankFolder();

// The plug-in's version text, fixed by the build.
juce::String getPluginVersion();

// Joins a folder and a name through common::build_path ("\\" and "/" in the
// name separate components); "" when the folder is "". Names from outside
// pass isSafeName first.
juce::String joinPath(const juce::String& folder, const juce::String& name);
