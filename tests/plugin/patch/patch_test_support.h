// The fixture of the patch and bank suites: a plug-in test machine with the
// built modules in its resources folder and a scanned loader, alerts answered
// and recorded, and panels from a small fake factory when a test asks.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <juce_core/juce_core.h>

#include "plugin/core/foundation/YDialogs.h"
#include "plugin/core/graph/ItemPanel.h"
#include "plugin/core/graph/NetListItem.h"
#include "tests/plugin/graph/graph_test_support.h"
#include "tests/plugin/patch/record_builder.h"
#include "tests/plugin/plugin_fixture.h"

namespace patchtest {

struct AlertRecorder : YAlertResponder {
  std::vector<juce::String> messages;
  bool answer(const juce::String& message, bool) override {
    messages.push_back(message);
    return true;
  }
};

struct FakePanel : ItemPanel {
  explicit FakePanel(NetListItem& item) : item(item) {}
  void refreshValues(std::int32_t, bool) override {}
  void setSeriesLink(bool linked) override { seriesLink = linked; }
  NetListItem& item;
  bool seriesLink = false;
};

// Installs the fake panel factory while it lives.
class FakePanels {
public:
  FakePanels();
  ~FakePanels();
};

class PatchTest : public yelt::test::PluginTest {
protected:
  PatchTest();
  ~PatchTest() override;

  std::filesystem::path resources;
  std::unique_ptr<graphtest::LoaderScope> scope;
  AlertRecorder alerts;
};

// The bytes of a file; empty when it cannot be read.
recordtest::Bytes readBytes(const std::filesystem::path& file);
void writeBytes(const std::filesystem::path& file, const recordtest::Bytes& bytes);

}  // namespace patchtest
