#pragma once
// The driver's error texts (its string resources 200-207), compiled in.

inline constexpr int text_no_error = 200;
inline constexpr int text_init_failed = 201;
inline constexpr int text_no_devices = 202;
inline constexpr int text_no_memory = 203;
inline constexpr int text_invalid_mode = 204;
inline constexpr int text_cannot_start = 205;
inline constexpr int text_stopped_unexpectedly = 206;
inline constexpr int text_unexpected_allocation = 207;

// The text of the resource, or null for an id without one.
const char* asio_error_text(int id);
