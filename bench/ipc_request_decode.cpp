// Decoding one large request line (argv[1], a file holding the line), the
// cost a client pays for sending a big vector overlay in one request: the
// time, and the memory the decoding takes on top of the line itself (the
// growth of the peak resident size, per byte of the line).
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "viewer/ipc/protocol/ipc_request.hpp"

namespace {

// The peak resident size of this program's own memory. getrusage would not
// do: after exec it also counts the peak of the process that was replaced,
// a Python driver holding the line several times over.
long peak_resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s REQUEST_FILE\n", argv[0]);
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary | std::ios::ate);
    if (!file) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 2;
    }
    // Read at its final size, so the line's own buffer sets the peak before
    // decoding starts.
    std::string line(static_cast<std::size_t>(file.tellg()), '\0');
    file.seekg(0);
    file.read(line.data(), static_cast<std::streamsize>(line.size()));
    const long before_kib = peak_resident_kib();
    const auto start = std::chrono::steady_clock::now();
    auto request = qv::viewer::ipc::protocol::decode_ipc_request(line);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long after_kib = peak_resident_kib();
    if (!request) {
        std::fprintf(stderr, "decode failed: %s\n", request.error().c_str());
        return 1;
    }
    const double extra = static_cast<double>(after_kib - before_kib) * 1024.0;
    std::printf("%zu bytes decoded in %.3f s (%.1f MB/s); peak memory +%.0f bytes (%.1f per line byte)\n",
                line.size(), seconds, line.size() / seconds / 1e6, extra, extra / line.size());
    return 0;
}
