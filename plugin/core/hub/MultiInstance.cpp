/*
 * Keeps the process-wide hub state in one function-local static: the hub pointer, its hold count,
 * the part makers, the address-sorted listener registry with its active entry, and an atomic copy
 * of the device link. Registration creates the hub under the life lock and publishes it under the
 * registry lock. Release unpublishes it under the registry lock and deletes it after that lock is
 * dropped. The hub's constructor brings up shared objects and installs process-wide pointers; its
 * destructor closes the device link first and clears each process pointer before deleting its
 * object.
 */
#include "plugin/core/hub/MultiInstance.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "plugin/core/device/VendorIONative.h"
#include "plugin/core/foundation/FlyWeight.h"
#include "plugin/core/foundation/QovJuce_CombiXml.h"
#include "plugin/core/foundation/SettingsFiles.h"
#include "plugin/core/foundation/YCursors.h"
#include "plugin/core/foundation/YException.h"
#include "plugin/core/foundation/YInstallFolders.h"
#include "plugin/core/foundation/YLazySingleton.h"
#include "plugin/core/graph/DspLoader.h"
#include "plugin/core/graph/PluginTypeResources.h"
#include "plugin/core/graph/SharedProcessing.h"
#include "plugin/core/hub/DevConnection.h"
#include "plugin/core/hub/QOVToolTip.h"

namespace {

struct HubState {
  std::mutex lifeLock;
  // The hub's link, readable without waiting for a hub lock (the audio
  // thread lights LEDs): set when the hub is published, cleared before it is
  // deleted.
  std::atomic<std::shared_ptr<VendorIO::VendorIOLink>> link;
  MultiInstance* hub = nullptr;  // written under both locks
  int holds = 0;                 // under the life lock
  HubPartMakers makers = HubPartMakers::defaults();  // under the life lock

  std::recursive_mutex registryLock;
  std::vector<MultiInstanceListener*> registry;  // sorted by address
  MultiInstanceListener* active = nullptr;
};

// Function-local static, so it is built once on first use, from whichever thread gets here first.
HubState& state() {
  static HubState value;
  return value;
}

}  // namespace

// The device link is made and opened last, after every other part exists; an empty maker leaves
// that part null.
MultiInstance::MultiInstance(const HubPartMakers& makers) {
  YErrorLog::open();
  // Said once per hub: a host that loads the plug-in on a machine without an
  // install still gets its sound, and the log tells the user why unchanged.
  if (const juce::String missing = describeMissingInstallFolder(); missing.isNotEmpty())
    juce::Logger::writeToLog("No install folder: " + missing + ". The plug-in passes its input through unchanged and its programs are empty.");
  resetSharedProcessingValues();
  // The loader's constructor starts its scan thread at once; processDspLoader returns it until the
  // destructor clears it.
  dspLoader = std::make_unique<DspLoader>(getResourcesFolder().toStdString());
  setProcessDspLoader(dspLoader.get());
  YLazySingleton<FlyWeight>::getInstance();
  YLazySingleton<InstanceData>::getInstance();
  YLazySingleton<GlobalData>::getInstance();
  typeResources = std::make_unique<PluginTypeResources>();
  setProcessTypeResources(typeResources.get());
  if (makers.deviceConnection) deviceConnection = makers.deviceConnection(*this);
  if (makers.toolTip) toolTip = makers.toolTip(*this);
  // The catalog image group is acquired only if the FlyWeight exists, and released on the same
  // condition in the destructor.
  if (FlyWeight* cache = YLazySingleton<FlyWeight>::getInstanceIfCreated()) cache->acquire(kCatalogGroup);
  if (makers.deviceLink) vendorIO = makers.deviceLink(*this);
  // Without an interface the hub still works; a device change opens it.
  if (vendorIO) vendorIO->open();
}

