// The published CRC-32 (reflected, polynomial 0xEDB88320, initial value and
// final XOR all ones) that patch records carry over their body. The table is
// computed once on first use; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

// 0 for a null buffer.
std::uint32_t computeCrc32(const void* data, std::size_t size);
