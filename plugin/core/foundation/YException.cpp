#include "plugin/core/foundation/YException.h"

#include <memory>
#include <mutex>

#include "plugin/core/foundation/YDialogs.h"
#include "plugin/core/foundation/YInstallFolders.h"

// Messages with user text (a folder path) are joined, never used as a format.
YException::YException(const juce::String& message) : message_(message) { juce::Logger::writeToLog(message_); }
YException::~YException() = default;
void YException::show() const { showAlert(message_); }

YExceptionAccessDenied::YExceptionAccessDenied() : YException("File Access Denied.") {}
YExceptionInvalidFolder::YExceptionInvalidFolder(const juce::String& folder)
    : YException("Folder " + folder + " cannot be selected.") {}
YExceptionInvalidPatchData::YExceptionInvalidPatchData() : YException("Invalid Patch Data.") {}
YExceptionInvalidBankData::YExceptionInvalidBankData() : YException("Invalid Bank Data.") {}
YExceptionUnInit::YExceptionUnInit(const juce::String& what) : YException(what + " is not initialized.") {}

namespace YErrorLog {
namespace {

std::mutex logLock;
std::unique_ptr<juce::FileLogger> logger;

}  // namespace

bool open() {
  std::lock_guard<std::mutex> guard(logLock);
  // Made when missing: on a machine without an install the log is where
  // the user learns why the plug-in has no effects.
  const juce::File folder(getUserSettingFolder());
  if (!folder.isDirectory() && !folder.createDirectory()) return false;
  auto created = std::make_unique<juce::FileLogger>(folder.getChildFile(fileName), welcomeText);
  juce::Logger::setCurrentLogger(created.get());
  logger = std::move(created);
  return true;
}

void close() {
  std::lock_guard<std::mutex> guard(logLock);
  if (juce::Logger::getCurrentLogger() == logger.get()) juce::Logger::setCurrentLogger(nullptr);
  logger.reset();
}

}  // namespace YErrorLog
