#pragma once
// The plug-in's error objects. Creating one writes its message to the error
// log; the code that meets the error either calls show() or lets it go. They
// are never thrown.

#include <juce_core/juce_core.h>

class YException {
 public:
  explicit YException(const juce::String& message);
  virtual ~YException();

  const juce::String& getMessage() const { return message_; }
  // Shows the message in the plug-in's alert box.
  void show() const;

 private:
  juce::String message_;
};

class YExceptionAccessDenied : public YException {
 public:
  YExceptionAccessDenied();
};

class YExceptionInvalidFolder : public YException {
 public:
  explicit YExceptionInvalidFolder(const juce::String& folder);
};

class YExceptionInvalidPatchData : public YException {
 public:
  YExceptionInvalidPatchData();
};

class YExceptionInvalidBankData : public YException {
 public:
  YExceptionInvalidBankData();
};

class YExceptionUnInit : public YException {
 public:
  explicit YExceptionUnInit(const juce::String& what);
};

// The error log "ErrLog.log" in the user setting folder. open makes it the
// current logger, making the folder when it is missing (false when it cannot
// be made); close removes it.
namespace YErrorLog {
inline constexpr const char* fileName = "ErrLog.log";
inline constexpr const char* welcomeText = "QOV Plug-in log start:";
bool open();
void close();
}  // namespace YErrorLog
