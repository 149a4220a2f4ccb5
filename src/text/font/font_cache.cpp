#include "text/font/font_cache.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>
#include <unordered_map>

#include "foundation/util/thread_object.hpp"
#include "foundation/util/unicode_text.hpp"
#include "text/font/font_file.hpp"
#include "text/font/path_watch.hpp"

namespace qv::text::font {

namespace {

// A file replaced under the same name with the same length and times has
// another inode, one written in place another change time: both count.
struct FileKey {
    std::string canonical_path;
    std::uint64_t length = 0;
    unsigned __int128 modified_ns = 0;
    unsigned __int128 changed_ns = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator<(const FileKey& other) const {
        return std::tie(canonical_path, length, modified_ns, changed_ns, device, inode) <
               std::tie(other.canonical_path, other.length, other.modified_ns, other.changed_ns, other.device,
                        other.inode);
    }
};

using ChainKey = std::vector<FileKey>;

// The canonical text of a path as last resolved, with the file it named:
// resolving walks every component of the path, which costs more than the
// rest of a cache hit, and a path that still names the same file
// resolves to the same file.
struct ResolvedPath {
    dev_t device = 0;
    ino_t inode = 0;
    std::string canonical;
};

// What one stat says about the file a path names now. A file replaced
// (renamed over, deleted and written again) has another inode; one written
// in place has another modification or change time, or length; so a chain
// whose every path still gives the stamps it was read under is the chain
// as read, and is handed back without resolving or comparing path text.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t length = 0;
    std::int64_t modified_s = 0, modified_ns = 0, changed_s = 0, changed_ns = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp stamp_of(const struct stat& info) {
    return {info.st_dev,          info.st_ino,          info.st_size,         info.st_mtim.tv_sec,
            info.st_mtim.tv_nsec, info.st_ctim.tv_sec,  info.st_ctim.tv_nsec};
}

struct StampedChain {
    std::vector<FileStamp> stamps;
    std::shared_ptr<const FontCollection> collection;
    // The watch generation under which every path was watched and then
    // found with these stamps; 0 when some path is not watched.
    std::uint64_t watched_generation = 0;
};

struct FontCache {
    std::mutex mutex;
    std::map<ChainKey, std::shared_ptr<const FontCollection>> chains;
    std::map<std::string, ResolvedPath, std::less<>> resolved;
    // By the caller's paths as given (each length-prefixed, so no two
    // lists share a key): the chain last loaded for them, with the stamps
    // its files had when they were inspected, before they were read.
    std::unordered_map<std::string, StampedChain> by_paths;
    PathWatch watch;
};

// Into a buffer the thread keeps: a cache hit then allocates nothing.
const std::string& paths_key(const std::vector<std::string>& paths) {
    thread_local std::string key;
    if (key.capacity() > (std::size_t{64} << 10)) std::string().swap(key);  // a huge chain's key is not kept
    key.clear();
    for (const std::string& path : paths) {
        const std::uint64_t length = path.size();
        key.append(reinterpret_cast<const char*>(&length), sizeof length);
        key.append(path);
    }
    return key;
}

FontCache& font_cache() {
    // Never destroyed: collections may be handed out until the very end.
    static auto* cache = new FontCache();
    return *cache;
}

std::string canonical_text(const std::string& path, const struct stat& info) {
    FontCache& cache = font_cache();
    {
        const std::lock_guard lock(cache.mutex);
        const auto found = cache.resolved.find(path);
        if (found != cache.resolved.end() && found->second.device == info.st_dev && found->second.inode == info.st_ino)
            return found->second.canonical;
    }
    std::error_code ec;
    const std::filesystem::path canonical = std::filesystem::canonical(path, ec);
    if (ec) return path;
    std::string text = foundation::util::utf8_lossy(canonical.native());
    const std::lock_guard lock(cache.mutex);
    cache.resolved.insert_or_assign(path, ResolvedPath{info.st_dev, info.st_ino, text});
    return text;
}

Result<struct stat, FontChainError> inspect(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        const int code = errno;
        return unexpected(FontChainError{FontChainError::Kind::Inspect, path, code == ENOENT, std::strerror(code), {}});
    }
    return info;
}

FileKey file_key(const std::string& path, const struct stat& info) {
    FileKey key;
    key.canonical_path = canonical_text(path, info);
    key.length = static_cast<std::uint64_t>(info.st_size);
    if (info.st_mtim.tv_sec >= 0) {
        key.modified_ns = static_cast<unsigned __int128>(info.st_mtim.tv_sec) * 1'000'000'000u +
                          static_cast<unsigned __int128>(info.st_mtim.tv_nsec);
    }
    if (info.st_ctim.tv_sec >= 0) {
        key.changed_ns = static_cast<unsigned __int128>(info.st_ctim.tv_sec) * 1'000'000'000u +
                         static_cast<unsigned __int128>(info.st_ctim.tv_nsec);
    }
    key.device = static_cast<std::uint64_t>(info.st_dev);
    key.inode = static_cast<std::uint64_t>(info.st_ino);
    return key;
}

Result<std::pair<std::shared_ptr<const FontCollection>, std::uint64_t>, FontChainError> load_fonts_locked(
    FontCache& cache, const std::vector<std::string>& paths);

}  // namespace

