/*
 * Estimates how many more bytes this process can obtain: the smallest of the address-space room,
 * the memory and swap the kernel reports as available, and the room left in the control group.
 * read_host_memory gathers the figures and obtainable_bytes combines them without touching the
 * system. A reading that cannot be had is left empty and sets no bound; with no bound at all the
 * answer is empty, not zero.
 */
#include "memory/host_headroom.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>

#include "memory/saturating.hpp"

namespace qv::memory {
namespace {

// A small text file of the kernel's (/proc, /sys): read whole, or nothing.
// These files never block and are at most a few kilobytes.
std::optional<std::string> kernel_text(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "re");
    if (file == nullptr) return std::nullopt;
    std::string text;
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0 && text.size() < 65536) text.append(chunk, got);
    std::fclose(file);
    return text;
}

// Skips blanks, then reads digits up to the first other character: "  2048 kB" gives 2048. Text
// such as "max" or a number beyond 64 bits gives nothing.
std::optional<std::uint64_t> leading_number(std::string_view text) {
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), value);
    if (error != std::errc{}) return std::nullopt;
    return value;
}

// The unified control group of this process ("0::/path" in /proc/self/cgroup).
std::optional<std::string> unified_group_directory() {
    const auto groups = kernel_text("/proc/self/cgroup");
    if (!groups) return std::nullopt;
    std::string_view rest = *groups;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        // When no newline is left, end is npos and substr takes the whole remainder.
        const std::string_view line = rest.substr(0, end);
        if (line.starts_with("0::")) return "/sys/fs/cgroup" + std::string(line.substr(3));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> meminfo_bytes(std::string_view meminfo, std::string_view key) noexcept {
    std::size_t at = 0;
    while (at < meminfo.size()) {
        const std::size_t end = std::min(meminfo.find('\n', at), meminfo.size());
        const std::string_view line = meminfo.substr(at, end - at);
        // The colon must follow directly, so the key Swap does not match a SwapFree line.
        if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == ':') {
            const auto kib = leading_number(line.substr(key.size() + 1));
            if (!kib) return std::nullopt;
            // The kernel's kB here are 1024 bytes: 2048 kB is 2097152.
            return saturating_mul(*kib, 1024);
        }
        at = end + 1;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> obtainable_bytes(const HostMemoryReadings& r) noexcept {
    std::optional<std::uint64_t> least;
    const auto bound = [&](std::uint64_t headroom) { least = least ? std::min(*least, headroom) : headroom; };
    // A limit counts only together with its use. With 3 of 8 GiB of address space used, 6 GiB
    // available and a group at 1 of 4 GiB, the bounds are 5, 6 and 3, and 3 GiB is returned.
    if (r.address_space_limit && r.address_space_used) bound(floored_sub(*r.address_space_limit, *r.address_space_used));
    if (r.available) bound(*r.available);
    if (r.group_limit && r.group_used) bound(floored_sub(*r.group_limit, *r.group_used));
    return least;
}

HostMemoryReadings read_host_memory() {
    HostMemoryReadings r;
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) r.address_space_limit = limit.rlim_cur;
    const long page = sysconf(_SC_PAGESIZE);
    if (const auto statm = kernel_text("/proc/self/statm"); statm && page > 0) {
        // The first field of statm is the total virtual size in pages, the quantity that RLIMIT_AS
        // limits.
        if (const auto pages = leading_number(*statm))
            r.address_space_used = saturating_mul(*pages, static_cast<std::uint64_t>(page));
    }
    if (const auto meminfo = kernel_text("/proc/meminfo")) {
        if (const auto available = meminfo_bytes(*meminfo, "MemAvailable"))
            r.available = saturating_add(*available, meminfo_bytes(*meminfo, "SwapFree").value_or(0));
    }
    if (const auto group = unified_group_directory()) {
        const auto max = kernel_text(*group + "/memory.max");
        const auto current = kernel_text(*group + "/memory.current");
        // memory.max holds the word max when the group has no limit; the usage is then left out
        // too.
        if (max && current && !max->starts_with("max")) {
            r.group_limit = leading_number(*max);
            r.group_used = leading_number(*current);
        }
    }
    return r;
}

std::optional<std::uint64_t> obtainable_host_bytes() { return obtainable_bytes(read_host_memory()); }

}  // namespace qv::memory
