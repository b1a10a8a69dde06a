#pragma once
// Device-change notices as window messages: WM_DEVICECHANGE and its kinds,
// as the window table carries them. No state.

#include <cstdint>

namespace platform::user {

inline constexpr std::uint32_t wm_devicechange = 0x0219;
// wParam kinds.
inline constexpr std::uint64_t dbt_devnodes_changed = 0x0007;
inline constexpr std::uint64_t dbt_devicearrival = 0x8000;
inline constexpr std::uint64_t dbt_deviceremovecomplete = 0x8004;

}  // namespace platform::user
