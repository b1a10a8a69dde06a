#pragma once
// A synchronisation block of direct-stream clients: up to 32 clients (one
// per session and engine) that flip between the two halves of their
// buffers together, and the page the block shares with the process that
// made it (common::stream_sync_block).
//
// The driver keeps every value it decides with in the block itself (each
// client's reported half, pending flip, stamps and positions, the current
// half) and only mirrors them to the page; of the page it reads only the
// fields the client writes (running, resynchronisation request and
// acknowledgement, restart time, exclusive flag), each once per use, and
// never indexes with them. Page fields are written with release stores, a
// 64-bit field in one store; the flip counter, which a polling client
// decrements, changes only by atomic read-modify-write.
//
// Ownership: the direct-stream worker makes and frees blocks under the
// device mutex; a block lives while it has clients. Channel buffers point
// at their client's block; they are detached (under their engine's lock)
// before their client's entry is freed.
//
// Locks: the block's spin lock comes after the engine locks; the mix and
// capture (engine lock held) take it for a flip, the synchronisation update
// for each reporter. Nothing blocks under it.

#include <cstdint>
#include <memory>

#include "common/direct_stream_records.h"
#include "platform/kernel/spin_lock.h"
#include "platform/kernel/user_event.h"
#include "usb/mapped_buffer.h"
#include "usb/stamps.h"

namespace usb {

class DirectClientBlock {
 public:
  static constexpr std::uint32_t max_clients = common::max_sync_clients;
  // No value, in a half, a stamp or a position.
  static constexpr std::int32_t none = -1;

  struct settings {
    std::uint32_t sync_mode = 0;
    std::uint32_t initial_flip_counter = 0;
    std::uint32_t event_handle = 0;  // as the client gave it, for the page
  };

  // A block with its page, made in the current process (null when memory
  // or the view cannot be made). event: the referenced client event, or null.
  static DirectClientBlock* create(std::uint32_t id, const settings& values,
                                   std::shared_ptr<platform::kernel::user_event> event);
  // Frees the page (the client's view goes with its process) and the block.
  // Passive level, no spin lock held.
  static void destroy(DirectClientBlock* block);

  // Made and freed only through create and destroy (pool memory).
  DirectClientBlock(std::uint32_t id, std::unique_ptr<mapped_buffer> page,
                    std::shared_ptr<platform::kernel::user_event> event);
  ~DirectClientBlock();
  DirectClientBlock(const DirectClientBlock&) = delete;
  DirectClientBlock& operator=(const DirectClientBlock&) = delete;

  std::uint32_t stamp() const { return stamp_; }
  std::uint32_t id() const { return id_; }
  std::uint32_t process_id() const { return page_->process_id(); }
  std::uint32_t page_address() const { return page_->user_address(); }

  // ---- Clients (passive level) ----------------------------------------------
  // Takes the first free entry for the session; false when every one is used.
  bool add_client(std::uint32_t session_id, std::uint32_t& entry);
  // Frees the entry and its page status; answers the clients left.
  std::uint32_t remove_client(std::uint32_t entry);

  // ---- Streaming (engine lock held) -----------------------------------------
  bool running() const;
  bool exclusive() const;
  // The client's page stopped running: it has reported no half.
  void forget_half(std::uint32_t entry);
  // The client's reporter crossed into half at position (samples); true
  // when this is a new half for the client.
  bool cross_half(std::uint32_t entry, std::int32_t half, std::int32_t position, bool output);
  // The synchronisation update for the client's reporter after a transfer
  // that ended at end_time (100 ns), with buffers of length bytes. True when
  // the client asked for a restart, whose time is then in restart_time.
  bool synchronise(std::uint32_t entry, bool output, std::int64_t end_time, std::uint32_t length,
                   std::int64_t& restart_time);
  // The engine that fed the client is gone.
  void mark_engine_gone(std::uint32_t entry);

 private:
  struct client_entry {
    bool in_use = false;
    std::uint32_t session_id = 0;
    std::uint32_t flip_pending = 0;
    std::int32_t new_half = none;
    std::int32_t reported_half = none;
    std::int64_t output_time[2] = {none, none};
    std::int64_t input_time[2] = {none, none};
    std::int32_t output_position = none;
    std::int32_t input_position = none;
  };

  void initialise_page(const settings& values);
  void reset_client(std::uint32_t entry);
  void flip_block(std::int32_t half, std::int64_t end_time, std::uint32_t length);
  std::uint8_t* page_bytes() const { return static_cast<std::uint8_t*>(page_->kernel_address()); }
  static std::size_t client_field(std::uint32_t entry, std::size_t offset);

  std::uint32_t stamp_ = direct_client_block_stamp;
  std::uint32_t id_;
  platform::kernel::spin_lock lock_{platform::kernel::lock_class::block_lock};
  std::uint32_t client_count_ = 0;
  std::int32_t current_half_ = none;
  std::int64_t last_flip_ = none;  // the end time of the transfer that flipped the block
  client_entry clients_[max_clients];
  std::unique_ptr<mapped_buffer> page_;
  std::shared_ptr<platform::kernel::user_event> event_;
};

}  // namespace usb
