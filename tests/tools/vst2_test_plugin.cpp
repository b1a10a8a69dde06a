// A small VST 2.x plug-in written straight against the binary interface, to
// test the host with: a stereo gain. Control change 7 sets the gain at its
// frame; control change 1 reports an edit of parameter 0 to the host
// (automate and update display). Each block asks the host for its time
// info; the chunk is a text of what the plug-in has been told. At most four
// instances live at once: a fifth load is refused. It has an editor of
// 200 x 100 that draws nothing (none when VST2_TEST_PLUGIN_NO_EDITOR is
// set): it notes the window it opens into, counts idle calls and on the
// fifth asks the host for 320 x 180; once opened, the chunk says so.
#include <pluginterfaces/vst2.x/aeffectx.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Shared by every instance in the process; the entry point increments it and effClose decrements
// it.
std::atomic<int> live_instances{0};
constexpr int kMaxInstances = 4;
// The index is the program number: each program's name and the gain it sets.
const char* const kProgramNames[] = {"Unity", "Half", "Mute"};
const float kProgramGains[] = {1.0f, 0.5f, 0.0f};
// fst marks opcodes whose numbers it has not pinned down as deprecated.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
constexpr int kUpdateDisplay = audioMasterUpdateDisplay;
#pragma GCC diagnostic pop

// One plug-in instance: effect is what the host sees, and effect.object points back at this struct
// so each callback reaches its instance through self().
struct test_gain {
  AEffect effect{};
  audioMasterCallback host = nullptr;
  // Set by a program, by parameter 0, by a loaded chunk or by control change 7.
  float gain = 1.0f;
  int program = 0;
  double sample_rate = 0;
  int block_size = 0;
  VstTimeInfo last_time{};
  // MIDI events received since the last block; process_replacing applies them and then empties the
  // list.
  std::vector<VstMidiEvent> pending;
  std::string chunk;
  // Top, left, bottom, right: 100 high and 200 wide.
  ERect editor_rect{0, 0, 100, 200};
  bool editor_opened = false, editor_closed = false;
  std::uintptr_t editor_window = 0;
  int idles = 0;
  VstIntPtr size_answer = -1;  // the host's answer to the size request
};

test_gain* self(AEffect* effect) { return static_cast<test_gain*>(effect->object); }

// snprintf truncates to room - 1 characters and always ends the text with a nul.
void set_text(void* ptr, const char* text, std::size_t room) {
  std::snprintf(static_cast<char*>(ptr), room, "%s", text);
}

VstIntPtr dispatcher(AEffect* effect, int opcode, int index, VstIntPtr value, void* ptr, float fvalue) {
  test_gain& plugin = *self(effect);
  switch (opcode) {
    case effClose:
      // The instance is freed here; nothing of it may be touched after this.
      delete &plugin;
      --live_instances;
      return 0;
    case effSetProgram:
      // Out-of-range program numbers leave program and gain as they were.
      if (value >= 0 && value < 3) {
        plugin.program = static_cast<int>(value);
        plugin.gain = kProgramGains[value];
      }
      return 0;
    case effGetProgram:
      return plugin.program;
    case effGetProgramNameIndexed:
      if (index < 0 || index >= 3) return 0;
      set_text(ptr, kProgramNames[index], kVstMaxProgNameLen);
      return 1;
    case effGetParamName:
      set_text(ptr, "Gain", kVstMaxParamStrLen);
      return 0;
    case effSetSampleRate:
      // The rate comes in fvalue, while the block size below comes in value.
      plugin.sample_rate = fvalue;
      return 0;
    case effSetBlockSize:
      plugin.block_size = static_cast<int>(value);
      return 0;
    case effGetEffectName:
      set_text(ptr, "Test Gain", kVstMaxLabelLen);
      return 1;
    case effGetVendorString:
      set_text(ptr, "Yelt Tests", kVstMaxVendorStrLen);
      return 1;
    case effGetProductString:
      set_text(ptr, "Test Gain Product", kVstMaxProductStrLen);
      return 1;
    case effGetVendorVersion:
      return 0x010203;
    case effGetVstVersion:
      return 2400;
    case effCanDo:
      return std::strcmp(static_cast<const char*>(ptr), "receiveVstMidiEvent") == 0 ? 1 : -1;
    case effProcessEvents: {
      const auto* events = static_cast<const VstEvents*>(ptr);
      // Only MIDI events are kept, copied into pending so they outlive the call.
      for (int i = 0; i < events->numEvents; ++i)
        if (events->events[i]->type == kVstMidiType)
          plugin.pending.push_back(*reinterpret_cast<const VstMidiEvent*>(events->events[i]));
      return 1;
    }
    case effEditGetRect:
      // With the variable set, no rectangle is given and 0 is answered.
      if (std::getenv("VST2_TEST_PLUGIN_NO_EDITOR")) return 0;
      *static_cast<ERect**>(ptr) = &plugin.editor_rect;
      return 1;
    case effEditOpen:
      plugin.editor_opened = true;
      // The window handle passed in ptr is kept as an integer so the chunk can print it.
      plugin.editor_window = reinterpret_cast<std::uintptr_t>(ptr);
      return 1;
    case effEditIdle:
      // Only on the fifth idle call: if the host says it can size windows, it is asked for 320 x
      // 180 and its answer kept; otherwise 0 is kept. Until then size_answer stays -1.
      if (++plugin.idles == 5) {
        plugin.size_answer = plugin.host(effect, audioMasterCanDo, 0, 0, const_cast<char*>("sizeWindow"), 0) == 1
                                 ? plugin.host(effect, audioMasterSizeWindow, 320, 180, nullptr, 0)
                                 : 0;
      }
      return 0;
    case effEditClose:
      plugin.editor_closed = true;
      return 0;
    case effGetChunk: {
      char text[384];
      std::snprintf(text, sizeof text, "gain=%g program=%d rate=%g block=%d tempo=%g signature=%d/%d position=%g",
                    static_cast<double>(plugin.gain), plugin.program, plugin.sample_rate, plugin.block_size,
                    plugin.last_time.tempo, plugin.last_time.timeSigNumerator, plugin.last_time.timeSigDenominator,
                    plugin.last_time.samplePos);
      plugin.chunk = text;
      // The editor fields are appended only once an editor has been opened.
      if (plugin.editor_opened) {
        std::snprintf(text, sizeof text, " editor window=0x%lx idles=%d size_answer=%ld closed=%d",
                      static_cast<unsigned long>(plugin.editor_window), plugin.idles,
                      static_cast<long>(plugin.size_answer), plugin.editor_closed ? 1 : 0);
        plugin.chunk += text;
      }
      *static_cast<void**>(ptr) = plugin.chunk.data();
      // The host gets a pointer into this instance's string, which stays valid until the next
      // effGetChunk rebuilds it or effClose frees the instance.
      return static_cast<VstIntPtr>(plugin.chunk.size());
    }
    case effSetChunk: {
      // value is the chunk's length in bytes. Only gain and program are restored, and only when
      // both parse; otherwise nothing changes.
      const std::string text(static_cast<const char*>(ptr), static_cast<std::size_t>(value));
      float gain = 0;
      int program = 0;
      if (std::sscanf(text.c_str(), "gain=%f program=%d", &gain, &program) == 2) {
        plugin.gain = gain;
        plugin.program = program;
      }
      return 0;
    }
    default:
      return 0;
  }
}

