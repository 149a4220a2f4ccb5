#include "geo/cog/disk_cache.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <string_view>

#include "geo/cog/fd_read.hpp"
#include "foundation/crypto/siphash.hpp"
#include "foundation/util/debug_text.hpp"
#include "foundation/util/log.hpp"
#include "foundation/util/private_files.hpp"

namespace qv::geo::cog {

namespace {

namespace fs = std::filesystem;

// Versions the digest a range's file carries: files of another layout fail
// the check and are fetched again.
constexpr std::string_view kRangeDigestDomain = "quarvex.cog.disk-range/v1";
constexpr std::string_view kCacheTarget = "quarvex::core::cog::disk_cache";

// A range file that is there but cannot be served: a miss, fetched again
// and rewritten, said once per read.
void warn_damaged(const fs::path& path, std::string_view why) {
    foundation::util::log::record(foundation::util::log::Level::Warn, kCacheTarget, [&] {
        return "Ignoring damaged COG disk cache file '" + path.string() + "' (" + std::string(why) + "); fetching the range again";
    });
}

// The operating system's failure, led by what was being done to which path:
// a cache folder is the caller's choice, and a failure must say which one.
CogError os_error(int code, std::string_view doing, const fs::path& path) {
    return CogError::io(qv::IoError::from_os(code, std::string(doing) + " " + foundation::util::debug_quote(path.string())));
}

std::string hex16(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// mkdir -p, each folder it makes private to this user; the folder itself
// may be a link to one (it is the caller's).
CogResult<void> create_private_dirs(const fs::path& dir) {
    if (const auto failure = foundation::util::make_private_dirs(dir, true)) {
        return fail(os_error(failure->code, "cannot create the cache folder", failure->path));
    }
    return {};
}

struct Listed {
    std::string name;
    std::uint64_t size = 0;
    std::optional<timespec> modified;
};

// This source's entries in listing order, with size and modification time.
CogResult<std::vector<Listed>> list_source_files(const fs::path& dir, const std::string& prefix) {
    DIR* handle = ::opendir(dir.c_str());
    if (!handle) return fail(os_error(errno, "cannot list the cache folder", dir));
    std::vector<Listed> found;
    const int dir_fd = ::dirfd(handle);
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(handle);
        if (!entry) {
            const int code = errno;
            ::closedir(handle);
            if (code != 0) return fail(os_error(code, "cannot list the cache folder", dir));
            break;
        }
        const std::string name = entry->d_name;
        if (name.rfind(prefix, 0) != 0) continue;
        struct stat st {};
        if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            const int code = errno;
            // Another reader sharing the folder evicted it meanwhile.
            if (code == ENOENT) continue;
            ::closedir(handle);
            return fail(os_error(code, "cannot look at the cache file", dir / name));
        }
        found.push_back(Listed{name, static_cast<std::uint64_t>(st.st_size), st.st_mtim});
    }
    return found;
}

// Numbers the temporaries of every cache open in this process, so that two
// readers of one source here never pick one name.
std::uint64_t next_temporary_number() noexcept {
    static std::atomic<std::uint64_t> next{0};
    return next.fetch_add(1, std::memory_order_relaxed);
}

// Removes the temporaries of this source (".tmp_{pid}_..._{prefix}...")
// whose writer no longer runs: a process that died between writing and
// renaming one. A temporary of a running writer (this one included) stays.
void remove_stale_temporaries(const fs::path& dir, const std::string& prefix) {
    DIR* handle = ::opendir(dir.c_str());
    if (!handle) return;
    const int dir_fd = ::dirfd(handle);
    while (const dirent* entry = ::readdir(handle)) {
        const std::string_view name = entry->d_name;
        if (!name.starts_with(DiskCache::kTemporaryPrefix)) continue;
        const std::string_view rest = name.substr(DiskCache::kTemporaryPrefix.size());
        const std::size_t pid_end = rest.find('_');
        const std::size_t counter_end = pid_end == std::string_view::npos ? pid_end : rest.find('_', pid_end + 1);
        if (counter_end == std::string_view::npos || !rest.substr(counter_end + 1).starts_with(prefix)) continue;
        long pid = 0;
        for (const char c : rest.substr(0, pid_end)) {
            if (c < '0' || c > '9' || pid > (1L << 40)) {
                pid = 0;
                break;
            }
            pid = pid * 10 + (c - '0');
        }
        if (pid <= 0) continue;
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) ::unlinkat(dir_fd, entry->d_name, 0);
    }
    ::closedir(handle);
}

}  // namespace

std::uint64_t DiskCache::source_key_of(std::string_view url) {
    std::vector<std::uint8_t> bytes(url.begin(), url.end());
    bytes.push_back(0xFF);
    return foundation::crypto::siphash13(bytes);
}

CogResult<DiskCache> DiskCache::open(const fs::path& dir, std::string_view url, std::uint64_t budget_bytes) {
    return open_with_key(dir, source_key_of(url), budget_bytes);
}

CogResult<DiskCache> DiskCache::open_with_key(const fs::path& dir, std::uint64_t source_key,
                                              std::uint64_t budget_bytes) {
    if (dir.native().find('\0') != std::string::npos) {
        return fail(CogError::io(qv::IoError::other("cache folder " + foundation::util::debug_quote(dir.string()) +
                                                    " contains a null character")));
    }
    QV_TRY(create_private_dirs(dir));
    DiskCache cache(dir, source_key, budget_bytes);
    remove_stale_temporaries(dir, cache.prefix());
    auto listed = list_source_files(dir, cache.prefix());
    if (!listed) return fail(std::move(listed).error());
    for (const Listed& file : *listed) cache.used_bytes_ += file.size;
    QV_TRY(cache.evict_to_budget(0));
    return cache;
}

