// The catalog suites' fixture: the test install folder as the plug-in's,
// its types' archives readable, the image cache as the hub makes it, the
// error log's lines kept, and small catalog files written on demand.
#pragma once

#include <memory>
#include <string>

#include "plugin/core/foundation/FlyWeight.h"
#include "plugin/core/foundation/QovJuce_CatalogXml.h"
#include "plugin/core/foundation/YLazySingleton.h"
#include "plugin/core/graph/NetListItem.h"
#include "plugin/core/graph/PluginTypeResources.h"
#include "tests/plugin/graph/graph_test_support.h"
#include "tests/plugin/juce_environment.h"
#include "tests/plugin/plugin_fixture.h"

namespace catalogtest {

struct LogLines : juce::Logger {
  void logMessage(const juce::String& message) override { lines.add(message); }
  juce::StringArray lines;
};

class CatalogTest : public yelt::test::MachineTest {
 protected:
  CatalogTest() {
    installPath.value = yelt::test::testInstallFolder().getFullPathName();
    YPlatformServices::setInstallPathSource(&installPath);
    setProcessTypeResources(&resources);
    YLazySingleton<FlyWeight>::getInstance();
    juce::Logger::setCurrentLogger(&log);
  }
  ~CatalogTest() override {
    juce::Logger::setCurrentLogger(nullptr);
    setProcessTypeResources(nullptr);
    YLazySingleton<FlyWeight>::deleteInstance();
    YPlatformServices::setInstallPathSource(nullptr);
  }
  juce::File root() const { return juce::File(juce::String(machine_.root().string())); }
  std::unique_ptr<QovJuce_CatalogXml> write(const std::string& text) {
    const juce::File file = root().getChildFile("catalog" + juce::String(++written) + ".xml");
    file.replaceWithText(juce::String(text));
    return std::make_unique<QovJuce_CatalogXml>(file);
  }

  yelt::test::FakeInstallPath installPath;
  PluginTypeResources resources;
  LogLines log;
  int written = 0;
};

}  // namespace catalogtest
