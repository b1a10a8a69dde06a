// Frame queues of pins, stream pointers and deferred pin processing.

#include <algorithm>

#include "platform/ks/ks_internal.h"
#include "platform/ks/pnp_manager.h"

namespace ks {

pin_object::~pin_object() { bag.free_all(); }

// True while some queued frame has not yet been passed by the leading edge; run_process checks it
// so the minidriver is not called when the queue holds only passed frames waiting on clones.
// Callers hold queue_mutex.
bool pin_object::has_unpassed_frame() const {
  return std::any_of(queue.begin(), queue.end(), [](const auto& frame) { return !frame->passed; });
}

// Aims the leading edge at the first frame not yet passed (or at none) and
// fills in its offsets from the frame's position.
void pin_object::point_leading_at_next_frame() {
  // Cleared first, so with an empty queue or only passed frames the leading edge ends with a null
  // frame and zero offsets, which callers read as no frame to process.
  leading.frame = nullptr;
  leading.stream_header = nullptr;
  leading.offset_in = {};
  leading.offset_out = {};
  for (const auto& frame : queue) {
    if (frame->passed) continue;
    leading.frame = frame;
    leading.stream_header = &frame->header;
    std::uint8_t* data = frame->data.data();
    // Input pins expose the bytes the frame carries (data_used); output pins expose the room in
    // the buffer (frame_extent). Example: data_used 4096 and position 1024 give data 1024 bytes
    // in, 4096 as the size, 3072 remaining.
    if (data_flow == ks_pin_data_flow::in) {
      const std::uint32_t used = frame->header.data_used;
      leading.offset_in = {data + frame->position, used, used - frame->position};
    } else {
      const std::uint32_t extent = frame->header.frame_extent;
      leading.offset_out = {data + frame->position, extent, extent - frame->position};
    }
    return;
  }
}

// Frames complete in queue order, once the leading edge has left them and
// no clone holds them.
void pin_object::finish_ready_frames() {
  bool any = false, end_of_stream = false;
  // Stops at the first frame that is unpassed or still held by a clone, so frames complete
  // strictly in queue order even when later ones are ready.
  while (!queue.empty() && queue.front()->passed && queue.front()->holds == 0) {
    std::shared_ptr<frame_record> frame = queue.front();
    queue.pop_front();
    // For output pins the bytes produced are how far the leading edge moved in the frame;
    // advancing 1000 bytes reports data_used 1000.
    if (data_flow == ks_pin_data_flow::out) frame->header.data_used = frame->position;
    frame->finished = true;
    // The status set through ks_stream_pointer_set_status_code becomes the frame's final status
    // here.
    frame->status = frame->completion_status;
    finished[frame->token] = frame;
    any = true;
    end_of_stream |= (frame->header.options_flags & stream_header_optionsf_endofstream) != 0;
  }
  if (any) frame_done.notify_all();
  // The end-of-stream flag is gathered over every frame completed in this pass, so the event is
  // signalled at most once per call, and only when the descriptor asks for it.
  if (end_of_stream && (descriptor->flags & pin_flag_generate_eos_events) != 0) signal_end_of_stream();
}

// Completes every queued frame at once with the given status, including frames held by clones;
// ks_stream_pointer_delete then sees them finished and leaves their hold count alone. Output
// frames report no data, and the leading edge is unlocked and left pointing at no frame.
void pin_object::flush(std::uint32_t status) {
  for (const auto& frame : queue) {
    frame->finished = true;
    frame->passed = true;
    frame->status = status;
    if (data_flow == ks_pin_data_flow::out) frame->header.data_used = 0;
    finished[frame->token] = frame;
  }
  queue.clear();
  leading.locked = false;
  point_leading_at_next_frame();
  frame_done.notify_all();
}

bool pin_object::state_allows_processing() const {
  const ks_state state = current_state.load();
  // A descriptor flag narrows processing to run; otherwise pause and run both allow it.
  if (descriptor->flags & pin_flag_process_in_run_state_only) return state == ks_state::run;
  return state == ks_state::pause || state == ks_state::run;
}

void pin_object::schedule_process() {
  {
    std::lock_guard lock(queue_mutex);
    // process_queued keeps at most one job per pin on the worker; a closing pin takes no new jobs.
    if (process_queued || closing) return;
    process_queued = true;
  }
  // A weak reference lets a pin destroyed before the job runs be skipped instead of kept alive by
  // the queue.
  std::weak_ptr<pin_object> weak = shared_from_this();
  filter->device->machine()->worker().post([weak] {
    if (auto pin = weak.lock()) pin->run_process();
  });
}

void pin_object::run_process() {
  std::lock_guard processing(process_mutex);
  {
    std::lock_guard lock(queue_mutex);
    // Cleared before any check, so a schedule_process call made while this run is busy posts a
    // fresh job.
    process_queued = false;
    if (closing || !has_unpassed_frame()) return;
  }
  // The minidriver is called without queue_mutex, since its process callback may call the stream
  // pointer functions below, which take that non-recursive mutex; process_mutex alone keeps calls
  // one at a time.
  if (!state_allows_processing() || descriptor->dispatch == nullptr || descriptor->dispatch->process == nullptr)
    return;
  if (!filter->device->accepts_io()) return;
  const nt_status status = descriptor->dispatch->process(this);
  std::lock_guard lock(queue_mutex);
  process_pended = (status == status_pending);
}

void ks_pin_attempt_processing(ks_pin* pin) {
  pin_object* object = as_pin(pin);
  {
    std::lock_guard lock(object->queue_mutex);
    // Clears the pended mark before scheduling; if a job is already queued, that job does the
    // processing.
    object->process_pended = false;
  }
  object->schedule_process();
}

std::uint32_t ks_pin_queued_frame_count(ks_pin* pin) {
  pin_object* object = as_pin(pin);
  std::lock_guard lock(object->queue_mutex);
  // The count includes frames already passed but still held by clones.
  return static_cast<std::uint32_t>(object->queue.size());
}

ks_stream_pointer* ks_pin_get_leading_edge_stream_pointer(ks_pin* pin) {
  pin_object* object = as_pin(pin);
  std::lock_guard lock(object->queue_mutex);
  // Re-aimed on every call, so the pin's single leading edge always names the first unpassed
  // frame; with none it answers null and leaves the lock as it was.
  object->point_leading_at_next_frame();
  if (!object->leading.frame) return nullptr;
  object->leading.pin = pin;
  object->leading.locked = true;
  return &object->leading;
}

namespace {

// Leaves the pointer's frame; answers status_device_not_ready when no frame follows.
nt_status leave_frame(pin_object* pin, stream_pointer_object* pointer) {
  // Caller holds queue_mutex. Marking the frame passed lets finish_ready_frames complete it, and
  // any frames behind it, unless a clone still holds it.
  pointer->frame->passed = true;
  pin->finish_ready_frames();
  pin->point_leading_at_next_frame();
  if (!pin->leading.frame) {
    pin->leading.locked = false;
    return status_device_not_ready;
  }
  return status_success;
}

}  // namespace

nt_status ks_stream_pointer_advance_offsets(ks_stream_pointer* pointer, std::uint32_t in_used,
                                            std::uint32_t out_used, bool eject) {
  auto* object = static_cast<stream_pointer_object*>(pointer);
  pin_object* pin = as_pin(pointer->pin);
  std::lock_guard lock(pin->queue_mutex);
  // Only the locked leading edge may advance; clones and an unlocked or empty pointer are refused.
  if (object->clone || !object->locked || !object->frame) return status_invalid_parameter;
  frame_record& frame = *object->frame;
  ks_stream_pointer_offset& offset = pin->data_flow == ks_pin_data_flow::in ? pointer->offset_in : pointer->offset_out;
  // Only the counter for the pin's direction counts, clamped to what remains. Example: remaining
  // 3072 and out_used 5000 give used 3072, remaining 0, and the frame is left.
  const std::uint32_t used = std::min(pin->data_flow == ks_pin_data_flow::in ? in_used : out_used, offset.remaining);
  frame.position += used;
  offset.data += used;
  offset.remaining -= used;
  // Eject leaves the frame even with bytes remaining; status_device_not_ready then means no
  // further frame, with the leading edge unlocked.
  if (offset.remaining == 0 || eject) return leave_frame(pin, object);
  return status_success;
}

nt_status ks_stream_pointer_advance(ks_stream_pointer* pointer) {
  auto* object = static_cast<stream_pointer_object*>(pointer);
  pin_object* pin = as_pin(pointer->pin);
  std::lock_guard lock(pin->queue_mutex);
  if (object->clone || !object->locked || !object->frame) return status_invalid_parameter;
  // Leaves the frame whatever its offsets, with the same answer as the eject case above.
  return leave_frame(pin, object);
}

void ks_stream_pointer_set_status_code(ks_stream_pointer* pointer, nt_status status) {
  auto* object = static_cast<stream_pointer_object*>(pointer);
  pin_object* pin = as_pin(pointer->pin);
  std::lock_guard lock(pin->queue_mutex);
  // Works on clones too; it takes effect only if the frame later completes through
  // finish_ready_frames, since flush sets the status directly.
  if (object->frame) object->frame->completion_status = status;
}

void ks_stream_pointer_unlock(ks_stream_pointer* pointer, bool eject) {
  auto* object = static_cast<stream_pointer_object*>(pointer);
  pin_object* pin = as_pin(pointer->pin);
  std::lock_guard lock(pin->queue_mutex);
  // Eject passes the frame before unlocking; clones and an unlocked leading edge are ignored.
  if (object->clone || !object->locked) return;
  if (eject && object->frame) {
    leave_frame(pin, object);
  }
  pin->leading.locked = false;
}

nt_status ks_stream_pointer_clone(ks_stream_pointer* pointer, ks_stream_pointer** clone) {
  if (clone == nullptr) return status_invalid_parameter;
  *clone = nullptr;
  auto* object = static_cast<stream_pointer_object*>(pointer);
  pin_object* pin = as_pin(pointer->pin);
  std::lock_guard lock(pin->queue_mutex);
  // A clone needs a frame that has not finished.
  if (!object->frame || object->frame->finished) return status_invalid_parameter;
  auto* copy = new (std::nothrow) stream_pointer_object();
  if (copy == nullptr) return status_insufficient_resources;
  copy->pin = pointer->pin;
  copy->context = pointer->context;
  copy->frame = object->frame;
  copy->stream_header = &copy->frame->header;
  copy->offset_in = pointer->offset_in;
  copy->offset_out = pointer->offset_out;
  copy->clone = true;
  // The clone owns a reference to the pin, so the pin outlives it; the hold count keeps its frame
  // from completing until the clone is deleted.
  copy->owner = pin->shared_from_this();
  ++copy->frame->holds;
  *clone = copy;
  return status_success;
}

void ks_stream_pointer_delete(ks_stream_pointer* clone) {
  auto* object = static_cast<stream_pointer_object*>(clone);
  if (object == nullptr || !object->clone) return;
  pin_object* pin = as_pin(clone->pin);
  {
    std::lock_guard lock(pin->queue_mutex);
    // A frame already finished, for example by flush, keeps its hold count; otherwise dropping the
    // hold may let this and later frames complete. The clone is freed after the lock is released.
    if (!object->frame->finished) {
      --object->frame->holds;
      pin->finish_ready_frames();
    }
  }
  delete object;
}

}  // namespace ks
