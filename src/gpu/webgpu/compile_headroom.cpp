#include "gpu/webgpu/compile_headroom.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>

#include "gpu/webgpu/native_errors.hpp"

namespace qv::gpu {

namespace {

// The process's mapped address space, or nothing where the system does not
// tell (then no compile is refused).
std::optional<std::uint64_t> mapped_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    if (!(statm >> pages)) return std::nullopt;
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page <= 0) return std::nullopt;
    return pages * static_cast<std::uint64_t>(page);
}

std::string mib(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

}  // namespace

Result<void> check_compile_headroom(std::string_view object) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return {};
    const std::optional<std::uint64_t> mapped = mapped_bytes();
    if (!mapped) return {};
    const std::uint64_t cap = limit.rlim_cur;
    const std::uint64_t room = cap > *mapped ? cap - *mapped : 0;
    if (room >= kPipelineCompileHeadroom) return {};
    return unexpected(device_out_of_memory("no room left to compile " + std::string(object) + ": " + mib(room) +
                                           " of address space remain below the process's limit, a compile takes "
                                           "up to " + mib(kPipelineCompileHeadroom)));
}

}  // namespace qv::gpu
