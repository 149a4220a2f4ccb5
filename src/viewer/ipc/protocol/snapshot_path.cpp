#include "viewer/ipc/protocol/snapshot_path.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <iterator>
#include <system_error>

namespace qv::viewer::ipc::protocol {

namespace {

namespace fs = std::filesystem;

std::string outside(const std::string& path) { return "snapshot_rejected: path outside the output folder: " + path; }

bool below(const fs::path& folder, const fs::path& candidate) {
    auto f = folder.begin();
    auto c = candidate.begin();
    for (; f != folder.end(); ++f, ++c) {
        // A trailing separator leaves an empty last element.
        if (f->empty() && std::next(f) == folder.end()) break;
        if (c == candidate.end() || *f != *c) return false;
    }
    return true;
}

// True when nothing is at `target` or a regular PNG file is: the entry
// itself is examined (a link is not followed) and the file is opened
// without waiting on whatever it is.
bool absent_or_png(const fs::path& target) {
    struct stat entry {};
    if (::lstat(target.c_str(), &entry) != 0) return errno == ENOENT;
    if (!S_ISREG(entry.st_mode)) return false;
    const int fd = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    static constexpr std::array<unsigned char, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::array<unsigned char, 8> head{};
    const ssize_t got = ::read(fd, head.data(), head.size());
    ::close(fd);
    return got == static_cast<ssize_t>(head.size()) && head == kSignature;
}

}  // namespace

Result<std::string, std::string> confine_snapshot_path(const fs::path& output_dir, const std::string& path) {
    if (path.find('\0') != std::string::npos) return unexpected(outside(path));
    const fs::path requested(path);
    std::error_code ec;
    const fs::path folder = fs::weakly_canonical(output_dir, ec);
    if (ec) return unexpected(outside(path));
    // An absolute path is taken as it is and must resolve below the folder
    // like any other; a relative one is read from the folder.
    fs::path joined;
    if (requested.has_root_name() || requested.has_root_directory()) {
        joined = requested.lexically_normal();
    } else {
        const fs::path relative = requested.lexically_normal();
        if (!relative.empty() && *relative.begin() == "..") return unexpected(outside(path));
        joined = folder / relative;
    }
    // Links among the existing parts are resolved here: one that leads out
    // of the folder shows in the resolved path.
    const fs::path resolved = fs::weakly_canonical(joined, ec);
    if (ec || !below(folder, resolved)) return unexpected(outside(path));
    if (!absent_or_png(joined)) return unexpected("snapshot_rejected: " + path + " exists and is not a PNG file");
    return resolved.string();
}

}  // namespace qv::viewer::ipc::protocol
