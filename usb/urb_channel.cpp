/*
 * Sends URBs to the bus one at a time and waits for each, counting outstanding I/O from a baseline
 * of 1 so removal can drain the channel. Each submission wraps its URB in a pool request, lists it
 * as published while in flight so cancel_published can reach it, then frees it. The descriptor,
 * string, class-control, configuration, interface and pipe-reset helpers each build one URB and
 * share the configuration handle and cached language id.
 */
#include "usb/urb_channel.h"

#include <algorithm>
#include <cstring>

#include "platform/kernel/pool.h"
#include "platform/usb/configuration_request.h"
#include "platform/usb/descriptor_walk.h"
#include "platform/usb/urb_request.h"
#include "platform/usb/usb_descriptors.h"
#include "usb/string_descriptor.h"

namespace usb {
namespace {

namespace pk = platform::kernel;
namespace pu = platform::usb;

constexpr std::uint32_t urb_pool_tag = 0x42525555;      // "UURB"
constexpr std::uint32_t request_pool_tag = 0x51525555;  // "UURQ"
constexpr std::int64_t drain_round = 100 * 10000;       // 100 ms in 100-ns units

// A URB in pool memory, freed with its owner.
template <class Urb>
struct pooled_urb {
  // Header length and function are set only when allocation succeeded; callers test urb for null,
  // and the destructor frees it on every return path.
  explicit pooled_urb(std::uint16_t function) : urb(pk::pool_new<Urb>(urb_pool_tag)) {
    if (!urb) return;
    urb->hdr.length = sizeof(Urb);
    urb->hdr.function = function;
  }
  ~pooled_urb() { pk::pool_delete(urb); }
  pooled_urb(const pooled_urb&) = delete;
  pooled_urb& operator=(const pooled_urb&) = delete;
  Urb* urb;
};

}  // namespace

// True for exactly three statuses; any other failure counts as the device still being there.
bool device_gone_status(nt_status status) {
  return status == common::status_no_such_device || status == common::status_device_not_connected ||
         status == common::status_device_removed;
}

urb_channel::urb_channel() = default;

// Restores the baseline of one count for the channel itself, so idle_ stays unsignalled and
// single_request_ signalled until a request raises the count to 2.
void urb_channel::reset_io_count() {
  pk::spin_lock_guard guard(lock_);
  outstanding_ = 1;
  idle_.reset();
  single_request_.set();
}

std::uint32_t urb_channel::outstanding() const {
  pk::spin_lock_guard guard(lock_);
  return outstanding_;
}

void urb_channel::count_up() {
  pk::spin_lock_guard guard(lock_);
  // Reaching 2 means a real request is out beside the baseline, so the drain waiter's
  // single-request event is cleared.
  if (++outstanding_ == 2) single_request_.reset();
  idle_.reset();
}

void urb_channel::count_down() {
  pk::spin_lock_guard guard(lock_);
  // A count already at 0 stays there, so surplus count_down calls cannot wrap the unsigned
  // counter.
  if (outstanding_ == 0) return;
  --outstanding_;
  if (outstanding_ == 1) single_request_.set();
  if (outstanding_ == 0) idle_.set();
}

// Waits until only the baseline is left, then drops it and waits for zero; if a request started
// within that round, the baseline is taken back and the loop starts over. Both waits repeat in 100
// ms rounds with no overall limit.
void urb_channel::wait_for_io_drain() {
  for (;;) {
    while (single_request_.wait(drain_round) != platform::wait_signalled_0) {
    }
    count_down();
    if (idle_.wait(drain_round) == platform::wait_signalled_0) return;
    count_up();
  }
}

nt_status urb_channel::submit_urb_sync(pu::urb_header* urb) {
  if (!bus_ || !urb) return common::status_unsuccessful;
  auto* request = pk::pool_new<pk::request>(request_pool_tag);
  if (!request) return common::status_insufficient_resources;
  request->code = pu::ioctl_internal_usb_submit_urb;
  request->context = urb;
  // Counted before submission so a drain started meanwhile waits for this request's completion.
  count_up();
  {
    pk::spin_lock_guard guard(lock_);
    published_.push_back(request);
  }
  pu::submit_urb_request(*bus_, *request);
  const nt_status status = request->wait();
  {
    pk::spin_lock_guard guard(lock_);
    published_.erase(std::find(published_.begin(), published_.end(), request));
  }
  count_down();
  pk::pool_delete(request);
  return status;
}

void urb_channel::cancel_published() {
  // Cancelling under the lock keeps each request alive until it is
  // cancelled; its completion runs on the bus, never back into this lock.
  pk::spin_lock_guard guard(lock_);
  for (pk::request* request : published_) request->cancel();
}

std::uint32_t urb_channel::get_frame_number() {
  pooled_urb<pu::urb_frame_number> frame(pu::urb_function_get_current_frame_number);
  if (!frame.urb || !common::nt_success(submit_urb_sync(&frame.urb->hdr))) return 0;
  return frame.urb->frame_number;
}

nt_status urb_channel::get_descriptor(std::uint8_t type, std::uint8_t index, std::uint16_t language, void* buffer,
                                      std::uint32_t length, std::uint32_t& received) {
  received = 0;
  pooled_urb<pu::urb_control_descriptor_request> get(pu::urb_function_get_descriptor_from_device);
  if (!get.urb) return common::status_insufficient_resources;
  get.urb->transfer_buffer = buffer;
  get.urb->transfer_buffer_length = length;
  get.urb->descriptor_type = type;
  get.urb->index = index;
  get.urb->language_id = language;
  const nt_status status = submit_urb_sync(&get.urb->hdr);
  // The received count is the URB's transfer length after completion, capped at the buffer length.
  if (common::nt_success(status)) received = std::min(get.urb->transfer_buffer_length, length);
  return status;
}

std::u16string urb_channel::get_string(std::uint8_t index) {
  // Index 0 is the language table, not a string, so it yields empty text.
  if (index == 0) return {};
  std::uint8_t reply[string_reply_size] = {};
  std::uint32_t received = 0;
  // The first language of string 0 is fetched once and cached; if the reply gives 0, the table is
  // asked for again on the next call.
  if (language_ == 0) {
    if (!common::nt_success(get_descriptor(pu::descriptor_type_string, 0, 0, reply, sizeof reply, received)))
      return {};
    language_ = first_language_id(reply, received);
  }
  if (!common::nt_success(get_descriptor(pu::descriptor_type_string, index, language_, reply, sizeof reply, received)))
    return {};
  return decode_string_descriptor(reply, received);
}

nt_status urb_channel::class_control(std::uint8_t request_type, std::uint8_t request, std::uint16_t value,
                                     std::uint16_t index, void* data, std::uint32_t length,
                                     pu::usbd_pipe_handle pipe) {
  pooled_urb<pu::urb_control_transfer> control(pu::urb_function_control_transfer);
  if (!control.urb) return common::status_insufficient_resources;
  control.urb->pipe_handle = pipe;
  // Only IN requests set the direction flag and allow short transfers; OUT requests set no flags
  // here.
  if (request_type & pu::request_type_in)
    control.urb->transfer_flags = pu::usbd_transfer_direction_in | pu::usbd_short_transfer_ok;
  control.urb->transfer_buffer = data;
  control.urb->transfer_buffer_length = length;
  // The setup packet is little-endian: value 0x0100 becomes bytes 0x00, 0x01, and wLength is the
  // buffer length.
  const std::uint8_t setup[8] = {request_type,
                                 request,
                                 static_cast<std::uint8_t>(value),
                                 static_cast<std::uint8_t>(value >> 8),
                                 static_cast<std::uint8_t>(index),
                                 static_cast<std::uint8_t>(index >> 8),
                                 static_cast<std::uint8_t>(length),
                                 static_cast<std::uint8_t>(length >> 8)};
  std::memcpy(control.urb->setup_packet.data(), setup, sizeof setup);
  return submit_urb_sync(&control.urb->hdr);
}

nt_status urb_channel::select_configuration(const std::uint8_t* config, std::size_t length) {
  const std::size_t span = pu::configuration_span(config, length);
  if (span == 0) return common::status_unsuccessful;
  std::vector<pu::usbd_interface_list_entry> list;
  // config[4] is bNumInterfaces; each interface number must have a descriptor at any alternate
  // setting, and the list ends with an empty entry.
  for (std::uint8_t number = 0; number < config[4]; ++number) {
    const std::uint8_t* found =
        pu::usbd_parse_configuration_descriptor_ex(config, span, config, number, -1, -1, -1, -1);
    if (!found) return common::status_unsuccessful;
    list.push_back({found, nullptr});
  }
  list.push_back({});
  auto request = pu::usbd_create_configuration_request_ex(config, span, list.data());
  if (!request) return common::status_insufficient_resources;
  const nt_status status = submit_urb_sync(&request->urb.hdr);
  if (common::nt_success(status)) configuration_ = request->urb.configuration_handle;
  return status;
}

nt_status urb_channel::select_no_configuration() {
  pooled_urb<pu::urb_select_configuration> none(pu::urb_function_select_configuration);
  if (!none.urb) return common::status_insufficient_resources;
  const nt_status status = submit_urb_sync(&none.urb->hdr);
  configuration_ = 0;
  return status;
}

nt_status urb_channel::select_alternate_setting(const std::uint8_t* config, std::size_t length,
                                                std::uint8_t interface_number, std::uint8_t alternate_setting,
                                                pu::usbd_interface_information& pipes) {
  const std::uint8_t* found = pu::usbd_parse_configuration_descriptor_ex(config, length, config, interface_number,
                                                                         alternate_setting, -1, -1, -1);
  if (!found) return common::status_device_configuration_error;
  const pu::interface_fields fields = pu::read_interface(found);
  pooled_urb<pu::urb_select_interface> select(pu::urb_function_select_interface);
  if (!select.urb) return common::status_insufficient_resources;
  select.urb->configuration_handle = configuration_;
  pu::usbd_interface_information& info = select.urb->interface;
  info.interface_number = interface_number;
  info.alternate_setting = alternate_setting;
  info.number_of_pipes = std::min<std::uint32_t>(fields.endpoint_count, pu::usbd_max_pipes_per_interface);
  // Only nonzero alternate settings of audio-streaming interfaces get the map-add-transfers flag
  // on each pipe; pipes of other interfaces get no flag here.
  const bool streaming = fields.interface_class == pu::class_audio &&
                         fields.interface_subclass == pu::subclass_audio_streaming && alternate_setting != 0;
  for (std::uint32_t i = 0; i < info.number_of_pipes; ++i)
    if (streaming) info.pipes[i].pipe_flags = pu::usbd_pf_map_add_transfers;
  const nt_status status = submit_urb_sync(&select.urb->hdr);
  // The caller's record is written only on success, with the interface record as it stands after
  // the submission.
  if (common::nt_success(status)) pipes = info;
  return status;
}

nt_status urb_channel::reset_pipe(pu::usbd_pipe_handle pipe) {
  pooled_urb<pu::urb_pipe_request> reset(pu::urb_function_sync_reset_pipe_and_clear_stall);
  if (!reset.urb) return common::status_insufficient_resources;
  reset.urb->pipe_handle = pipe;
  return submit_urb_sync(&reset.urb->hdr);
}

}  // namespace usb
