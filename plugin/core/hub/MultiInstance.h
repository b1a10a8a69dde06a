// The instance hub: the objects that every plug-in instance of a process
// shares (error log, module loader, type resources, settings, image cache,
// the device-change watcher, the editor's tooltip and the device link), the
// registry of instance controllers and the active instance, which alone
// receives hardware control events. It keeps one device link object for its
// whole life: a device change closes and reopens it.
//
// The device link is shared: command 68 hands out a shared owner, so a
// holder (an assigner lighting LEDs, the editor's hardware views) may use it
// on any thread for as long as it keeps it, also after the hub is gone. Only
// the hub opens and closes the link; it closes it before it lets it go, so a
// link that outlives the hub is closed for good: it sends nothing and keeps
// the last state the interface reported. A holder never opens it.
//
// The first controller to register creates the hub; each registered
// controller holds it, and the last release deletes it with everything it
// owns. Leaving the registry and releasing the hub are two steps, so an
// instance can stop receiving events before it tears down and still keep the
// modules loaded until its patches are gone.
//
// Locks, in the order they may be taken: the device link's device lock (its
// callback thread), the hub lock (the registry lock here), the patch
// manager's lock, a patch's lock, the assigner's lock, the graph locks. The
// device link's handle lock is a leaf. The life lock serialises creating and
// deleting the hub and is taken only by threads that hold none of those (the
// callback thread never takes it), so a new registration waits until the old
// hub and its objects are gone. The registry lock (recursive) is held across
// every broadcast, so a controller that has left the registry is never called
// again. The hub is detached under the registry lock and deleted after it is
// released: closing the device link waits for the device library's thread,
// which may be waiting for the registry lock. The device link is closed and
// reopened on the message thread (device change) holding no hub lock.
#pragma once

#include <functional>
#include <memory>

#include "plugin/core/device/ControlEvent.h"
#include "plugin/core/device/ListnerVendorIO.h"
#include "plugin/core/device/VendorIOLink.h"
#include "plugin/core/hub/DevConnectionListener.h"
#include "plugin/core/hub/MultiInstanceListener.h"

class DspLoader;
class MultiInstance;
class PluginTypeResources;

// A process-wide object that a later part brings to the hub; the hub deletes
// it in its place of the teardown order.
class HubPart {
public:
  virtual ~HubPart() = default;
};

// Makers of the hub's parts; an empty maker makes none. The defaults are
// the device-change watcher (DevConnection), the editor's tooltip
// (QOVToolTip, made and deleted on the message thread) and the device link
// over the API library (VendorIONative).
struct HubPartMakers {
  std::function<std::unique_ptr<HubPart>(MultiInstance&)> deviceConnection;  // device-change watcher
  std::function<std::unique_ptr<HubPart>(MultiInstance&)> toolTip;
  std::function<std::unique_ptr<VendorIO::VendorIOLink>(ListnerVendorIO&)> deviceLink;
  static HubPartMakers defaults();
};

class MultiInstance : public DevConnectionListener, public ListnerVendorIO {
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
  // whole life; null without a hub. Takes no lock that may wait (the audio
  // thread asks).
  static std::shared_ptr<VendorIO::VendorIOLink> getVendorIO();

  // What the next hub is made with (tests); restoreDefaultPartMakers goes
  // back to HubPartMakers::defaults.
  static void setPartMakers(HubPartMakers makers);
  static void restoreDefaultPartMakers();

  // The device link's side (its callback thread, under its device lock): the
  // event record goes to the active instance; an identified interface is
  // told to all.
  void onDeviceEvent() override;
  void onDeviceIdentified() override;
  // Tests: the event as the link would write it.
  void onDeviceEvent(const ControlEvent& event);
  ControlEvent currentControlEvent() const;
  // From the link's state: 0 until identified, 1 M9v, 2 P3.4e.
  int identifiedModel() const;
  // A device arrived or went (message thread): the link is closed and
  // opened again, the same object.
  void onDeviceChanged() override;
  DspLoader* loader() const { return dspLoader.get(); }

  MultiInstance(const MultiInstance&) = delete;
  MultiInstance& operator=(const MultiInstance&) = delete;

private:
  explicit MultiInstance(const HubPartMakers& makers);
  ~MultiInstance() override;

  std::unique_ptr<DspLoader> dspLoader;
  std::unique_ptr<PluginTypeResources> typeResources;
  std::unique_ptr<HubPart> deviceConnection;
  std::unique_ptr<HubPart> toolTip;
  std::shared_ptr<VendorIO::VendorIOLink> vendorIO;
  ControlEvent controlEvent;  // under the registry lock
};
