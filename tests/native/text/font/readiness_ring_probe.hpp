// Whether this process may make the deferred-completion io_uring ring that
// a readiness flag needs: where it may, arming a flag must not fail.
#pragma once

#include <cstddef>
#include <fstream>
#include <string>

#if defined(__linux__)
#include <linux/io_uring.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace qv::text::font::testing {

inline bool kernel_offers_the_readiness_ring() {
#if defined(__linux__) && defined(IORING_SETUP_DEFER_TASKRUN)
    // Flags are not tried under a system call filter.
    std::ifstream status("/proc/self/status");
    std::string line;
    bool unfiltered = false;
    while (std::getline(status, line)) {
        if (line.rfind("Seccomp:", 0) != 0) continue;
        const std::size_t value = line.find_first_not_of(" \t", 8);
        unfiltered = value != std::string::npos && line.compare(value, std::string::npos, "0") == 0;
    }
    if (!unfiltered) return false;
    io_uring_params params{};
    params.flags = IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN | IORING_SETUP_TASKRUN_FLAG;
    const long ring = ::syscall(__NR_io_uring_setup, 2u, &params);
    if (ring < 0) return false;
    ::close(static_cast<int>(ring));
    return true;
#else
    return false;
#endif
}

}  // namespace qv::text::font::testing
