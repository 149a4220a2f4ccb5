#include "text/font/font_cache.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <tuple>

#include "foundation/util/unicode_text.hpp"
#include "text/font/font_file.hpp"

namespace qv::font {

namespace {

struct FileKey {
    std::string canonical_path;
    std::uint64_t length = 0;
    unsigned __int128 modified_ns = 0;
    bool operator<(const FileKey& other) const {
        return std::tie(canonical_path, length, modified_ns) <
               std::tie(other.canonical_path, other.length, other.modified_ns);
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

struct FontCache {
    std::mutex mutex;
    std::map<ChainKey, std::shared_ptr<const FontCollection>> chains;
    std::map<std::string, ResolvedPath, std::less<>> resolved;
};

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
    std::string text = util::utf8_lossy(canonical.native());
    const std::lock_guard lock(cache.mutex);
    cache.resolved.insert_or_assign(path, ResolvedPath{info.st_dev, info.st_ino, text});
    return text;
}

Result<FileKey, FontChainError> file_key(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        const int code = errno;
        return unexpected(FontChainError{FontChainError::Kind::Inspect, path, code == ENOENT, std::strerror(code), {}});
    }
    FileKey key;
    key.canonical_path = canonical_text(path, info);
    key.length = static_cast<std::uint64_t>(info.st_size);
    if (info.st_mtim.tv_sec >= 0) {
        key.modified_ns = static_cast<unsigned __int128>(info.st_mtim.tv_sec) * 1'000'000'000u +
                          static_cast<unsigned __int128>(info.st_mtim.tv_nsec);
    }
    return key;
}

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

Result<std::shared_ptr<const FontCollection>, FontChainError> load_fonts(const std::vector<std::string>& paths) {
    if (paths.empty()) return unexpected(FontChainError{});
    ChainKey key;
    key.reserve(paths.size());
    for (const std::string& path : paths) {
        auto element = file_key(path);
        if (!element) return unexpected(std::move(element).error());
        key.push_back(std::move(*element));
    }
    FontCache& cache = font_cache();
    {
        const std::lock_guard lock(cache.mutex);
        const auto found = cache.chains.find(key);
        if (found != cache.chains.end()) return found->second;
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
    const std::lock_guard lock(cache.mutex);
    cache.chains.insert_or_assign(std::move(key), collection);
    return std::shared_ptr<const FontCollection>(collection);
}

}  // namespace qv::font
