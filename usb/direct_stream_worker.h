#pragma once
// The direct-stream requests' worker of one device: the format check, the
// creation of a session's channel buffers with the client block they
// stream for (created, or joined from another session of the same
// process), and the release of the listed buffers. Each session holds its
// client as a direct_session_client; destroying that object (request 2,
// request 12, the session's close) detaches the session's buffers and frees
// its entry, and the block with its page and event when it was the last.
// Blocks are known to clients by small handles in this worker's table.
//
// Threads and locks: every operation runs under the device mutex (the
// request path, the session's close, the device's teardown); engine and
// block spin locks are taken inside, one at a time, and nothing is
// unmapped, freed or written to the registry while one is held.

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "usb/direct_client_block.h"
#include "usb/direct_format_check.h"
#include "usb/request_workers.h"

namespace usb {

class AudioDevice;
class direct_stream_worker;

// A session's client: its entry in a block, fed by the session's engine.
class direct_session_client final : public direct_stream_client {
 public:
  direct_session_client(direct_stream_worker& worker, std::shared_ptr<stream_engine> engine, std::uint32_t session_id,
                        DirectClientBlock* block, std::uint32_t entry)
      : worker_(worker), engine_(std::move(engine)), session_id_(session_id), block_(block), entry_(entry) {}
  ~direct_session_client() override;

  DirectClientBlock* block() const { return block_; }
  std::uint32_t entry() const { return entry_; }

 private:
  friend class direct_stream_worker;
  direct_stream_worker& worker_;
  std::shared_ptr<stream_engine> engine_;
  std::uint32_t session_id_;
  DirectClientBlock* block_;
  std::uint32_t entry_;
};

class direct_stream_worker final : public direct_stream_services {
 public:
  explicit direct_stream_worker(AudioDevice& device) : device_(device) {}
  // Frees any block still listed (none once every session is released).
  ~direct_stream_worker() override;
  direct_stream_worker(const direct_stream_worker&) = delete;
  direct_stream_worker& operator=(const direct_stream_worker&) = delete;

  nt_status create_buffers(FilterContext& session, stream_engine& engine, const std::uint8_t* record,
                           std::uint8_t* answer) override;
  nt_status release_buffers(FilterContext& session, const std::uint8_t* record) override;
  void check_format(stream_engine& engine, const std::uint8_t* record, std::uint8_t* answer) override;

  // The device is going: releasing its last clients no longer resizes its
  // transfers.
  void device_ending() { ending_ = true; }
  // Live blocks, by the handle their clients know.
  std::size_t block_count() const { return blocks_.size(); }
  DirectClientBlock* find_block(std::uint32_t handle) const;

 private:
  friend class direct_session_client;
  void release_client(direct_session_client& client);
  buffer_limits_query limits() const;
  // The block a create makes or joins, with the client's entry in it.
  nt_status create_block(FilterContext& session, const common::direct_buffers_request& request,
                         DirectClientBlock*& block, std::uint32_t& entry);
  nt_status join_block(FilterContext& session, std::uint32_t handle, DirectClientBlock*& block,
                       std::uint32_t& entry);

  AudioDevice& device_;
  std::unordered_map<std::uint32_t, DirectClientBlock*> blocks_;
  std::uint32_t next_handle_ = 1;
  bool ending_ = false;
};

}  // namespace usb