// Only parameter 0 exists: writes to other indices are ignored and reads of them give 0.
void set_parameter(AEffect* effect, int index, float value) {
  if (index == 0) self(effect)->gain = value;
}

float get_parameter(AEffect* effect, int index) { return index == 0 ? self(effect)->gain : 0.0f; }

void process_replacing(AEffect* effect, float** inputs, float** outputs, int frames) {
  test_gain& plugin = *self(effect);
  // Asked for on every block; a null answer keeps the previous time info.
  const auto* time = reinterpret_cast<const VstTimeInfo*>(plugin.host(effect, audioMasterGetTime, 0, 0, nullptr, 0));
  if (time) plugin.last_time = *time;
  // The stable sort keeps events at the same frame in the order they arrived.
  std::stable_sort(plugin.pending.begin(), plugin.pending.end(),
                   [](const VstMidiEvent& a, const VstMidiEvent& b) { return a.deltaFrames < b.deltaFrames; });
  std::size_t next = 0;
  for (int frame = 0; frame < frames; ++frame) {
    // Every event at or before this frame is applied before the frame's samples, so a change at
    // frame 64 already affects frame 64. Events at or past the block's end are never applied and
    // are dropped by the clear below.
    for (; next < plugin.pending.size() && plugin.pending[next].deltaFrames <= frame; ++next) {
      const VstMidiEvent& event = plugin.pending[next];
      // Only control changes, on any channel, are acted on.
      if ((event.midiData[0] & 0xF0) != 0xB0) continue;
      // 0 to 127 maps to 0 to 1: 127 gives 1.0, 64 gives about 0.504.
      const float level = static_cast<float>(event.midiData[2]) / 127.0f;
      if (event.midiData[1] == 7) plugin.gain = level;
      if (event.midiData[1] == 1) {
        // Control change 1 leaves the gain alone: it reports the level as an edit of parameter 0
        // and then asks for a display update.
        plugin.host(effect, audioMasterAutomate, 0, 0, nullptr, level);
        plugin.host(effect, kUpdateDisplay, 0, 0, nullptr, 0);
      }
    }
    outputs[0][frame] = inputs[0][frame] * plugin.gain;
    outputs[1][frame] = inputs[1][frame] * plugin.gain;
  }
  plugin.pending.clear();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback host) {
  // A host that reports a version below 2400 gets no instance.
  if (host(nullptr, audioMasterVersion, 0, 0, nullptr, 0) < 2400) return nullptr;
  // The increment comes before the check, so concurrent loads each see a distinct count: with four
  // live the fifth sees 5, undoes its increment and gets null.
  if (++live_instances > kMaxInstances) {
    --live_instances;
    return nullptr;
  }
  auto* plugin = new test_gain;
  plugin->host = host;
  AEffect& effect = plugin->effect;
  effect.magic = kEffectMagic;
  effect.dispatcher = dispatcher;
  effect.setParameter = set_parameter;
  effect.getParameter = get_parameter;
  effect.processReplacing = process_replacing;
  effect.numPrograms = 3;
  effect.numParams = 1;
  effect.numInputs = 2;
  effect.numOutputs = 2;
  // The editor flag is set even with VST2_TEST_PLUGIN_NO_EDITOR; only effEditGetRect reflects the
  // variable.
  effect.flags = effFlagsCanReplacing | effFlagsProgramChunks | effFlagsHasEditor;
  effect.object = plugin;
  // CCONST packs the four characters into one 32-bit identifier.
  effect.uniqueID = CCONST('Y', 't', 'G', 'n');
  effect.version = 1;
  return &effect;
}