std::string FontChainError::message() const {
    switch (kind) {
        case Kind::ChainRequired: return "font_chain must not be empty";
        case Kind::Inspect: return "failed to inspect font " + path + ": " + system_text;
        case Kind::Read: return "failed to read font " + path + ": " + system_text;
        case Kind::Font: return font.message();
    }
    return {};
}

namespace {

// The chain a thread last had handed back, under the watch generation it
// was found unchanged in: a thread naming one chain call after call (a
// label layer, a text column) gets it by comparing its paths, with no
// lock, no key and no call to the kernel.
struct ThreadChain {
    std::vector<std::string> paths;
    std::shared_ptr<const FontCollection> collection;
    std::uint64_t generation = 0;
};

// Chains beyond this many bytes of paths are not kept by the thread.
constexpr std::size_t kMaxThreadChainBytes = std::size_t{16} << 10;

ThreadChain& thread_chain() { return foundation::util::thread_object<ThreadChain>(); }

void keep_for_thread(const std::vector<std::string>& paths, const std::shared_ptr<const FontCollection>& collection,
                     std::uint64_t generation) {
    ThreadChain& kept = thread_chain();
    std::size_t bytes = 0;
    for (const std::string& path : paths) bytes += path.size();
    if (generation == 0 || bytes > kMaxThreadChainBytes) {
        kept = ThreadChain{};
        return;
    }
    // Each path over the string already in its place: a thread that names
    // chains in turn reuses their memory.
    kept.paths.resize(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) kept.paths[i].assign(paths[i]);
    kept.collection = collection;
    kept.generation = generation;
}

}  // namespace

namespace {

// The chain the thread named last when `paths` names it again and the
// watch has seen no change since; else null. Read without the lock: only
// atomics, as the watch's thread counts the changes it reads.
template <class Paths>
const std::shared_ptr<const FontCollection>* kept_for_thread(FontCache& cache, const Paths& paths) {
    const std::uint64_t now = cache.watch.current();
    const ThreadChain& kept = thread_chain();
    if (now == 0 || kept.generation != now || kept.paths.size() != paths.size()) return nullptr;
    for (std::size_t i = 0; i < paths.size(); ++i)
        if (std::string_view(kept.paths[i]) != std::string_view(paths[i])) return nullptr;
    return &kept.collection;
}

Result<std::shared_ptr<const FontCollection>, FontChainError> load_fonts_not_kept(FontCache& cache,
                                                                                   const std::vector<std::string>& paths) {
    auto found = load_fonts_locked(cache, paths);
    if (found) keep_for_thread(paths, found->first, found->second);
    if (!found) return unexpected(std::move(found).error());
    return std::move(found->first);
}

}  // namespace

Result<std::shared_ptr<const FontCollection>, FontChainError> load_fonts(const std::vector<std::string>& paths) {
    if (paths.empty()) return unexpected(FontChainError{});
    FontCache& cache = font_cache();
    if (const auto* kept = kept_for_thread(cache, paths)) return *kept;
    return load_fonts_not_kept(cache, paths);
}

