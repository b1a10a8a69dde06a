#pragma once
// The engine's view of the synchronisation page that the kernel shares with
// its direct-stream clients. The kernel writes the page while the engine
// reads it: every read is one acquire load, every write one release store
// of a field the client owns (arm and resync flags, restart times and
// their acknowledgements, the new-half flag), and the ready count changes
// only by an atomic read-modify-write, as the kernel's increment does.
// Nothing read here is trusted; callers check halves and times.
//
// The page must be 8-byte aligned (the kernel maps whole pages). Any thread.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "common/direct_stream_records.h"

class sync_page_view {
 public:
  explicit sync_page_view(common::stream_sync_block* page = nullptr) : page_(page) {}

  bool valid() const { return page_ != nullptr; }
  common::stream_sync_block* page() const { return page_; }

  std::uint32_t running() const { return load<std::uint32_t>(offsetof(common::stream_sync_block, running)); }
  void set_running(bool on) { store<std::uint32_t>(offsetof(common::stream_sync_block, running), on ? 1 : 0); }
  std::int32_t current_half() const { return load<std::int32_t>(offsetof(common::stream_sync_block, current_half)); }
  void set_resync_request(bool on) {
    store<std::uint32_t>(offsetof(common::stream_sync_block, resync_request), on ? 1 : 0);
  }
  void clear_report_valid() { store<std::uint32_t>(offsetof(common::stream_sync_block, report_valid), 0); }
  std::uint32_t flip_counter() const {
    return load<std::uint32_t>(offsetof(common::stream_sync_block, flip_counter));
  }
  // Takes one ready half: decrements the ready count when it is above 0.
  bool take_ready() {
    std::atomic_ref<std::uint32_t> count(*field<std::uint32_t>(offsetof(common::stream_sync_block, flip_counter)));
    std::uint32_t seen = count.load(std::memory_order_acquire);
    while (seen != 0)
      if (count.compare_exchange_weak(seen, seen - 1, std::memory_order_acq_rel, std::memory_order_acquire))
        return true;
    return false;
  }
  // Half must be 0 or 1.
  std::int64_t latest_time(int half) const {
    return load<std::int64_t>(offsetof(common::stream_sync_block, latest_time) + 8 * static_cast<std::size_t>(half));
  }
  std::int64_t earliest_time(int half) const {
    return load<std::int64_t>(offsetof(common::stream_sync_block, earliest_time) +
                              8 * static_cast<std::size_t>(half));
  }
  std::int64_t last_flip_time() const {
    return load<std::int64_t>(offsetof(common::stream_sync_block, last_flip_time));
  }

  // Client entries, index below max_sync_clients.
  std::uint32_t client_in_use(std::size_t client) const {
    return load<std::uint32_t>(client_offset(client, offsetof(common::sync_client_status, in_use)));
  }
  std::int32_t client_half(std::size_t client) const {
    return load<std::int32_t>(client_offset(client, offsetof(common::sync_client_status, reported_half)));
  }
  std::int64_t client_output_time(std::size_t client, int half) const {
    return load<std::int64_t>(
        client_offset(client, offsetof(common::sync_client_status, output_time) + 8 * static_cast<std::size_t>(half)));
  }
  std::int64_t client_input_time(std::size_t client, int half) const {
    return load<std::int64_t>(
        client_offset(client, offsetof(common::sync_client_status, input_time) + 8 * static_cast<std::size_t>(half)));
  }
  bool client_engine_gone(std::size_t client) const {
    return (load<std::uint32_t>(client_offset(client, offsetof(common::sync_client_status, engine_gone))) & 1) != 0;
  }
  void request_restart(std::size_t client, std::int64_t time) {
    store<std::int64_t>(client_offset(client, offsetof(common::sync_client_status, restart_time)), time);
    store<std::uint32_t>(client_offset(client, offsetof(common::sync_client_status, resync_acknowledged)), 0);
  }

 private:
  static constexpr std::size_t client_offset(std::size_t client, std::size_t field) {
    return offsetof(common::stream_sync_block, clients) + client * sizeof(common::sync_client_status) + field;
  }
  template <class T>
  T* field(std::size_t offset) const {
    return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(page_) + offset);
  }
  template <class T>
  T load(std::size_t offset) const {
    return std::atomic_ref<T>(*field<T>(offset)).load(std::memory_order_acquire);
  }
  template <class T>
  void store(std::size_t offset, T value) {
    std::atomic_ref<T>(*field<T>(offset)).store(value, std::memory_order_release);
  }

  common::stream_sync_block* page_;
};
