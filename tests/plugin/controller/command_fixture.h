// The fixture of the command suites: a processor on the test machine with a
// bank folder of two banks, the amplifier, cabinet and microphone modules
// under the names of a combination file of the test's own, and a short way
// to issue commands. Commands run on the test's message thread.
#pragma once

#include <memory>
#include <string>

#include "plugin/core/controller/InstCommandDispatcher.h"
#include "tests/plugin/dsp_main_fixture.h"

namespace commandtest {

class CommandTest : public dsptest::DspMainTest {
protected:
  CommandTest();
  ~CommandTest() override;

  int command(int number, int a = 0, int b = 0, void* data = nullptr);
  int command(int number, void* data) { return command(number, 0, 0, data); }
  // The type names in the current patch's active amplifier model, as
  // "amp/cabinet/mic" ("-" for a missing part).
  std::string ampModel();

  std::unique_ptr<DspMain> processor;
};

}  // namespace commandtest
