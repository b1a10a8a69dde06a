/*
 * Keeps one page, shared with a user process, that describes a stream's double-buffer sync:
 * block-wide fields plus one status record per client. The driver keeps its own copy of each
 * client's crossing state in clients_ under lock_ and mirrors what the process reads into the page
 * with single atomic stores. cross_half notes that a client's stream moved into a half. The
 * client's next synchronise publishes that crossing. Once every client in use has crossed into
 * that half since the last flip, flip_block writes the block's times and spread, sets the event
 * and bumps flip_counter. synchronise also answers a resync request the process leaves in the
 * page.
 */
#include "usb/direct_client_block.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <limits>

#include "platform/kernel/pool.h"

namespace usb {
namespace {

using common::stream_sync_block;
using common::sync_client_status;
namespace pk = platform::kernel;

constexpr std::uint32_t block_pool_tag = 0x6B6C4244;  // "DBlk"

// The page is shared with a process that reads it without locks: every
// field is one aligned store or load.
template <typename T>
void store(std::uint8_t* page, std::size_t offset, T value) {
  // Release order: a reader that loads a later field with acquire order also sees every store made
  // before it. flip_block relies on this by bumping flip_counter last.
  __atomic_store_n(reinterpret_cast<T*>(page + offset), value, __ATOMIC_RELEASE);
}

template <typename T>
T load(const std::uint8_t* page, std::size_t offset) {
  return __atomic_load_n(reinterpret_cast<const T*>(page + offset), __ATOMIC_ACQUIRE);
}

// The two per-half 64-bit fields sit 8 bytes apart, so half 1's field is at offset + 8.
constexpr std::size_t half_field(std::size_t offset, std::int32_t half) { return offset + 8 * std::size_t(half); }

}  // namespace

// Answers null when the page cannot be made. The page is filled before the block is handed out.
DirectClientBlock* DirectClientBlock::create(std::uint32_t id, const settings& values,
                                             std::shared_ptr<pk::user_event> event) {
  std::unique_ptr<mapped_buffer> page = mapped_buffer::create(sizeof(stream_sync_block));
  if (!page) return nullptr;
  DirectClientBlock* block = pk::pool_new<DirectClientBlock>(block_pool_tag, id, std::move(page), std::move(event));
  if (block) block->initialise_page(values);
  return block;
}

void DirectClientBlock::destroy(DirectClientBlock* block) { pk::pool_delete(block); }

DirectClientBlock::DirectClientBlock(std::uint32_t id, std::unique_ptr<mapped_buffer> page,
                                     std::shared_ptr<pk::user_event> event)
    : id_(id), page_(std::move(page)), event_(std::move(event)) {}

DirectClientBlock::~DirectClientBlock() { stamp_ = 0; }

// Byte offset of a field in an entry's record. Example: entry 2 with offset 0 is offsetof(clients)
// + 2 * sizeof(sync_client_status).
std::size_t DirectClientBlock::client_field(std::uint32_t entry, std::size_t offset) {
  return offsetof(stream_sync_block, clients) + std::size_t{entry} * sizeof(sync_client_status) + offset;
}

// Times, positions and current_half start at none, and running, resync_request and report_valid
// start at 0. The caller's sync mode, flip counter and event handle are written in.
void DirectClientBlock::initialise_page(const settings& values) {
  std::uint8_t* page = page_bytes();
  store<std::uint32_t>(page, offsetof(stream_sync_block, running), 0);
  store<std::int32_t>(page, offsetof(stream_sync_block, current_half), none);
  store<std::uint32_t>(page, offsetof(stream_sync_block, resync_request), 0);
  store<std::uint32_t>(page, offsetof(stream_sync_block, report_valid), 0);
  store<std::uint32_t>(page, offsetof(stream_sync_block, sync_mode), values.sync_mode);
  store<std::uint32_t>(page, offsetof(stream_sync_block, flip_counter), values.initial_flip_counter);
  store<std::uint32_t>(page, offsetof(stream_sync_block, event_handle), values.event_handle);
  for (std::int32_t half = 0; half < 2; ++half) {
    store<std::int64_t>(page, half_field(offsetof(stream_sync_block, latest_time), half), none);
    store<std::int64_t>(page, half_field(offsetof(stream_sync_block, earliest_time), half), none);
  }
  store<std::int64_t>(page, offsetof(stream_sync_block, last_flip_time), none);
  store<std::int32_t>(page, offsetof(stream_sync_block, position_spread), none);
}

// Clients ----------------------------------------------------------------------

bool DirectClientBlock::add_client(std::uint32_t session_id, std::uint32_t& entry) {
  // Takes the lowest free entry and resets its driver copy and page record before marking it used.
  // Answers false when all max_clients entries are taken.
  pk::spin_lock_guard guard(lock_);
  for (std::uint32_t i = 0; i < max_clients; ++i) {
    if (clients_[i].in_use) continue;
    reset_client(i);
    clients_[i].in_use = true;
    clients_[i].session_id = session_id;
    ++client_count_;
    entry = i;
    return true;
  }
  return false;
}

// Answers the clients left. An out-of-range or unused entry changes nothing and answers the
// current count. Clearing the page record four bytes at a time makes its in_use read 0 again.
std::uint32_t DirectClientBlock::remove_client(std::uint32_t entry) {
  pk::spin_lock_guard guard(lock_);
  if (entry >= max_clients || !clients_[entry].in_use) return client_count_;
  clients_[entry] = client_entry{};
  std::uint8_t* page = page_bytes();
  for (std::size_t offset = 0; offset < sizeof(sync_client_status); offset += 4)
    store<std::uint32_t>(page, client_field(entry, offset), 0);
  return --client_count_;
}

// Caller holds lock_. Marks the page record in use and sets its half, times and positions to none,
// so the process sees a fresh client.
void DirectClientBlock::reset_client(std::uint32_t entry) {
  clients_[entry] = client_entry{};
  std::uint8_t* page = page_bytes();
  store<std::uint32_t>(page, client_field(entry, offsetof(sync_client_status, in_use)), 1);
  store<std::int32_t>(page, client_field(entry, offsetof(sync_client_status, reported_half)), none);
  store<std::uint32_t>(page, client_field(entry, offsetof(sync_client_status, resync_acknowledged)), 0);
  store<std::int64_t>(page, client_field(entry, offsetof(sync_client_status, restart_time)), none);
  for (std::int32_t half = 0; half < 2; ++half) {
    store<std::int64_t>(page, client_field(entry, half_field(offsetof(sync_client_status, output_time), half)), none);
    store<std::int64_t>(page, client_field(entry, half_field(offsetof(sync_client_status, input_time), half)), none);
  }
  store<std::int32_t>(page, client_field(entry, offsetof(sync_client_status, output_position)), none);
  store<std::int32_t>(page, client_field(entry, offsetof(sync_client_status, input_position)), none);
  store<std::uint32_t>(page, client_field(entry, offsetof(sync_client_status, engine_gone)), 0);
}

// Streaming -------------------------------------------------------------------------

bool DirectClientBlock::running() const {
  return load<std::uint32_t>(page_bytes(), offsetof(stream_sync_block, running)) != 0;
}

bool DirectClientBlock::exclusive() const {
  return (load<std::uint32_t>(page_bytes(), offsetof(stream_sync_block, flags)) & common::sync_flag_exclusive) != 0;
}

// Drops the client's reported and pending crossing, so its next cross_half must again be into half
// 1. Clearing last_flip_ removes the need for later crossings to follow the old flip.
// current_half_ is left as it was.
void DirectClientBlock::forget_half(std::uint32_t entry) {
  pk::spin_lock_guard guard(lock_);
  client_entry& client = clients_[entry];
  if (!client.in_use || (client.reported_half == none && client.flip_pending == 0)) return;
  client.reported_half = none;
  client.flip_pending = 0;
  // Crossings before the stop say nothing of the restarted stream.
  for (std::int32_t half = 0; half < 2; ++half) client.output_time[half] = client.input_time[half] = none;
  last_flip_ = none;
  store<std::int32_t>(page_bytes(), client_field(entry, offsetof(sync_client_status, reported_half)), none);
}

// The new half is compared with the pending half when one waits, else with the reported half.
// Example: reported 0 and nothing pending, so half 1 is taken, new_half becomes 1 and flip_pending
// 1. A second 1 before synchronise is refused, while a 0 is taken and flip_pending becomes 2.
bool DirectClientBlock::cross_half(std::uint32_t entry, std::int32_t half, std::int32_t position, bool output) {
  pk::spin_lock_guard guard(lock_);
  client_entry& client = clients_[entry];
  if (!client.in_use) return false;
  const std::int32_t last = client.flip_pending != 0 ? client.new_half : client.reported_half;
  // A client that has reported nothing starts with the second half.
  if (last == none ? half != 1 : half == last) return false;
  client.new_half = half;
  ++client.flip_pending;
  std::int32_t& kept = output ? client.output_position : client.input_position;
  kept = position;
  store<std::int32_t>(page_bytes(),
                      client_field(entry, output ? offsetof(sync_client_status, output_position)
                                                 : offsetof(sync_client_status, input_position)),
                      position);
  return true;
}

// Publishes a pending crossing with end_time as the client's entry time, checks for a block flip,
// then handles a resync. Answers true only when the process asked for a resync, this client has
// not acknowledged it and its restart time is not negative. The acknowledgement is stored before
// the time is read, so a request is answered once for the client while the flag stays set.
bool DirectClientBlock::synchronise(std::uint32_t entry, bool output, std::int64_t end_time, std::uint32_t length,
                                    std::int64_t& restart_time) {
  pk::spin_lock_guard guard(lock_);
  client_entry& client = clients_[entry];
  if (!client.in_use) return false;
  std::uint8_t* page = page_bytes();
  if (client.flip_pending != 0) {
    const std::int32_t half = client.new_half;
    client.reported_half = half;
    client.flip_pending = 0;
    std::int64_t* stamps = output ? client.output_time : client.input_time;
    // Only this direction's time for the half is updated. The other direction's time keeps its
    // older value.
    stamps[half] = end_time;
    store<std::int32_t>(page, client_field(entry, offsetof(sync_client_status, reported_half)), half);
    store<std::int64_t>(page,
                        client_field(entry, half_field(output ? offsetof(sync_client_status, output_time)
                                                              : offsetof(sync_client_status, input_time),
                                                       half)),
                        end_time);
  }

  // A client counts as in the half when it crossed into it since the
  // block's last flip, not only while it still stands in it: two clients
  // about a half apart (the output mixed transfers ahead, the input copied
  // as they complete) would seldom stand in the same half at once, and the
  // block would miss flips. The block flips as the later client crosses.
  const std::int32_t half = client.reported_half;
  // Example: last flip at 1000, client A crossed half 1 at 1200, and client B's half-1 time is 400
  // from an earlier round. There is no flip until B crosses again, and then B's synchronise flips
  // the block.
  if (half != none && half != current_half_) {
    bool all_reported = true;
    for (const client_entry& other : clients_) {
      if (!other.in_use) continue;
      // The output time counts when present, else the input time.
      const std::int64_t crossed = other.output_time[half] != none ? other.output_time[half] : other.input_time[half];
      if (other.reported_half == none || crossed == none || (last_flip_ != none && crossed < last_flip_))
        all_reported = false;
    }
    if (all_reported) flip_block(half, end_time, length);
  }

  if (load<std::uint32_t>(page, offsetof(stream_sync_block, resync_request)) == 0) return false;
  const std::size_t acknowledged = client_field(entry, offsetof(sync_client_status, resync_acknowledged));
  if (load<std::uint32_t>(page, acknowledged) != 0) return false;
  store<std::uint32_t>(page, acknowledged, 1);
  const std::int64_t wanted = load<std::int64_t>(page, client_field(entry, offsetof(sync_client_status, restart_time)));
  // A negative restart time still leaves the request acknowledged but answers false.
  if (wanted < 0) return false;
  restart_time = wanted;
  return true;
}

// Caller holds lock_. Gathers, over clients in use, the earliest and latest crossing times for the
// half and how far output and input positions reach, then publishes them.
void DirectClientBlock::flip_block(std::int32_t half, std::int64_t end_time, std::uint32_t length) {
  current_half_ = half;
  last_flip_ = end_time;
  std::int64_t earliest = none, latest = none;
  // Samples: half the buffer when the second half begins.
  std::int64_t output_reach = half == 1 ? length / 8 : 0;
  std::int64_t input_reach = output_reach;
  for (const client_entry& client : clients_) {
    if (!client.in_use) continue;
    const std::int64_t stamp = client.output_time[half] != none ? client.output_time[half] : client.input_time[half];
    if (stamp != none) {
      earliest = earliest == none ? stamp : std::min(earliest, stamp);
      latest = latest == none ? stamp : std::max(latest, stamp);
    }
    // A client with an output position counts only toward output reach. Any other client counts
    // toward input reach.
    if (client.output_position != none)
      output_reach = std::max<std::int64_t>(output_reach, client.output_position);
    else
      input_reach = std::max<std::int64_t>(input_reach, client.input_position);
  }
  // Output reach 600 and input reach 512 give 88. The cap keeps the value within the 32-bit page
  // field.
  const std::int64_t spread =
      std::min<std::int64_t>(std::llabs(output_reach - input_reach), std::numeric_limits<std::int32_t>::max());

  std::uint8_t* page = page_bytes();
  store<std::int32_t>(page, offsetof(stream_sync_block, current_half), half);
  store<std::int64_t>(page, half_field(offsetof(stream_sync_block, earliest_time), half), earliest);
  store<std::int64_t>(page, half_field(offsetof(stream_sync_block, latest_time), half), latest);
  store<std::int32_t>(page, offsetof(stream_sync_block, position_spread), static_cast<std::int32_t>(spread));
  // flip_counter is bumped after all these stores with release order, so a reader that loads the
  // new count with acquire order sees this flip's fields.
  store<std::uint32_t>(page, offsetof(stream_sync_block, report_valid), 1);
  store<std::int64_t>(page, offsetof(stream_sync_block, last_flip_time), end_time);
  if (event_) event_->set();
  __atomic_fetch_add(reinterpret_cast<std::uint32_t*>(page + offsetof(stream_sync_block, flip_counter)), 1u,
                     __ATOMIC_RELEASE);
}

// Sets engine_gone with an atomic OR and without lock_. An out-of-range entry is ignored.
void DirectClientBlock::mark_engine_gone(std::uint32_t entry) {
  if (entry >= max_clients) return;
  __atomic_fetch_or(reinterpret_cast<std::uint32_t*>(page_bytes() + client_field(entry, offsetof(sync_client_status,
                                                                                                  engine_gone))),
                    1u, __ATOMIC_RELEASE);
}

}  // namespace usb
