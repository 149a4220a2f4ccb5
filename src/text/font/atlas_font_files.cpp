#include "text/font/atlas_font_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace qv::font {

namespace fs = std::filesystem;

namespace {

// A plain file name: one path component that names neither the folder
// itself nor its parent.
bool plain_file_name(const fs::path& name) {
    const std::string text = name.string();
    return !text.empty() && text != "." && text != ".." && text.find('/') == std::string::npos;
}

bool is_regular(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);  // follows links
}

// The whole file, or the reason it could not be read.
Result<FontBytes, std::string> read_font_file(const std::string& path) {
    // Non-blocking so a file swapped for a FIFO after the check cannot
    // make the open wait; fstat below refuses anything but a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return unexpected(std::string(std::strerror(errno)));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return unexpected(std::string(std::strerror(errno)));
    if (!S_ISREG(info.st_mode)) return unexpected(std::string("not a regular file"));
    if (static_cast<std::uint64_t>(info.st_size) > kMaxAtlasFontBytes)
        return unexpected("file exceeds " + std::to_string(kMaxAtlasFontBytes) + " bytes");
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes->size()) {
        const ssize_t got = ::read(fd, bytes->data() + done, bytes->size() - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            return unexpected(std::string(std::strerror(errno)));
        }
        if (got == 0) break;  // shrank while read: keep what is there
        done += static_cast<std::size_t>(got);
    }
    bytes->resize(done);
    return FontBytes(std::move(bytes));
}

}  // namespace

Result<std::vector<FontRequest>, std::string> atlas_font_requests(const std::vector<std::string>& sources,
                                                                  const std::string& base_directory) {
    std::vector<FontRequest> requests;
    requests.reserve(sources.size());
    const fs::path base(base_directory);
    for (const std::string& source : sources) {
        const fs::path written(source);
        std::vector<fs::path> candidates{written, written.is_absolute() ? written : base / written};
        if (plain_file_name(written.filename())) candidates.push_back(base / written.filename());
        bool found = false;
        for (const fs::path& candidate : candidates) {
            if (!is_regular(candidate)) continue;
            const std::string path = candidate.string();
            auto bytes = read_font_file(path);
            if (!bytes) return unexpected("Failed to read atlas font " + path + ": " + bytes.error());
            requests.push_back({path, std::move(bytes).value(), 0});
            found = true;
            break;
        }
        if (!found) return unexpected("Atlas font source is unavailable: " + source);
    }
    return requests;
}

Result<FontCollection, std::string> font_collection_from_metrics(const std::vector<std::string>& sources,
                                                                 const std::string& base_directory) {
    auto requests = atlas_font_requests(sources, base_directory);
    if (!requests) return unexpected(std::move(requests).error());
    auto collection = FontCollection::load(std::move(requests).value());
    if (!collection) return unexpected(collection.error().message());
    return std::move(collection).value();
}

}  // namespace qv::font
