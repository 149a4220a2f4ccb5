// What the process maps and how far below its address-space limit that is;
// private to the GPU layer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qv::gpu {

// The process's mapped address space, or nothing where the system does not
// tell.
std::optional<std::uint64_t> mapped_bytes();

// The address space left below the process's soft limit; nothing when the
// process has no limit or the system does not tell what it maps (then
// nothing is refused for want of room).
std::optional<std::uint64_t> address_space_room();

// "40 MiB": a size as the refusals name it.
std::string mib(std::uint64_t bytes);

}  // namespace qv::gpu
