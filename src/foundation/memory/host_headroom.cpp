/*
 * Reads the process's memory limits and use from getrlimit and the kernel's text files, and
 * reduces them to one figure of what is still obtainable. The gathering step fills each reading
 * independently and leaves it empty when its source cannot be read or parsed. The reducing step
 * touches no files: it pairs each limit with its use and takes the smallest headroom. Helpers
 * answer with an empty optional rather than zero, so that an unknown figure is not taken for
 * exhausted memory.
 */
#include "foundation/memory/host_headroom.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>

#include "foundation/memory/saturating.hpp"

namespace qv::foundation::memory {
namespace {

// A small text file of the kernel's (/proc, /sys): read whole, or nothing.
// These files never block and are at most a few kilobytes.
std::optional<std::string> kernel_text(const std::string& path) {
    // The "e" in the mode sets close-on-exec, so a program started meanwhile by another thread
    // does not inherit the descriptor.
    std::FILE* file = std::fopen(path.c_str(), "re");
    if (file == nullptr) return std::nullopt;
    std::string text;
    char chunk[4096];
    // Such files are generated as they are read and give no reliable size beforehand, so chunks
    // are appended until nothing more comes or at least 65536 bytes are held.
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0 && text.size() < 65536) text.append(chunk, got);
    std::fclose(file);
    return text;
}

// Skips leading blanks and ignores whatever follows the digits, so "  123 kB" gives 123. Text
// without leading digits, such as "max", and a number too large for 64 bits both give nothing.
std::optional<std::uint64_t> leading_number(std::string_view text) {
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), value);
    if (error != std::errc{}) return std::nullopt;
    return value;
}

// A control group's memory limit and use, from the two files of its
// directory; nothing when either is missing or the limit is none ("max",
// or v1's page-rounded 2^63).
struct GroupMemory {
    std::uint64_t limit = 0;
    std::uint64_t used = 0;
};

std::optional<GroupMemory> group_memory(const std::string& directory, const char* limit_file, const char* used_file) {
    const auto limit = kernel_text(directory + "/" + limit_file);
    const auto used = kernel_text(directory + "/" + used_file);
    if (!limit || !used) return std::nullopt;
    const auto limit_bytes = leading_number(*limit);
    const auto used_bytes = leading_number(*used);
    // A v2 limit of "max" has already failed in leading_number; the cut at 2^62 catches v1's
    // figure, whatever page size it was rounded to.
    if (!limit_bytes || !used_bytes || *limit_bytes >= (std::uint64_t{1} << 62)) return std::nullopt;
    return GroupMemory{*limit_bytes, *used_bytes};
}

// The memory control group of this process, from /proc/self/cgroup: the
// unified hierarchy's line "0::/path", or the v1 memory controller's
// "N:memory:/path". Inside a container the path may name the host's
// hierarchy while the mount shows the container's own group, so the mount's
// root is read when the path is not there.
std::optional<GroupMemory> process_group_memory() {
    const auto groups = kernel_text("/proc/self/cgroup");
    if (!groups) return std::nullopt;
    std::string_view rest = *groups;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const std::size_t first = line.find(':');
        // Only the first two colons separate fields, because the path may contain colons of its
        // own. "4:cpu,memory:/a" gives the controllers "cpu,memory" and the path "/a".
        const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string path(line.substr(second + 1));
        if (line.starts_with("0::")) {
            // A miss here does not end the search: where v1 and v2 hierarchies are mounted
            // together, the v1 memory controller's line may still follow.
            if (auto found = group_memory("/sys/fs/cgroup" + path, "memory.max", "memory.current")) return found;
            continue;
        }
        bool memory = false;
        // Compares whole names between the commas, so a controller whose name merely contains
        // "memory" does not match.
        for (std::string_view list = controllers; !list.empty();) {
            const std::size_t comma = list.find(',');
            memory = memory || list.substr(0, comma) == "memory";
            list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        }
        if (!memory) continue;
        for (const std::string& directory : {"/sys/fs/cgroup/memory" + path, std::string("/sys/fs/cgroup/memory")}) {
            if (auto found = group_memory(directory, "memory.limit_in_bytes", "memory.usage_in_bytes")) return found;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> meminfo_bytes(std::string_view meminfo, std::string_view key) noexcept {
    std::size_t at = 0;
    while (at < meminfo.size()) {
        // A last line without a newline makes find return npos, which min turns into the end of
        // the text.
        const std::size_t end = std::min(meminfo.find('\n', at), meminfo.size());
        const std::string_view line = meminfo.substr(at, end - at);
        // The colon must follow the key directly, so "Swap" does not match the line "SwapFree: 8
        // kB". The size test comes first to keep the index inside the line.
        if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == ':') {
            const auto kib = leading_number(line.substr(key.size() + 1));
            if (!kib) return std::nullopt;
            return saturating_mul(*kib, 1024);
        }
        at = end + 1;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> obtainable_bytes(const HostMemoryReadings& r) noexcept {
    std::optional<std::uint64_t> least;
    // The first headroom is taken as it is, since there is nothing yet to compare it with;
    // starting from zero instead would make every answer zero.
    const auto bound = [&](std::uint64_t headroom) { least = least ? std::min(*least, headroom) : headroom; };
    // A use above its limit counts as no headroom instead of wrapping to a huge one. With limit
    // 100, use 70, 50 available and no group, the answer is min(30, 50) = 30.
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
    // The first field of statm is the mapped size in pages, hence the product: 1000 pages of 4096
    // bytes are 4096000 bytes.
    if (const auto statm = kernel_text("/proc/self/statm"); statm && page > 0) {
        if (const auto pages = leading_number(*statm))
            r.address_space_used = saturating_mul(*pages, static_cast<std::uint64_t>(page));
    }
    if (const auto meminfo = kernel_text("/proc/meminfo")) {
        // Free swap only adds to a known MemAvailable and counts as zero when its line is missing;
        // by itself it would not describe the memory available.
        if (const auto available = meminfo_bytes(*meminfo, "MemAvailable"))
            r.available = saturating_add(*available, meminfo_bytes(*meminfo, "SwapFree").value_or(0));
    }
    if (const auto group = process_group_memory()) {
        r.group_limit = group->limit;
        r.group_used = group->used;
    }
    return r;
}

std::optional<std::uint64_t> obtainable_host_bytes() { return obtainable_bytes(read_host_memory()); }

}  // namespace qv::foundation::memory
