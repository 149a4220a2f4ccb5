/*
 * Keeps remote payloads as files in a folder and reads them back as records. Lookups build the
 * expected name from the URL's key and fall back to listing the folder. Writes go through a
 * temporary name and a rename. Reads open first and then inspect the descriptor, so the checks
 * apply to the very file whose bytes are hashed. No state is held between calls except a counter
 * for temporary names, and the folder itself is the only index.
 */
#include "geo/remote/remote_cache.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>

#include "foundation/crypto/sha256.hpp"
#include "foundation/util/debug_text.hpp"
#include "foundation/util/file_name_parts.hpp"
#include "foundation/util/private_files.hpp"
#include "geo/remote/payload_checksum.hpp"
#include "geo/remote/payload_kind.hpp"

namespace qv::geo::remote {

namespace {

namespace fs = std::filesystem;

// How often a fresh temporary name is drawn when the one drawn is taken.
constexpr int kTemporaryAttempts = 8;

// The code is passed by value, so errno is read before the string building here can change it.
gis::GisError os_error(int code, std::string_view doing, const fs::path& path) {
    return gis::GisError::from_io(IoError::from_os(code, std::string(doing) + " " + foundation::util::debug_quote(path.string())));
}

gis::GisError not_regular(const fs::path& path) {
    return gis::GisError::io("cannot read the cache file " + foundation::util::debug_quote(path.string()) +
                             ": not a regular file");
}

gis::GisError too_large(const FetchLimits& limits) {
    return gis::GisError::invalid_raster("malformed_payload: remote payload exceeds " +
                                         std::to_string(limits.max_payload_bytes) + " bytes");
}

gis::GisError key_outside() {
    return gis::GisError::invalid_argument("invalid_argument: cache key must be relative and stay inside cache_dir");
}

// Closes a descriptor when the scope ends.
class Fd {
public:
    // Takes ownership of the descriptor; a negative value from a failed open is accepted, and
    // callers test get() for it.
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same number twice, and the second close could hit a descriptor opened
    // since.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const noexcept { return fd_; }

private:
    int fd_;
};

// The rest of an open regular file of `size` bytes (at most that many).
gis::GisResult<std::vector<std::uint8_t>> read_open_file(int fd, std::uint64_t size, const fs::path& path) {
    // The size fixed here also bounds the loop, so bytes added to the file after it was measured
    // are not read.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            // A signal interrupted the call before it read anything, so the same range is asked
            // for again.
            if (errno == EINTR) continue;
            return gis::fail(os_error(errno, "cannot read the cache file", path));
        }
        if (n == 0) break;  // shorter now than when looked at
        done += static_cast<std::size_t>(n);
    }
    // Drops the zero-filled tail when the file ended early, so byte_size and the checksum cover
    // only the bytes read.
    bytes.resize(done);
    return bytes;
}

// A regular file already open, read whole within the cap.
gis::GisResult<std::vector<std::uint8_t>> read_regular_fd(int fd, const fs::path& path, const FetchLimits& limits) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return gis::fail(os_error(errno, "cannot read the cache file", path));
    if (!S_ISREG(st.st_mode)) return gis::fail(not_regular(path));
    // Tested before the buffer is allocated; a file of exactly the cap is accepted.
    if (static_cast<std::uint64_t>(st.st_size) > limits.max_payload_bytes) return gis::fail(too_large(limits));
    return read_open_file(fd, static_cast<std::uint64_t>(st.st_size), path);
}

gis::GisResult<RemoteDatasetInfo> record_from_bytes(std::string label, const fs::path& path, std::string status,
                                                    std::vector<gis::RasterWarning> warnings,
                                                    std::optional<std::string_view> checksum,
                                                    const std::vector<std::uint8_t>& bytes) {
    const std::string hex = foundation::crypto::to_hex(foundation::crypto::sha256(std::span<const std::uint8_t>(bytes)));
    QV_TRY(validate_checksum(hex, checksum));
    // The kind comes from the name, not the bytes: a file stored with the "bin" extension is
    // refused here even when its checksum matches.
    if (!extension_from_url(path.string())) {
        return gis::fail(gis::GisError::unsupported_driver(
            "unsupported_driver: remote geodata content type or extension is not supported"));
    }
    RemoteDatasetInfo info;
    info.url = std::move(label);
    info.cache_path = path;
    info.status = std::move(status);
    info.content_type = content_type_for_file_name(path.filename().string());
    info.byte_size = bytes.size();
    info.checksum = "sha256:" + hex;
    info.from_cache = true;
    info.warnings = std::move(warnings);
    return info;
}

