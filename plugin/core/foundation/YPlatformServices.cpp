/*
 * Each service has a default Linux object in static storage and an atomic pointer to the object in
 * use. The accessors dereference that pointer and the setters swap it, with null putting the
 * default back. No lock guards the pointer beyond its atomic load, so a replacement must outlive
 * every call that may already have fetched it.
 */
#include "plugin/core/foundation/YPlatformServices.h"

#include <atomic>

#include "plugin/core/foundation/YInstallFolders.h"
#include "plugin/core/foundation/YLinuxServices.h"

namespace {

YLinuxInstallPathSource linuxInstallPath;
YLinuxUserNameSource linuxUserName;
YJuceWindowModality juceWindowModality;
YLinuxTimerResolution linuxTimerResolution;
YLinuxProcessorTimeSource linuxProcessorTimes;

std::atomic<YInstallPathSource*> currentInstallPath{&linuxInstallPath};
std::atomic<YUserNameSource*> currentUserName{&linuxUserName};
std::atomic<YWindowModality*> currentWindowModality{&juceWindowModality};
std::atomic<YTimerResolution*> currentTimerResolution{&linuxTimerResolution};
std::atomic<YProcessorTimeSource*> currentProcessorTimes{&linuxProcessorTimes};

}  // namespace

namespace YPlatformServices {

// Never null, because every setter stores the default in place of null.
YInstallPathSource& installPath() { return *currentInstallPath.load(); }
YUserNameSource& userName() { return *currentUserName.load(); }
YWindowModality& windowModality() { return *currentWindowModality.load(); }
YTimerResolution& timerResolution() { return *currentTimerResolution.load(); }
YProcessorTimeSource& processorTimes() { return *currentProcessorTimes.load(); }

void setInstallPathSource(YInstallPathSource* source) {
  currentInstallPath.store(source != nullptr ? source : &linuxInstallPath);
  // The cached install folder was read through the old source, so it is dropped and the next
  // getInstallFolder reads through the new one.
  forgetInstallFolder();
}

void setUserNameSource(YUserNameSource* source) { currentUserName.store(source != nullptr ? source : &linuxUserName); }

void setWindowModality(YWindowModality* modality) {
  currentWindowModality.store(modality != nullptr ? modality : &juceWindowModality);
}

void setTimerResolution(YTimerResolution* resolution) {
  currentTimerResolution.store(resolution != nullptr ? resolution : &linuxTimerResolution);
}

void setProcessorTimeSource(YProcessorTimeSource* source) {
  currentProcessorTimes.store(source != nullptr ? source : &linuxProcessorTimes);
}

}  // namespace YPlatformServices
