#pragma once
// The plug-in's factory bank, written through the patch and bank code:
// program 0 blank, 1 Octave one octave down, 2 Octave two octaves down, 3
// Octave off with the foot controls assigned through the assigner (SWITCH 1
// and EXT SWITCH turn it on and off, PEDAL and EXT PEDAL set its one-octave
// level), 4 Octave one octave down with the direct sound before the
// amplifier model filled with the test amplifier, cabinet and microphone,
// the other slots blank. The modules come from a resources folder as the
// plug-in's loader finds them (Octave, the fixed stages' and the amplifier parts' modules).
// One call at a time; it installs and removes the process's module loader.

#include <filesystem>
#include <string>
#include <vector>

namespace yelt::factorybank {

struct factory_program {
  std::string name;
  // Octave's parameters as the plug-in's steps: on/off, one octave down,
  // two octaves down, direct sound; each 0 (lowest) or 1 (highest step).
  bool octave = false;
  int on = 0, one_octave = 0, two_octaves = 0, direct = 0;
  // The switches of both units toggle Octave's "On/Off", the pedals drive
  // its "1oct Lvl".
  bool foot_controls = false;
  // The active amplifier model holds TestAmp, TestCabi and TestMic.
  bool amp_model = false;
};

const std::vector<factory_program>& factory_programs();

// Writes the bank; answers false with `error` set.
bool write_factory_bank(const std::filesystem::path& bank, const std::filesystem::path& resources, std::string& error);

// Records the install folder where an installer does: the machine's
// software\YELT\QOV value "Path".
bool register_install_folder(const std::filesystem::path& folder, std::string& error);

}  // namespace yelt::factorybank
