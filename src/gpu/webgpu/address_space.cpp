/*
 * Estimates how much address space the process can still map: the soft RLIMIT_AS minus its current
 * mappings. No value means no limit or a failed reading, whereas 0 means the limit is used up.
 */
#include "gpu/webgpu/address_space.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

namespace qv::gpu {

std::optional<std::uint64_t> mapped_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    if (!(statm >> pages)) return std::nullopt;
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page <= 0) return std::nullopt;
    return pages * static_cast<std::uint64_t>(page);
}

std::optional<std::uint64_t> address_space_room() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    const std::optional<std::uint64_t> mapped = mapped_bytes();
    if (!mapped) return std::nullopt;
    const std::uint64_t cap = limit.rlim_cur;
    return cap > *mapped ? cap - *mapped : 0;
}

// Rounds down: 1572864 bytes give "1 MiB".
std::string mib(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

}  // namespace qv::gpu
