#pragma once
// What ksplay does as an application, with user::ks_client: opens the
// streaming pins of WAVEOUT01 and WAVEIN01 with the formats their
// intersections answer (2 channels, 32-bit containers), runs them, and
// keeps a window of 10 ms frames queued on each: the played samples go out
// while the recording comes back, paced by the device in real time.
// Threads: one; the pins' frames complete on the machine's threads.

#include <cstdint>
#include <string>
#include <vector>

namespace ksplay {

// Plays interleaved stereo samples (32-bit) at `rate` and records until
// `tail_ms` after the last of them was played; an empty answer, or what
// failed.
std::string play_and_record(std::uint32_t rate, const std::vector<std::int32_t>& samples, std::uint32_t tail_ms,
                            std::vector<std::int32_t>& recorded);

}  // namespace ksplay
