// The fuzz input as a file, for the readers that take a path. One
// anonymous in-memory file per process, rewritten for every input and named
// through /proc/self/fd: a regular file, nothing left on disk.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace qv::fuzz {

class InputFile {
public:
    InputFile() : fd_(::memfd_create("quarvex-fuzz-input", MFD_CLOEXEC)) {
        if (fd_ < 0) std::abort();
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Replaces the file's content with `bytes` and returns its path.
    const std::string& write(const std::uint8_t* bytes, std::size_t size) {
        if (::ftruncate(fd_, 0) != 0) std::abort();
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pwrite(fd_, bytes + done, size - done, static_cast<off_t>(done));
            if (n <= 0) std::abort();
            done += static_cast<std::size_t>(n);
        }
        return path_;
    }

private:
    int fd_;
    std::string path_;
};

// The file of the running process, for the targets' single thread.
inline InputFile& input_file() {
    static InputFile file;
    return file;
}

}  // namespace qv::fuzz
