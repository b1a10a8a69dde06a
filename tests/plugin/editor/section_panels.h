// The amplifier and cabinet sections' suites: the installed test types
// bound to their modules (TestAmp, TestCabi, TestMic), their panels handed
// out by the scripted controller's command 7 by part mask, the section
// inside a drag container, and waits for the drawing thread's repaints.
// Message thread only.
#pragma once

#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "plugin/core/controller/InstContMesBase.h"
#include "plugin/core/graph/TypeLib.h"
#include "tests/plugin/panels/panels_test_support.h"
#include "tests/support/synthetic_mouse.h"
#include "tests/support/scripted_controller.h"

namespace sectiontest {

class Editor : public juce::Component, public juce::DragAndDropContainer {};

class SectionPanels : public paneltest::InstalledPanels {
protected:
  SectionPanels() {
    link.answer(InstCommand::getAmpModelTypeUI, [this](int part, int, void* data) {
      TypeUI* shown = parts.count(part) ? parts[part] : nullptr;
      *static_cast<TypeUI**>(data) = shown;
      return shown ? InstCommand::kSuccess : InstCommand::kFailure;
    });
  }
  ~SectionPanels() override {
    for (NetListItem* item : items) item->release();
  }

  // A panel of an installed type, its item held by the fixture.
  TypeUI* panelOf(const std::string& type, int kind) {
    auto* item = new TypeLib(type, &controller, true, true);
    item->kind = kind;
    item->addRef();
    items.push_back(item);
    return static_cast<TypeUI*>(item->createTypeUI());
  }
  // Waits until `count` messages of that id were sent (at most 5 s).
  bool waitForMessages(int id, std::size_t count) {
    for (int i = 0; i < 500; ++i) {
      if (messagesOf(id) >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  std::size_t messagesOf(int id) const {
    std::size_t n = 0;
    for (int each : link.messageIds()) n += each == id ? 1 : 0;
    return n;
  }

  yelt::test::ScriptedController link;
  // Command 7's answers by part mask.
  std::map<int, TypeUI*> parts;
  std::vector<NetListItem*> items;
  Editor editor;
};

}  // namespace sectiontest
