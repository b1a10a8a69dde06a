/*
 * Maps numbered kernel files to filter and pin objects and carries each user-mode request to the
 * driver's dispatch tables. A filter file is opened through an enabled interface's factory. A pin
 * file is opened on a filter file from a connect block and data format. Property requests and
 * frame submissions then look the file up, hold its gate shared, and check that the device still
 * accepts I/O. Each open file adds to the device's open_files and to its filter's references, so
 * closing pins and then the filter undoes the counts and runs close dispatch when the last
 * reference goes.
 */
#include "platform/ks/io_manager.h"

#include <cstring>

#include "platform/ks/interface_registry.h"
#include "platform/ks/ks_internal.h"
#include "platform/ks/pnp_tables.h"

namespace ks {

// The registry is held by reference and must outlive the manager.
io_manager::io_manager(const interface_registry& interfaces, std::function<void(device_object*)> last_file_closed)
    : interfaces_(interfaces), last_file_closed_(std::move(last_file_closed)) {}

// Closes every file still open, so each driver's close dispatch runs before the manager goes away.
io_manager::~io_manager() { close_all(); }


// ---- Files ----------------------------------------------------------------------------

std::shared_ptr<file_entry> io_manager::find_file(user::kernel_file file) const {
  // Returns a shared entry, so it stays alive even if close removes it from the table meanwhile.
  std::lock_guard lock(mutex_);
  auto found = files_.find(file);
  return found == files_.end() ? nullptr : found->second;
}

user::kernel_file io_manager::add_file(std::shared_ptr<file_entry> entry) {
  std::lock_guard lock(mutex_);
  // Numbers start at 1, leaving 0 as the value written to *file when an open fails.
  const user::kernel_file id = next_file_++;
  files_.emplace(id, std::move(entry));
  return id;
}

std::size_t io_manager::open_file_count() const {
  std::lock_guard lock(mutex_);
  return files_.size();
}

// Drops one count of open files; the last one of a surprise-removed device
// lets its removal finish.
void io_manager::drop_open_file(device_object* device) {
  bool last = false;
  {
    std::lock_guard lock(device->objects_mutex());
    --device->open_files;
    // The callback fires only for the drop that brings the count to zero on a surprise-removed
    // device, and it runs after the mutex is released.
    last = device->open_files == 0 && device->state == pnp_state::surprise_removed;
  }
  if (last) last_file_closed_(device);
}

std::uint32_t io_manager::open(std::uint32_t process_id, const std::string& path, user::kernel_file* file) {
  if (file == nullptr) return status_invalid_parameter;
  *file = 0;
  std::shared_ptr<factory_object> factory = interfaces_.enabled_factory(path);
  if (!factory) return status_object_name_not_found;
  std::shared_ptr<device_object> device = factory->device.lock();
  if (!device) return status_object_name_not_found;
  {
    std::lock_guard lock(device->objects_mutex());
    // Both counts rise under the same lock that checked the device is started, so open_files
    // already includes this file before create dispatch runs.
    if (device->state != pnp_state::started || factory->deleted) return status_object_name_not_found;
    ++device->open_files;
    ++factory->open_filters;
  }

  auto filter = std::make_shared<filter_object>();
  filter->descriptor = factory->descriptor;
  filter->context = factory->context;
  filter->device = device;
  filter->factory = factory;
  filter->pin_counts.assign(factory->descriptor->pins.size(), 0);
  // The filter's own file holds one reference; each pin opened on it adds one more.
  filter->references = 1;

  nt_status status = status_success;
  const ks_filter_dispatch* dispatch = factory->descriptor->dispatch;
  if (dispatch != nullptr && dispatch->create != nullptr) {
    ks_request request;
    request.filter = filter.get();
    // Filter create dispatch runs between the device's acquire and release, outside objects_mutex.
    device->acquire();
    status = dispatch->create(filter.get(), request);
    device->release();
  }
  // On failure both counts are undone; drop_open_file may then report the last file of a device
  // that was surprise-removed during the create.
  if (!nt_success(status)) {
    {
      std::lock_guard lock(device->objects_mutex());
      --factory->open_filters;
    }
    drop_open_file(device.get());
    return status;
  }
  // created marks that close dispatch is owed; release_filter runs it only when this is set.
  filter->created = true;
  {
    std::lock_guard lock(device->objects_mutex());
    device->filters.push_back(filter);
  }
  auto entry = std::make_shared<file_entry>();
  entry->process_id = process_id;
  entry->filter = filter;
  *file = add_file(std::move(entry));
  return status_success;
}

std::uint32_t io_manager::open_pin(std::uint32_t process_id, user::kernel_file filter_file,
                                    const std::vector<std::uint8_t>& create, user::kernel_file* file) {
  if (file == nullptr) return status_invalid_parameter;
  *file = 0;
  std::shared_ptr<file_entry> parent = find_file(filter_file);
  // A pin file cannot be the parent of another pin.
  if (!parent || parent->pin) return status_invalid_handle;
  // The shared gate keeps the parent filter file from closing until the pin is set up.
  std::shared_lock gate(parent->gate);
  if (parent->closed) return status_invalid_handle;
  std::shared_ptr<filter_object> filter = parent->filter;
  std::shared_ptr<device_object> device = filter->device;
  if (!device->accepts_io()) return status_device_removed;

  // The create buffer is a ks_pin_connect followed by a ks_data_format whose format_size may cover
  // extra bytes after it; e.g. with 16 trailing bytes, format_size may be up to
  // sizeof(ks_data_format) + 16 but no more.
  if (create.size() < sizeof(ks_pin_connect) + sizeof(ks_data_format)) return status_invalid_parameter;
  ks_pin_connect connect;
  std::memcpy(&connect, create.data(), sizeof(connect));
  ks_data_format format;
  std::memcpy(&format, create.data() + sizeof(connect), sizeof(format));
  if (format.format_size < sizeof(format) || format.format_size > create.size() - sizeof(connect))
    return status_invalid_parameter;
  // pin_id indexes the filter descriptor's pins, so it must be below their count.
  if (connect.pin_id >= filter->descriptor->pins.size()) return status_invalid_parameter;
  const ks_pin_descriptor& descriptor = filter->descriptor->pins[connect.pin_id];
  // Only pins that have a dispatch table and a communication kind other than none or bridge may be
  // created.
  if (descriptor.dispatch == nullptr || descriptor.communication == ks_pin_communication::none ||
      descriptor.communication == ks_pin_communication::bridge)
    return status_invalid_device_request;

  std::lock_guard control(filter->control);
  // The instance limit check, create dispatch and count update all happen under the filter's
  // control mutex, which stays held until this function returns.
  if (filter->pin_counts[connect.pin_id] >= descriptor.instances_possible) return status_device_busy;
  const ks_data_range* range = matching_range(descriptor, format);
  if (range == nullptr) return status_no_match;

  auto pin = std::make_shared<pin_object>();
  pin->descriptor = &descriptor;
  pin->id = connect.pin_id;
  pin->context = filter->context;
  pin->data_flow = descriptor.data_flow;
  pin->communication = descriptor.communication;
  pin->filter = filter;
  // The pin keeps its own copy of the format and its extra bytes; connection_format points into
  // that copy, so the vector must not be resized afterwards.
  pin->format.assign(create.begin() + sizeof(connect), create.begin() + sizeof(connect) + format.format_size);
  pin->connection_format = reinterpret_cast<const ks_data_format*>(pin->format.data());
  pin->leading.pin = pin.get();

  nt_status status = status_success;
  // set_data_format gets no previous format and the range that matched the requested format.
  if (descriptor.dispatch->set_data_format != nullptr)
    status = descriptor.dispatch->set_data_format(pin.get(), nullptr, range);
  if (nt_success(status) && descriptor.dispatch->create != nullptr) {
    ks_request request;
    request.filter = filter.get();
    request.pin = pin.get();
    status = descriptor.dispatch->create(pin.get(), request);
  }
  // A failed set_data_format or create drops the pin without touching the instance count, the
  // filter's references or the device's open files.
  if (!nt_success(status)) return status;
  pin->created = true;
  ++filter->pin_counts[connect.pin_id];
  filter->pins.push_back(pin);
  {
    // The pin's file takes a filter reference and an open file count, both dropped again by
    // close_file.
    std::lock_guard lock(device->objects_mutex());
    ++filter->references;
    ++device->open_files;
  }
  auto entry = std::make_shared<file_entry>();
  entry->process_id = process_id;
  entry->filter = filter;
  entry->pin = pin;
  *file = add_file(std::move(entry));
  return status_success;
}

std::uint32_t io_manager::io_control(user::kernel_file file, std::uint32_t code,
                                      const std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& output,
                                      std::uint32_t* information) {
  if (information != nullptr) *information = 0;
  std::shared_ptr<file_entry> entry = find_file(file);
  if (!entry) return status_invalid_handle;
  // Shared gate: many calls may run on one file at once, but a close waits until they end.
  std::shared_lock gate(entry->gate);
  if (entry->closed) return status_invalid_handle;
  if (!entry->filter->device->accepts_io()) return status_device_removed;
  // Event requests go to the pin helpers with the file's pin, which is null for a filter file.
  if (code == ioctl_ks_enable_event) return enable_pin_event(entry->pin.get(), input, output);
  if (code == ioctl_ks_disable_event) return disable_pin_event(entry->pin.get(), input);
  if (code != ioctl_ks_property) return status_invalid_device_request;

  // Kernel-side copies: the handler never sees the caller's memory.
  std::vector<std::uint8_t> property = input;
  // The incoming contents of output form the starting data buffer, and its size is the output
  // length handed to the handler.
  std::vector<std::uint8_t> data = output;
  ks_request request;
  request.filter = entry->filter.get();
  request.pin = entry->pin.get();
  request.input_length = static_cast<std::uint32_t>(property.size());
  request.output_length = static_cast<std::uint32_t>(data.size());
  if (property.size() < sizeof(ks_property)) return status_invalid_buffer_size;
  ks_property header;
  std::memcpy(&header, property.data(), sizeof(header));

  nt_status status;
  // A topology property is served by the addressed node's automation table only, and node_id must
  // be below the filter descriptor's node count.
  if (header.flags & property_type_topology) {
    if (property.size() < sizeof(ks_node_property)) return status_invalid_buffer_size;
    ks_node_property node;
    std::memcpy(&node, property.data(), sizeof(node));
    const auto& nodes = entry->filter->descriptor->nodes;
    if (node.node_id >= nodes.size()) return status_invalid_parameter;
    request.node_id = node.node_id;
    status = ks_dispatch_property(nodes[node.node_id].automation, request, property.data(), data.data());
  } else {
    // Other properties try the built-in pin or filter table first and fall back to the
    // descriptor's own table only when the built-in one answers status_not_found.
    const ks_automation_table* builtin = entry->pin ? pin_builtin_properties() : filter_builtin_properties();
    status = ks_dispatch_property(builtin, request, property.data(), data.data());
    if (status == status_not_found) {
      const ks_automation_table* own =
          entry->pin ? entry->pin->descriptor->automation : entry->filter->descriptor->automation;
      status = ks_dispatch_property(own, request, property.data(), data.data());
    }
  }
  // A handler cannot report more bytes than the buffer holds.
  if (request.information > data.size() && status != status_buffer_overflow)
    request.information = static_cast<std::uint32_t>(data.size());
  // With status_buffer_overflow the unclamped count goes back, telling the caller how many bytes
  // the property needs.
  if (information != nullptr) *information = request.information;
  output = std::move(data);
  return status;
}

std::uint32_t io_manager::submit_frame(user::kernel_file file, std::uint32_t code,
                                        const std::vector<std::uint8_t>& header_bytes,
                                        const std::vector<std::uint8_t>& data, std::uint64_t* token) {
  if (token == nullptr) return status_invalid_parameter;
  *token = 0;
  std::shared_ptr<file_entry> entry = find_file(file);
  if (!entry || !entry->pin) return status_invalid_handle;
  std::shared_lock gate(entry->gate);
  if (entry->closed) return status_invalid_handle;
  pin_object* pin = entry->pin.get();
  if (!entry->filter->device->accepts_io()) return status_device_removed;
  // Writes feed an input pin and reads drain an output pin; any other pairing, such as a read on
  // an in pin, is refused.
  const bool write = code == ioctl_ks_write_stream;
  if (!write && code != ioctl_ks_read_stream) return status_invalid_device_request;
  if (write != (pin->data_flow == ks_pin_data_flow::in)) return status_invalid_device_request;
  if (header_bytes.size() < sizeof(ks_stream_header)) return status_invalid_buffer_size;
  ks_stream_header header;
  std::memcpy(&header, header_bytes.data(), sizeof(header));
  // Example: a frame_extent of 4096 needs exactly 4096 data bytes, and a write may report at most
  // 4096 bytes used; a read's data_used starts at 0.
  if (header.size < sizeof(ks_stream_header) || data.size() != header.frame_extent ||
      (write && header.data_used > header.frame_extent))
    return status_invalid_parameter;
  // A stopped pin takes no frames; in any other state they are queued.
  if (pin->current_state.load() == ks_state::stop) return status_invalid_device_state;

  auto frame = std::make_shared<frame_record>();
  frame->data = data;
  frame->header.type_specific_flags = header.type_specific_flags;
  frame->header.presentation_time = header.presentation_time;
  frame->header.duration = header.duration;
  frame->header.frame_extent = header.frame_extent;
  frame->header.data_used = write ? header.data_used : 0;
  // header.data points into the frame's own copy, not into the caller's buffer.
  frame->header.data = frame->data.data();
  frame->header.options_flags = header.options_flags;
  bool schedule = false;
  {
    std::lock_guard lock(pin->queue_mutex);
    // close_file sets closing under this same mutex, so a frame either lands before the flush that
    // cancels it or is refused.
    if (pin->closing) return status_invalid_handle;
    frame->token = pin->next_token++;
    pin->queue.push_back(frame);
    // A process call is scheduled only when process_pended is clear at queue time and the pin's
    // state allows processing; otherwise the frame waits in the queue.
    schedule = !pin->process_pended;
  }
  if (schedule && pin->state_allows_processing()) pin->schedule_process();
  *token = frame->token;
  // Submission always answers status_pending; collect_frame takes the token to fetch the result.
  return status_pending;
}

std::uint32_t io_manager::collect_frame(user::kernel_file file, std::uint64_t token,
                                         std::vector<std::uint8_t>& header_bytes, std::vector<std::uint8_t>& data) {
  std::shared_ptr<file_entry> entry = find_file(file);
  if (!entry || !entry->pin) return status_invalid_handle;
  pin_object* pin = entry->pin.get();
  std::lock_guard lock(pin->queue_mutex);
  auto found = pin->finished.find(token);
  // A token not yet finished gives status_pending while still queued and status_invalid_parameter
  // otherwise, including a token already collected, since collecting erases it.
  if (found == pin->finished.end()) {
    for (const auto& queued : pin->queue)
      if (queued->token == token) return status_pending;
    return status_invalid_parameter;
  }
  std::shared_ptr<frame_record> frame = found->second;
  pin->finished.erase(found);
  ks_stream_header header{};
  // The returned header is rebuilt from the frame with its size set and no data pointer; the bytes
  // go back in data.
  header.size = sizeof(header);
  header.type_specific_flags = frame->header.type_specific_flags;
  header.presentation_time = frame->header.presentation_time;
  header.duration = frame->header.duration;
  header.frame_extent = frame->header.frame_extent;
  header.data_used = frame->header.data_used;
  header.options_flags = frame->header.options_flags;
  header_bytes.assign(reinterpret_cast<const std::uint8_t*>(&header),
                      reinterpret_cast<const std::uint8_t*>(&header) + sizeof(header));
  data = frame->data;
  // The result is the status the frame finished with, e.g. status_cancelled for one flushed by a
  // close.
  return frame->status;
}

void io_manager::release_filter(const std::shared_ptr<filter_object>& filter) {
  device_object* device = filter->device.get();
  {
    std::lock_guard lock(device->objects_mutex());
    // Only the release that brings references to zero goes on; e.g. a filter with two pin files
    // open holds three references and closes on the third release.
    if (--filter->references > 0) return;
    --filter->factory->open_filters;
    // The erase also drops expired weak entries from the device's filter list.
    std::erase_if(device->filters, [&](const auto& weak) {
      auto other = weak.lock();
      return !other || other == filter;
    });
  }
  const ks_filter_dispatch* dispatch = filter->descriptor->dispatch;
  // Close dispatch runs outside objects_mutex, and only for a filter whose create succeeded.
  if (filter->created && dispatch != nullptr && dispatch->close != nullptr) {
    ks_request request;
    request.filter = filter.get();
    device->acquire();
    dispatch->close(filter.get(), request);
    device->release();
  }
}

std::uint32_t io_manager::close_file(const std::shared_ptr<file_entry>& entry) {
  std::unique_lock gate(entry->gate);
  // The exclusive gate waits for calls holding it shared; a second close of the same entry answers
  // status_invalid_handle.
  if (entry->closed) return status_invalid_handle;
  entry->closed = true;
  std::shared_ptr<device_object> device = entry->filter->device;
  if (auto pin = entry->pin) {
    // A closing pin passes down to stop, loses its frames, waits for a
    // process call in flight, and then is closed.
    set_pin_state(pin.get(), ks_state::stop);
    {
      std::lock_guard lock(pin->queue_mutex);
      pin->closing = true;
      pin->flush(status_cancelled);
    }
    { std::lock_guard processing(pin->process_mutex); }
    {
      // The pin's close dispatch, count decrement and list removal happen under the filter's
      // control mutex, the same one open_pin holds.
      std::lock_guard control(entry->filter->control);
      if (pin->descriptor->dispatch->close != nullptr) {
        ks_request request;
        request.filter = entry->filter.get();
        request.pin = pin.get();
        pin->descriptor->dispatch->close(pin.get(), request);
      }
      --entry->filter->pin_counts[pin->id];
      std::erase_if(entry->filter->pins, [&](const auto& weak) {
        auto other = weak.lock();
        return !other || other == pin;
      });
    }
  }
  // For a pin file this drops the reference the pin's file took; for a filter file it drops the
  // filter's own reference.
  release_filter(entry->filter);
  drop_open_file(device.get());
  return status_success;
}

std::uint32_t io_manager::close(user::kernel_file file) {
  std::shared_ptr<file_entry> entry;
  {
    std::lock_guard lock(mutex_);
    auto found = files_.find(file);
    if (found == files_.end()) return status_invalid_handle;
    entry = found->second;
    // The entry leaves the table first, so no new call can find the file while it closes.
    files_.erase(found);
  }
  return close_file(entry);
}

void io_manager::close_process(std::uint32_t process_id) {
  std::vector<user::kernel_file> owned;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, entry] : files_)
      if (entry->process_id == process_id) owned.push_back(id);
  }
  // Pins before their filters, so each filter closes once its pins are gone.
  for (auto it = owned.rbegin(); it != owned.rend(); ++it) close(*it);
}

// Uses the same newest-first order as close_process, across every process, so a filter opened at 3
// with a pin at 5 closes 5 before 3.
void io_manager::close_all() {
  std::vector<user::kernel_file> open_files;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, entry] : files_) open_files.push_back(id);
  }
  for (auto it = open_files.rbegin(); it != open_files.rend(); ++it) close(*it);
}

}  // namespace ks
