/*
 * Points the platform services at this fixture's fake install path and user name for each test. At
 * the end it closes the error log, deletes the FlyWeight singleton and detaches the fakes. The
 * free functions locate the build's test data folders and read a file whole.
 */
#include "tests/plugin/plugin_fixture.h"

#include "plugin/core/foundation/FlyWeight.h"
#include "plugin/core/foundation/YException.h"
#include "plugin/core/foundation/YLazySingleton.h"
#include "tests/plugin/juce_environment.h"

namespace yelt::test {

juce::File testInstallFolder() { return juce::File(YELT_TEST_INSTALL_FOLDER); }

juce::File malformedArchive(const char* kind) {
  return juce::File(YELT_TEST_MALFORMED_FOLDER).getChildFile(juce::String(kind) + ".yrc");
}

juce::MemoryBlock fileBytes(const juce::File& file) {
  juce::MemoryBlock block;
  file.loadFileAsData(block);
  return block;
}

PluginTest::PluginTest() {
  installPath_.value = testInstallFolder().getFullPathName();
  YPlatformServices::setInstallPathSource(&installPath_);
  YPlatformServices::setUserNameSource(&userName_);
}

PluginTest::~PluginTest() {
  YErrorLog::close();
  YLazySingleton<FlyWeight>::deleteInstance();
  // The fakes are members destroyed after this body, so the services must let go of them first.
  YPlatformServices::setInstallPathSource(nullptr);
  YPlatformServices::setUserNameSource(nullptr);
}

juce::File PluginTest::documents() const {
  return juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
}

}  // namespace yelt::test
