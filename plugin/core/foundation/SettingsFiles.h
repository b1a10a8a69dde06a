#pragma once
// What the plug-in remembers between runs, in two XML files of the user
// setting folder: InstanceData ("QovSettings.xml", what a new instance starts
// from) and GlobalData ("GlobalSetting.xml", the user's bank folder). Both
// are process-wide lazy singletons; each guards its reads and writes.
//
// Values read from the file are brought into their ranges: a value outside
// its range reads as the field's default.

#include <mutex>

#include <juce_core/juce_core.h>

class InstanceData {
 public:
  static constexpr const char* fileName = "QovSettings.xml";

  InstanceData();
  ~InstanceData();

  juce::String bankFileName;
  int inputSource = 0;
  float masterLv = 0.5f;
  int patchIdx = 0;
  int gsFunction[5] = {};
  int gsFunctionH620 = 0;
  int gsPatch[5] = {};
  int gsPatchH620 = 0;
  bool assignEnable = false;

  // The fields as one copy, taken or stored under the lock (instances
  // initialise and end on different threads).
  struct Values {
    juce::String bankFileName;
    int inputSource = 0;
    float masterLv = 0.5f;
    int patchIdx = 0;
    int gsFunction[5] = {};
    int gsFunctionH620 = 0;
    int gsPatch[5] = {};
    int gsPatchH620 = 0;
    bool assignEnable = false;
  };
  // After reading the file as access() does.
  Values copyValues();
  void storeValues(const Values& values);

  // Reads the file once it exists (a missing file keeps the defaults and is
  // looked for again at the next call); returns this object.
  InstanceData& access();
  // Writes the fields to the file; false when the write failed.
  bool save();
  bool isLoaded() const { return loaded_; }

  // The settings file's path ("" without a user setting folder).
  static juce::File settingsFile();

 private:
  void read(const juce::File& file);

  std::recursive_mutex lock_;
  bool loaded_ = false;
};

class GlobalData {
 public:
  static constexpr const char* fileName = "GlobalSetting.xml";

  GlobalData();
  ~GlobalData();

  // The stored bank folder, after making sure the file was read. The
  // reference is only safe on one thread; getBankFolder and setBankFolder
  // copy the folder under the lock.
  juce::String& bankFolder();
  juce::String getBankFolder();
  void setBankFolder(const juce::String& folder);
  bool save();
  bool isLoaded() const { return loaded_; }

  static juce::File settingsFile();

 private:
  std::recursive_mutex lock_;
  juce::String bankFolder_;
  bool loaded_ = false;
};