// A name no other call, in this process or another, draws.
std::string unique_suffix() {
    // The counter separates calls within this process, the process id separates processes running
    // together, and the random part covers an id used again later.
    static std::atomic<std::uint64_t> counter{0};
    std::random_device random;
    const std::uint64_t noise = (static_cast<std::uint64_t>(random()) << 32) ^ random();
    // The longest text is 20 + 1 + 20 + 1 + 16 characters and the terminator, 59 bytes, so it
    // fits.
    char text[64];
    std::snprintf(text, sizeof text, "%ld.%llu.%016llx", static_cast<long>(::getpid()),
                  static_cast<unsigned long long>(counter.fetch_add(1)), static_cast<unsigned long long>(noise));
    return text;
}

// Flushing the folder makes a finished rename durable. Failures are ignored because the file is
// already in place by then, and an empty path means the current folder.
void sync_folder(const fs::path& dir) {
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    while (::fsync(fd) != 0 && errno == EINTR) {
    }
    ::close(fd);
}

// openat2 resolving `name` beneath the folder dir_fd: a link (or "..")
// that would leave it fails with EXDEV.
int open_beneath(int dir_fd, const char* name, std::uint64_t flags) {
    // The zeroed fields matter: openat2 rejects a non-zero mode when no file is being created.
    open_how how{};
    how.flags = flags | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(::syscall(SYS_openat2, dir_fd, name, &how, sizeof how));
}

}  // namespace

// A path that is missing or cannot be examined counts as false.
bool is_regular_no_follow(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

fs::path cache_path_for_url(const fs::path& cache_dir, std::string_view url,
                            std::optional<std::string_view> content_type) {
    return cache_dir / (cache_key(url) + "." + extension_for(url, content_type).value_or("bin"));
}

std::optional<fs::path> existing_cache_path_for_url(const fs::path& cache_dir, std::string_view url) {
    // Without a content type, a URL with no known extension gives the key and ".bin"; an entry
    // named by its content type is found only by the listing below.
    const fs::path candidate = cache_path_for_url(cache_dir, url, std::nullopt);
    if (is_regular_no_follow(candidate)) return candidate;
    DIR* handle = ::opendir(cache_dir.c_str());
    if (!handle) return std::nullopt;
    const std::string key = cache_key(url);
    // This descriptor belongs to the handle and is closed by closedir, so it must not be closed
    // separately.
    const int dir_fd = ::dirfd(handle);
    std::optional<fs::path> found;
    while (const dirent* entry = ::readdir(handle)) {
        const std::string_view name = entry->d_name;
        // Temporaries of atomic_write start with a dot, so their stems never equal the key and a
        // half-written file is not served.
        if (foundation::util::file_name_stem(name) != key) continue;
        struct stat st {};
        if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        // The name is copied because the entry's storage does not outlive the handle.
        found = cache_dir / std::string(name);
        break;
    }
    ::closedir(handle);
    return found;
}

void remove_other_cache_entries(const fs::path& cache_dir, std::string_view url, const fs::path& kept) {
    DIR* handle = ::opendir(cache_dir.c_str());
    if (!handle) return;
    const std::string key = cache_key(url);
    // Only the file name is compared, so `kept` has to be a file of this same folder.
    const std::string kept_name = kept.filename().string();
    const int dir_fd = ::dirfd(handle);
    std::vector<std::string> others;
    while (const dirent* entry = ::readdir(handle)) {
        const std::string_view name = entry->d_name;
        if (name == kept_name || foundation::util::file_name_stem(name) != key) continue;
        struct stat st {};
        if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        // Stored as a string, since the next readdir may overwrite the entry that `name` points
        // into.
        others.emplace_back(name);
    }
    // Removed after the listing, which a removal during it may disturb;
    // unlinkat removes a name and never follows it.
    for (const std::string& name : others) ::unlinkat(dir_fd, name.c_str(), 0);
    ::closedir(handle);
}

gis::GisResult<void> atomic_write(const fs::path& path, std::span<const std::uint8_t> bytes) {
    const fs::path dir = path.parent_path();
    if (!dir.empty()) {
        // The folder itself is the caller's and may be a link to one.
        if (const auto failure = foundation::util::make_private_dirs(dir, true)) {
            return gis::fail(os_error(failure->code, "cannot create the cache folder", failure->path));
        }
    }
    const std::string name = path.filename().string();
    for (int attempt = 0;; ++attempt) {
        // The temporary sits beside its target because a rename cannot cross file systems.
        const fs::path temp = dir / ("." + name + "." + unique_suffix() + ".tmp");
        const auto failure = foundation::util::replace_private_file(path, temp, bytes, true);
        if (!failure) break;
        // Something put at the drawn name is left alone; another is drawn.
        if (failure->step == foundation::util::FileStep::Create && failure->code == EEXIST && attempt + 1 < kTemporaryAttempts)
            continue;
        return gis::fail(os_error(failure->code, "cannot write the cache file", path));
    }
    // Runs after the rename, since it is the changed folder entry that has to reach storage.
    sync_folder(dir);
    return {};
}

gis::GisResult<std::vector<std::uint8_t>> read_cache_file(const fs::path& path, const FetchLimits& limits) {
    // Not following a link, and not waiting for a writer of a FIFO.
    const Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        // O_NOFOLLOW reports a link at the last component as ELOOP, which is given the same error
        // as any other non-regular file.
        if (errno == ELOOP) return gis::fail(not_regular(path));
        return gis::fail(os_error(errno, "cannot read the cache file", path));
    }
    return read_regular_fd(fd.get(), path, limits);
}