Result<std::shared_ptr<const FontCollection>, FontChainError> load_fonts(std::span<const std::string_view> paths) {
    if (paths.empty()) return unexpected(FontChainError{});
    FontCache& cache = font_cache();
    if (const auto* kept = kept_for_thread(cache, paths)) return *kept;
    return load_fonts_not_kept(cache, std::vector<std::string>(paths.begin(), paths.end()));
}

namespace {

// The chain with the watch generation under which all its paths were
// watched and found unchanged (0 when some path is not watched).
Result<std::pair<std::shared_ptr<const FontCollection>, std::uint64_t>, FontChainError> load_fonts_locked(
    FontCache& cache, const std::vector<std::string>& paths) {
    using Found = std::pair<std::shared_ptr<const FontCollection>, std::uint64_t>;
    const std::string& by_paths = paths_key(paths);
    // A chain whose paths are all watched and have had no event since they
    // were last found unchanged is handed back without a stat: the stat
    // walks every component of every path, most of a cache hit's cost.
    {
        const std::lock_guard lock(cache.mutex);
        const std::uint64_t now = cache.watch.generation();
        const auto found = cache.by_paths.find(by_paths);
        if (found != cache.by_paths.end() && found->second.watched_generation == now)
            return Found{found->second.collection, now};
    }
    // The watches before the stat: any change after the generation taken
    // here is an event, which a later call sees. (Taken before the
    // watches too: what is watched is known only under one generation.)
    std::uint64_t watched = 0;
    {
        const std::lock_guard lock(cache.mutex);
        const std::uint64_t before = cache.watch.generation();
        bool all = true;
        for (const std::string& path : paths) all = cache.watch.watch(path) && all;
        const std::uint64_t after = cache.watch.generation();
        if (all && after == before) watched = after;
    }
    // Otherwise one stat a path: it is what notices a file changed.
    std::vector<struct stat> infos;
    infos.reserve(paths.size());
    std::vector<FileStamp> stamps;
    stamps.reserve(paths.size());
    for (const std::string& path : paths) {
        auto info = inspect(path);
        if (!info) return unexpected(std::move(info).error());
        infos.push_back(*info);
        stamps.push_back(stamp_of(*info));
    }
    {
        const std::lock_guard lock(cache.mutex);
        const auto found = cache.by_paths.find(by_paths);
        if (found != cache.by_paths.end() && found->second.stamps == stamps) {
            found->second.watched_generation = watched;
            return Found{found->second.collection, watched};
        }
    }
    ChainKey key;
    key.reserve(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) key.push_back(file_key(paths[i], infos[i]));
    const auto remember = [&](std::shared_ptr<const FontCollection> collection) {
        const std::lock_guard lock(cache.mutex);
        cache.by_paths.insert_or_assign(paths_key(paths), StampedChain{std::move(stamps), collection, watched});
        return Found{std::move(collection), watched};
    };
    {
        std::shared_ptr<const FontCollection> known;
        {
            const std::lock_guard lock(cache.mutex);
            const auto found = cache.chains.find(key);
            if (found != cache.chains.end()) known = found->second;
        }
        if (known) return remember(std::move(known));
    }
    std::vector<FontRequest> requests;
    requests.reserve(paths.size());
    for (const std::string& path : paths) {
        auto bytes = read_font_file(path);
        if (!bytes) {
            const FontFileError& error = bytes.error();
            return unexpected(
                FontChainError{FontChainError::Kind::Read, path, error.code == ENOENT, error.text, {}});
        }
        requests.push_back({path, std::move(bytes).value(), 0});
    }
    auto loaded = FontCollection::load(std::move(requests));
    if (!loaded) return unexpected(FontChainError{FontChainError::Kind::Font, {}, false, {}, std::move(loaded).error()});
    auto collection = std::make_shared<const FontCollection>(std::move(loaded).value());
    {
        const std::lock_guard lock(cache.mutex);
        cache.chains.insert_or_assign(std::move(key), collection);
    }
    return remember(std::shared_ptr<const FontCollection>(collection));
}

}  // namespace

}  // namespace qv::text::font