std::string DiskCache::prefix() const { return hex16(source_key_) + "_"; }

std::string DiskCache::temporary_name(long pid, std::uint64_t counter, const std::string& name) {
    return std::string(kTemporaryPrefix) + std::to_string(pid) + "_" + std::to_string(counter) + "_" + name;
}

fs::path DiskCache::path_for(std::uint64_t offset, std::uint64_t length) const {
    return dir_ / (prefix() + hex16(offset) + "_" + hex16(length) + ".bin");
}

foundation::crypto::Sha256Digest DiskCache::range_digest(std::uint64_t offset, std::span<const std::uint8_t> bytes) const {
    foundation::crypto::Sha256Hasher hasher;
    hasher.update(kRangeDigestDomain);
    for (const std::uint64_t field : {source_key_, offset, static_cast<std::uint64_t>(bytes.size())}) {
        std::uint8_t le[8];
        for (int i = 0; i < 8; ++i) le[i] = static_cast<std::uint8_t>(field >> (8 * i));
        hasher.update(le);
    }
    hasher.update(bytes);
    return hasher.finish();
}

std::optional<std::vector<std::uint8_t>> DiskCache::get(std::uint64_t offset, std::uint64_t length) {
    if (length > std::numeric_limits<std::uint64_t>::max() - kDigestBytes) return std::nullopt;
    const std::uint64_t file_size = length + kDigestBytes;
    const fs::path path = path_for(offset, length);
    // Never follow a link nor wait on a FIFO planted under a range's name.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::vector<std::uint8_t>> content;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        static_cast<std::uint64_t>(st.st_size) == file_size) {
        std::vector<std::uint8_t> data(file_size);
        if (read_whole(fd, data) == 0) content = std::move(data);
    }
    ::close(fd);
    if (!content) {
        warn_damaged(path, "not a regular file of this user of the range's size");
        return std::nullopt;
    }
    const std::span<const std::uint8_t> bytes(content->data(), length);
    const foundation::crypto::Sha256Digest digest = range_digest(offset, bytes);
    if (!std::equal(digest.begin(), digest.end(), content->begin() + static_cast<std::ptrdiff_t>(length))) {
        warn_damaged(path, "digest mismatch");
        return std::nullopt;
    }
    content->resize(length);
    return content;
}

CogResult<void> DiskCache::evict_to_budget(std::uint64_t incoming) {
    const auto fits = [&] { return used_bytes_ <= budget_bytes_ && incoming <= budget_bytes_ - used_bytes_; };
    if (fits()) return {};
    auto listed = list_source_files(dir_, prefix());
    if (!listed) return fail(std::move(listed).error());
    std::vector<Listed> files = std::move(listed).value();
    // Oldest first; files without a time before all dated ones; equal times
    // keep the listing order.
    std::stable_sort(files.begin(), files.end(), [](const Listed& a, const Listed& b) {
        if (!a.modified || !b.modified) return !a.modified && b.modified;
        if (a.modified->tv_sec != b.modified->tv_sec) return a.modified->tv_sec < b.modified->tv_sec;
        return a.modified->tv_nsec < b.modified->tv_nsec;
    });
    for (const Listed& file : files) {
        if (fits()) break;
        if (::unlink((dir_ / file.name).c_str()) != 0) continue;
        used_bytes_ = used_bytes_ > file.size ? used_bytes_ - file.size : 0;
    }
    return {};
}

CogResult<void> DiskCache::store(std::uint64_t offset, const std::vector<std::uint8_t>& bytes) {
    const std::uint64_t length = bytes.size();
    if (length > budget_bytes_ || budget_bytes_ - length < kDigestBytes) return {};
    const std::uint64_t file_size = length + kDigestBytes;
    QV_TRY(evict_to_budget(file_size));
    const fs::path path = path_for(offset, length);
    const std::string name = path.filename().string();
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        const auto size = static_cast<std::uint64_t>(st.st_size);
        used_bytes_ = used_bytes_ > size ? used_bytes_ - size : 0;
    }
    std::vector<std::uint8_t> content;
    content.reserve(file_size);
    content.insert(content.end(), bytes.begin(), bytes.end());
    const foundation::crypto::Sha256Digest digest = range_digest(offset, bytes);
    content.insert(content.end(), digest.begin(), digest.end());
    // Written whole under a private temporary name, then renamed over the
    // range's name in one step. The temporary's name starts with a dot, so
    // that no reader sharing the folder takes it for an entry, counts it or
    // evicts it before the rename.
    const fs::path temp = dir_ / temporary_name(::getpid(), next_temporary_number(), name);
    auto failure = foundation::util::replace_private_file(path, temp, content);
    if (failure && failure->step == foundation::util::FileStep::Create && failure->code == EEXIST) {
        // No one in this process had the number yet: the name is left over
        // from an earlier process that had this pid (a container's, run
        // again) and died before its rename. It goes, and the write is tried
        // once more.
        ::unlink(temp.c_str());
        failure = foundation::util::replace_private_file(path, temp, content);
    }
    if (failure) {
        // A temporary someone removed all the same: the range is not kept,
        // and the next read of it is a miss.
        if (failure->code == ENOENT) return {};
        return fail(os_error(failure->code, "cannot write the cache file", path));
    }
    used_bytes_ += file_size;
    return {};
}

}  // namespace qv::geo::cog
