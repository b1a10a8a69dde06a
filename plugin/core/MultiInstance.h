// The instance hub: the objects that every plug-in instance of a process
// shares (error log, module loader, type resources, settings, image cache,
// and through later parts the device link, its change watcher and the
// tooltip), the registry of instance controllers and the active instance,
// which alone receives hardware control events.
//
// The first controller to register creates the hub; each registered
// controller holds it, and the last release deletes it with everything it
// owns. Leaving the registry and releasing the hub are two steps, so an
// instance can stop receiving events before it tears down and still keep the
// modules loaded until its patches are gone.
//
// Locks: the life lock serialises creating and deleting the hub; the registry
// lock (recursive) guards the registry and is held across every broadcast, so
// a controller that has left the registry is never called again. The hub is
// deleted under the life lock only, never under the registry lock: closing
// the device link waits for the device library's thread, which may be
// waiting for the registry lock.
#pragma once

#include <functional>
#include <memory>

#include "plugin/core/ControlEvent.h"
#include "plugin/core/MultiInstanceListener.h"
#include "plugin/core/VendorIOLink.h"

class DspLoader;
class MultiInstance;
class PluginTypeResources;

// A process-wide object that a later part brings to the hub; the hub deletes
// it in its place of the teardown order.
class HubPart {
public:
  virtual ~HubPart() = default;
};

// The device link as the hub and the controllers see it.
class HubDeviceLink : public HubPart {
public:
  // 0 until the interface is identified, 1 for the M9v, 2 for the P3.4e.
  virtual int identifiedModel() const = 0;
};

// Makers of the parts that later pieces fill in; an empty maker makes none.
struct HubPartMakers {
  std::function<std::unique_ptr<HubPart>(MultiInstance&)> deviceConnection;  // device-change watcher
  std::function<std::unique_ptr<HubPart>(MultiInstance&)> toolTip;
  std::function<std::unique_ptr<HubDeviceLink>(MultiInstance&)> deviceLink;
};

class MultiInstance {
public:
  static constexpr const char* kCatalogGroup = "Catalog";

  // Adds the controller (kept sorted by address, no duplicates) and takes a
  // hold on the hub, creating it when absent; the first controller with none
  // active becomes active. A controller already registered changes nothing.
  static void registerInstController(MultiInstanceListener* listener);
  // Takes the controller out of the registry; an active one stops being
  // active and no other becomes active. Its hold on the hub stays.
  static void leaveRegistry(MultiInstanceListener* listener);
  // Drops one hold; the last deletes the hub. Not under the registry lock.
  static void releaseHub();
  // Both steps at once.
  static void unregisterInstController(MultiInstanceListener* listener);

  static bool isRegistered(const MultiInstanceListener* listener);
  static bool isActiveInstance(const MultiInstanceListener* listener);
  static int registeredCount();

  // Events to the registry from the last entry to the first: 1 makes the
  // listener active and tells every other; 3 tells all; 4 and 5 all but the
  // active one; 6 gives the active one the hub's current control event.
  static void broadcastInstanceEvent(int type, MultiInstanceListener* listener);

  // The hub while it exists. Only safe to use while holding it.
  static MultiInstance* getInstanceIfCreated();

  // The process-wide device link (command 68), one object for the hub's
  // whole life; null without a hub.
  static VendorIO::VendorIOLink* getVendorIO();

  // What the next hub is made with (tests and later pieces).
  static void setPartMakers(HubPartMakers makers);

  // The device link's side: a control event from the interface goes to the
  // active instance; an identified interface is told to all.
  void onDeviceEvent(const ControlEvent& event);
  void onDeviceIdentified();
  ControlEvent currentControlEvent() const;
  // 0 without a device link.
  int identifiedModel() const;
  HubDeviceLink* deviceLink() const { return deviceLinkPart.get(); }
  DspLoader* loader() const { return dspLoader.get(); }

  MultiInstance(const MultiInstance&) = delete;
  MultiInstance& operator=(const MultiInstance&) = delete;

private:
  explicit MultiInstance(const HubPartMakers& makers);
  ~MultiInstance();

  std::unique_ptr<DspLoader> dspLoader;
  std::unique_ptr<PluginTypeResources> typeResources;
  std::unique_ptr<HubPart> deviceConnection;
  std::unique_ptr<HubPart> toolTip;
  std::unique_ptr<HubDeviceLink> deviceLinkPart;
  ControlEvent controlEvent;  // under the registry lock
};
