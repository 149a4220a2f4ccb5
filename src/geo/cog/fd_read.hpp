// Filling a buffer from a descriptor's current position: read() may return
// fewer bytes than asked, or be interrupted by a signal, so one call is
// not enough for a whole range.
#pragma once

#include <cstdint>
#include <span>

namespace qv::geo::cog {

// What read_whole returns when the file ended before the buffer was full.
inline constexpr int kEndedEarly = -1;

// 0 once the buffer is full, the errno of a failed read, or kEndedEarly.
int read_whole(int fd, std::span<std::uint8_t> buffer);

}  // namespace qv::geo::cog
