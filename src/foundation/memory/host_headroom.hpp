// How much more memory this process can still obtain from the system. The
// host-visible budget is a policy the caller may relax; this is the bound no
// policy can relax: a booking larger than it is refused before anything is
// built, instead of the build running for a minute and then dying of a
// failed allocation somewhere it cannot be answered.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qv::foundation::memory {

// Bookings below this size are never checked against the headroom: reading
// it costs a few system files, and no small booking is what exhausts a
// machine's memory.
inline constexpr std::uint64_t kHeadroomCheckBytes = std::uint64_t{32} << 20;

// What the system reports, each item missing when it is not known.
struct HostMemoryReadings {
    std::optional<std::uint64_t> address_space_limit;  // RLIMIT_AS; none when unlimited
    std::optional<std::uint64_t> address_space_used;   // the process's mapped size
    std::optional<std::uint64_t> available;            // the kernel's available memory and free swap
    std::optional<std::uint64_t> group_limit;          // the memory control group's limit; none for no limit
    std::optional<std::uint64_t> group_used;           // the memory control group's use
};

// The least of the three headrooms the readings give (address space left
// under its limit, memory available, the control group's limit less its
// use); none when no headroom is known.
std::optional<std::uint64_t> obtainable_bytes(const HostMemoryReadings& readings) noexcept;

// The readings of the calling process, from getrlimit and /proc.
HostMemoryReadings read_host_memory();

// obtainable_bytes of read_host_memory.
std::optional<std::uint64_t> obtainable_host_bytes();

// The kibibyte figure of `key` ("MemAvailable") in /proc/meminfo's text, in
// bytes; none when the line is absent or unreadable.
std::optional<std::uint64_t> meminfo_bytes(std::string_view meminfo, std::string_view key) noexcept;

}  // namespace qv::foundation::memory
