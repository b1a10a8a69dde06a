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
// The work goes in tiles of frames that stay in the first-level cache: the
// output buffers of a tile are interleaved as the mix's frames and added in
// one vectorised pass (a layer per client that adds to a channel already
// added, so each channel keeps its order of saturating adds); the capture
// is laid out one row per channel and each input buffer copies its row.
//
// Every engine uses this mixer unless a test sets other hooks.
//
// Threads and locks: run from the completion work item with the engine's
// spin lock held; a block's spin lock is taken for a flip and for the
// update. Nothing allocates or blocks; the tiles live on the stack.

#include "usb/engine_client_hooks.h"

namespace usb {

direct_stream_hooks& direct_client_mixer();

}  // namespace usb