// Each process-wide pointer is cleared before its object is deleted, so a later lookup finds null
// instead of a deleted object.
MultiInstance::~MultiInstance() {
  // No device change reopens the link from here on.
  deviceConnection.reset();
  // Closed for good: a holder may keep the object, never the channel.
  if (vendorIO) vendorIO->close();
  vendorIO.reset();
  if (FlyWeight* cache = YLazySingleton<FlyWeight>::getInstanceIfCreated()) cache->release(kCatalogGroup);
  toolTip.reset();
  YLazySingleton<QovJuce_CombiXml>::deleteInstance();
  // Items look their types up here until they are gone; none is left now.
  setProcessTypeResources(nullptr);
  typeResources.reset();
  YLazySingleton<GlobalData>::deleteInstance();
  YLazySingleton<InstanceData>::deleteInstance();
  YLazySingleton<FlyWeight>::deleteInstance();
  setProcessDspLoader(nullptr);
  dspLoader.reset();
  YLazySingleton<YCursors>::deleteInstance();
  YErrorLog::close();
}

// Null is ignored. The duplicate check, creation and insertion all run under the life lock, so two
// concurrent first registrations make one hub; the hub is constructed before the registry lock is
// taken and published with its link only once built.
void MultiInstance::registerInstController(MultiInstanceListener* listener) {
  if (!listener) return;
  HubState& s = state();
  std::lock_guard<std::mutex> life(s.lifeLock);
  {
    std::lock_guard<std::recursive_mutex> guard(s.registryLock);
    if (std::binary_search(s.registry.begin(), s.registry.end(), listener, std::less<>())) return;
  }
  // Example: the first registration finds no hub, creates it and sets holds to 1; a second
  // controller only raises holds to 2.
  MultiInstance* created = s.hub ? nullptr : new MultiInstance(s.makers);
  std::lock_guard<std::recursive_mutex> guard(s.registryLock);
  if (created) {
    s.hub = created;
    s.link.store(created->vendorIO);
  }
  ++s.holds;
  s.registry.insert(std::lower_bound(s.registry.begin(), s.registry.end(), listener, std::less<>()), listener);
  // Only a registration made while no instance is active sets the active one; later registrations
  // never replace it.
  if (!s.active) s.active = listener;
}

// An address not present changes nothing. Clearing active leaves no active instance until an
// activeChanged broadcast names one.
void MultiInstance::leaveRegistry(MultiInstanceListener* listener) {
  HubState& s = state();
  std::lock_guard<std::recursive_mutex> guard(s.registryLock);
  const auto place = std::lower_bound(s.registry.begin(), s.registry.end(), listener, std::less<>());
  if (place == s.registry.end() || *place != listener) return;
  s.registry.erase(place);
  if (s.active == listener) s.active = nullptr;
}

// A call with no holds is ignored; only the drop from 1 to 0 deletes. The hub is unpublished under
// the registry lock and deleted with only the life lock held, since closing the device link waits
// for the device library's thread, which may be waiting for the registry lock.
void MultiInstance::releaseHub() {
  HubState& s = state();
  std::lock_guard<std::mutex> life(s.lifeLock);
  if (s.holds == 0 || --s.holds > 0) return;
  MultiInstance* last = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(s.registryLock);
    last = s.hub;
    s.hub = nullptr;
    // Callers that already took the link from getVendorIO keep it; only later callers get null.
    s.link.store(nullptr);
    s.active = nullptr;
  }
  delete last;
}

void MultiInstance::unregisterInstController(MultiInstanceListener* listener) {
  // Checked first so a controller that never registered does not drop another controller's hold.
  if (!isRegistered(listener)) return;
  leaveRegistry(listener);
  releaseHub();
}

bool MultiInstance::isRegistered(const MultiInstanceListener* listener) {
  HubState& s = state();
  std::lock_guard<std::recursive_mutex> guard(s.registryLock);
  return std::binary_search(s.registry.begin(), s.registry.end(), listener, std::less<>());
}

bool MultiInstance::isActiveInstance(const MultiInstanceListener* listener) {
  HubState& s = state();
  std::lock_guard<std::recursive_mutex> guard(s.registryLock);
  return listener && s.active == listener;
}

int MultiInstance::registeredCount() {
  HubState& s = state();
  std::lock_guard<std::recursive_mutex> guard(s.registryLock);
  return static_cast<int>(s.registry.size());
}

