#pragma once
// The direct-stream clients' part of an engine's stream: each transfer adds
// the clients' output buffers into the engine's mix (saturating; muted by
// "mute_asio", and only exclusive clients while a running page asks for
// exclusive use) or copies the captured samples into their input buffers,
// from the engine's buffer position on, wrapping at the buffer length. A
// session's last buffer reports when the position crosses into the other
// half; after such a transfer the synchronisation update records the
// client's new half and flips the block once every client has reported it.
//
// Every engine uses this mixer unless a test sets other hooks.
//
// Threads and locks: run from the completion work item with the engine's
// spin lock held; a block's spin lock is taken for a flip and for the
// update. Nothing allocates or blocks.

#include "usb/engine_client_hooks.h"

namespace usb {

direct_stream_hooks& direct_client_mixer();

}  // namespace usb
