// The instance controller: the one object through which the editor, the
// assigner and the instance hub act on an instance's processor. It runs the
// numbered commands, sends and handles the controller messages, takes the
// hub's instance events and hardware control events, host-parameter events
// and MIDI control changes, and hands control events to the assigner. The
// graph's items reach it as their ItemControllerLink.
//
// Threads: control events and commands come from the audio thread (MIDI,
// command 0, the assigner's commands), host threads (parameters), the device
// library's thread (hardware events) and the message thread (editor,
// messages, events 1, 4 and 5). The editor object is touched on the message
// thread only: elsewhere "an open editor" and "its tuner page shows" are
// answered from flags that the editor sets when it opens and clears before
// it is deleted. Messages are handled on the message thread
// only, behind a gate that stopMessages closes: once it returns no handler
// runs any more and later messages are dropped (and freed). They are posted
// to a small listener of the controller's that is deleted on the message
// thread, so a controller destroyed on a host thread never races a message
// being handled. The dispatcher itself takes no lock.
//
// Life, as the processor runs it: made and joinHub in its initialisation;
// on destruction stopMessages first, leaveHubRegistry before the assigner
// is deleted (no hardware event can reach it afterwards), and the controller
// deleted after the patches and stages, which releases the hub (the last
// release unloads the modules).
#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <optional>

#include "plugin/core/controller/EditorControllerLink.h"
#include "plugin/core/controller/InstContMesBase.h"
#include "plugin/core/controller/InstControllerOwner.h"
#include "plugin/core/device/ControlEvent.h"
#include "plugin/core/graph/ItemControllerLink.h"
#include "plugin/core/graph/TunerLib.h"
#include "plugin/core/hub/MultiInstanceListener.h"

class InstanceEditor;

class InstController : public MultiInstanceListener,
                       public ItemControllerLink,
                       public EditorControllerLink {
public:
  // Made on the thread that initialises the instance; the message manager
  // must exist.
  explicit InstController(InstControllerOwner* owner);
  // Stops messages, leaves the registry and releases the hub when that was
  // not done before.
  ~InstController() override;

  InstController(const InstController&) = delete;
  InstController& operator=(const InstController&) = delete;

  // Registers with the instance hub (the first registration in a process
  // creates it). Once only.
  void joinHub();
  // Out of the hub's registry: no instance or hardware event reaches this
  // controller any more. The hold on the hub stays until releaseHub (or the
  // destructor), so the modules stay loaded meanwhile.
  void leaveHubRegistry();
  void releaseHub();
  bool isRegistered() const;

  // Delivers a controller message (owned from here on): asynchronous ones
  // are posted to the message thread, synchronous ones run there while the
  // caller waits (at once when called on it). A null message is ignored, one
  // of another mode freed.
  void sendInstContMes(InstContMesBase* message) override;
  // Asynchronous messages 2 to 18 whose target is this controller (on the
  // message thread).
  void handleMessage(const juce::Message& message);
  // Messages 0 and 1; deletes the message.
  void handleSyncMessage(InstContMesBase* message);
  // Closes the message gate (see above); waits for a handler that runs.
  void stopMessages();

  void onInstanceEvent(int type, int arg) override;
  void onHardwareControl(const ControlEvent& event) override;
  void onHostParameter(const ControlEvent& event);
  // A host MIDI message: control changes of the foot controls go to the
  // assigner, anything else is ignored. No allocation.
  void routeMidiCc(const std::uint8_t* bytes, int size);
  // The control event a MIDI message stands for, if any.
  static std::optional<ControlEvent> midiControlEvent(const std::uint8_t* bytes, int size);

  // Run by the owner (its command table); 0 without an owner.
  int dispatchCommand(int command, int a, int b, int c, void* data) override;

  // The editor's flags: set when it opens and as its visible page changes,
  // cleared before it is deleted (message thread).
  void setEditorOpen(bool open) override;
  void setTunerPageShown(bool shown) override;
  // Any thread: the editor's flags, or on the message thread the editor.
  bool hasOpenEditor() const;
  bool isTunerPageShown() const;
  // Any thread: the editor's flags alone. The audio road asks it for every
  // piece, so it asks no thread question (the class library's takes a lock).
  bool tunerPageFlagged() const;
  // The open editor on the message thread; null on any other thread.
  InstanceEditor* messageThreadEditor() const;

  // ItemControllerLink.
  TunerLib* getTunerLib() override { return &tunerLib; }
  void markPatchEdited() override;
  void postTunerPitchDetect(float hz) override;
  void postUpdateUIFromDSP(NetListItem* item, std::int32_t step) override;

  InstControllerOwner* const owner;
  TunerLib tunerLib;

private:
  void handleSync(const InstContMesBase& message);
  void handleAsync(const InstContMesBase& message, InstanceEditor* editor);
  void changeBankAndProgram(int bank, int program);
  void rescanBankFolder(InstanceEditor* editor);
  void followBankFolder(InstanceEditor* editor);
  void toAssigner(const ControlEvent& event, ControlSource source);
  InstanceEditor* editor() const;

  class MessagePort;
  MessagePort* const port;
  std::atomic<bool> editorOpen{false};
  std::atomic<bool> tunerPageShown{false};
  std::atomic<bool> registered{false};
  std::atomic<bool> holdsHub{false};
  // The tuner's pitch road: one message, posted again only once handled.
  const juce::Message::Ptr pitchMessage;
  std::atomic<bool> pitchQueued{false};
};