// activeChanged naming an unregistered listener returns before changing or telling anything.
// hardwareControl reaches only the active listener, and only while a hub exists. Other type
// numbers tell no one.
void MultiInstance::broadcastInstanceEvent(int type, MultiInstanceListener* listener) {
  HubState& s = state();
  std::lock_guard<std::recursive_mutex> guard(s.registryLock);
  if (type == InstanceEvent::activeChanged) {
    if (!std::binary_search(s.registry.begin(), s.registry.end(), listener, std::less<>())) return;
    s.active = listener;
  }
  if (type == InstanceEvent::hardwareControl) {
    if (s.active && s.hub) s.active->onHardwareControl(s.hub->controlEvent);
    return;
  }
  // From the last entry to the first; a handler that changes the registry
  // (on this thread) makes the walk skip, never pass the end.
  for (std::size_t i = s.registry.size(); i-- > 0;) {
    if (i >= s.registry.size()) continue;
    MultiInstanceListener* entry = s.registry[i];
    switch (type) {
      case InstanceEvent::activeChanged:
        if (entry != listener) entry->onInstanceEvent(type, 0);
        break;
      case InstanceEvent::deviceIdentified:
        entry->onInstanceEvent(type, 0);
        break;
      case InstanceEvent::patchListChanged:
      case InstanceEvent::bankFolderChanged:
        // The active listener is skipped here, as the new active one is skipped for activeChanged.
        if (entry != s.active) entry->onInstanceEvent(type, 0);
        break;
      default:
        return;
    }
  }
}

MultiInstance* MultiInstance::getInstanceIfCreated() {
  HubState& s = state();
  std::lock_guard<std::recursive_mutex> guard(s.registryLock);
  return s.hub;
}

void MultiInstance::setPartMakers(HubPartMakers makers) {
  HubState& s = state();
  std::lock_guard<std::mutex> life(s.lifeLock);
  s.makers = std::move(makers);
}

// The event is stored and delivered under one hold of the recursive registry lock, so
// currentControlEvent never reads a half-written record and the broadcast can take the lock again.
void MultiInstance::onDeviceEvent(const ControlEvent& record) {
  std::lock_guard<std::recursive_mutex> guard(state().registryLock);
  controlEvent = record;
  broadcastInstanceEvent(InstanceEvent::hardwareControl, nullptr);
}

void MultiInstance::onDeviceEvent() { onDeviceEvent(event); }

// Reuses the same link object, so holders of the shared pointer keep a valid object across the
// reopen.
void MultiInstance::onDeviceChanged() {
  if (!vendorIO) return;
  vendorIO->close();
  vendorIO->open();
}

void MultiInstance::onDeviceIdentified() { broadcastInstanceEvent(InstanceEvent::deviceIdentified, nullptr); }

ControlEvent MultiInstance::currentControlEvent() const {
  std::lock_guard<std::recursive_mutex> guard(state().registryLock);
  return controlEvent;
}

// Returns 0 when there is no link, as well as before identification.
int MultiInstance::identifiedModel() const { return vendorIO ? vendorIO->deviceState().model : 0; }

// Reads the atomic copy rather than vendorIO, so it takes neither hub lock.
std::shared_ptr<VendorIO::VendorIOLink> MultiInstance::getVendorIO() { return state().link.load(); }

// deviceLink receives the hub through its ListnerVendorIO base; each maker may be replaced through
// setPartMakers.
HubPartMakers HubPartMakers::defaults() {
  HubPartMakers makers;
  makers.deviceConnection = [](MultiInstance& hub) { return std::make_unique<DevConnection>(hub); };
  makers.toolTip = [](MultiInstance&) { return QOVToolTip::makeHubPart(); };
  makers.deviceLink = [](ListnerVendorIO& hub) { return std::make_unique<VendorIO::VendorIONative>(&hub); };
  return makers;
}

void MultiInstance::restoreDefaultPartMakers() { setPartMakers(HubPartMakers::defaults()); }
