// Entries that are not regular files, planted where a reader or a writer
// expects one: a FIFO (opening it waits for the other end), a bound Unix
// socket, links to devices.
#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace qv::testing {

inline bool make_fifo(const std::filesystem::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

// A Unix socket bound at the path while the value lives.
class BoundSocket {
public:
    explicit BoundSocket(const std::filesystem::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string name = path.string();
        if (fd_ < 0 || name.size() >= sizeof address.sun_path) return;
        std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
        bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~BoundSocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;
    bool ok() const { return bound_; }

private:
    int fd_;
    bool bound_ = false;
};

// Every kind of entry a file reader has to refuse, planted under `dir` with
// the given file name suffix (so that readers choosing by extension get
// them): a FIFO, a socket, a folder, /dev/zero and /dev/null reached through
// links, and a link to the FIFO. The socket lives as long as the value.
class NonRegularEntries {
public:
    NonRegularEntries(const std::filesystem::path& dir, const std::string& suffix)
        : socket_(dir / ("socket" + suffix)) {
        namespace fs = std::filesystem;
        ok_ = socket_.ok() && make_fifo(dir / ("fifo" + suffix));
        fs::create_directory(dir / ("folder" + suffix));
        fs::create_symlink("/dev/zero", dir / ("zero" + suffix));
        fs::create_symlink("/dev/null", dir / ("null" + suffix));
        fs::create_symlink(dir / ("fifo" + suffix), dir / ("fifo_link" + suffix));
        for (const char* name : {"fifo", "socket", "folder", "zero", "null", "fifo_link"})
            paths_.push_back((dir / (name + suffix)).string());
    }
    bool ok() const { return ok_; }
    const std::vector<std::string>& paths() const { return paths_; }

private:
    BoundSocket socket_;
    bool ok_ = false;
    std::vector<std::string> paths_;
};

}  // namespace qv::testing