gis::GisResult<RemotePayload> payload_from_cache(std::string label, const fs::path& path, std::string status,
                                                 std::vector<gis::RasterWarning> warnings,
                                                 std::optional<std::string_view> checksum, const FetchLimits& limits) {
    auto bytes = read_cache_file(path, limits);
    if (!bytes) return gis::fail(std::move(bytes).error());
    // The bytes are only borrowed for the record and are moved into the result once the record has
    // succeeded.
    auto info = record_from_bytes(std::move(label), path, std::move(status), std::move(warnings), checksum, *bytes);
    if (!info) return gis::fail(std::move(info).error());
    return RemotePayload{std::move(bytes).value(), std::move(info).value()};
}

gis::GisResult<RemoteDatasetInfo> info_from_cache(std::string label, const fs::path& path, std::string status,
                                                  std::vector<gis::RasterWarning> warnings,
                                                  std::optional<std::string_view> checksum, const FetchLimits& limits) {
    // The bytes are read and then dropped, because the checksum and size in the record come from
    // the content.
    auto payload = payload_from_cache(std::move(label), path, std::move(status), std::move(warnings), checksum, limits);
    if (!payload) return gis::fail(std::move(payload).error());
    return std::move(payload->info);
}

gis::GisResult<RemoteDatasetInfo> info_for_cache_key(const fs::path& cache_dir, const std::string& key,
                                                     const FetchLimits& limits) {
    const fs::path key_path(key);
    // A NUL would end the name early at c_str(), so "a\0b" would open "a" while the errors named
    // the full key.
    if (key.find('\0') != std::string::npos || key_path.has_root_path()) return gis::fail(key_outside());
    for (const fs::path& part : key_path) {
        // Compared part by part: "a..b.tif" passes, while "a/../b.tif" is refused even though it
        // stays inside.
        if (part == "..") return gis::fail(key_outside());
    }
    const fs::path path = cache_dir / key_path;
    const auto missing = [&] {
        return gis::GisError::invalid_raster("cache_miss: cached geodata key " + foundation::util::debug_quote(key) +
                                             " was not found");
    };
    // The folder is the caller's and may be reached through links; below it,
    // every link the key passes must lead back inside it.
    const Fd dir(::open(cache_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return gis::fail(missing());
    // openat2 fails on an empty name; "." makes an empty key name the folder itself, which is then
    // refused as not a regular file.
    const char* relative = key.empty() ? "." : key.c_str();
    // First without opening what the key names, so a device is never opened.
    const Fd named(open_beneath(dir.get(), relative, O_PATH));
    if (named.get() < 0) {
        if (errno == EXDEV) return gis::fail(key_outside());
        // Every failure other than leaving the folder is reported as a miss, including a denied
        // permission on the way.
        return gis::fail(missing());
    }
    struct stat seen {};
    if (::fstat(named.get(), &seen) != 0) return gis::fail(missing());
    if (!S_ISREG(seen.st_mode)) return gis::fail(not_regular(path));
    // O_NONBLOCK still matters after the check above, as the name may have become a FIFO since,
    // and opening one would wait for a writer.
    const Fd file(open_beneath(dir.get(), relative, O_RDONLY | O_NONBLOCK));
    if (file.get() < 0) {
        if (errno == EXDEV) return gis::fail(key_outside());
        return gis::fail(os_error(errno, "cannot read the cache file", path));
    }
    struct stat now {};
    if (::fstat(file.get(), &now) != 0) return gis::fail(os_error(errno, "cannot read the cache file", path));
    // Swapped for something else between the two opens.
    if (now.st_dev != seen.st_dev || now.st_ino != seen.st_ino) return gis::fail(not_regular(path));
    auto bytes = read_regular_fd(file.get(), path, limits);
    if (!bytes) return gis::fail(std::move(bytes).error());
    // No checksum is expected for a key, so nothing is compared, but the digest is still computed
    // and recorded.
    return record_from_bytes(key, path, "hit", {}, std::nullopt, *bytes);
}

}  // namespace qv::geo::remote
