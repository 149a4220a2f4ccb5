// Decoding one large request line (argv[1], a file holding the line), the
// cost a client pays for sending a big vector overlay in one request.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "viewer/ipc/protocol/ipc_request.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s REQUEST_FILE\n", argv[0]);
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    const std::string line((std::istreambuf_iterator<char>(file)), {});
    const auto start = std::chrono::steady_clock::now();
    auto request = qv::viewer::ipc::decode_ipc_request(line);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!request) {
        std::fprintf(stderr, "decode failed: %s\n", request.error().c_str());
        return 1;
    }
    std::printf("%zu bytes decoded in %.3f s (%.1f MB/s)\n", line.size(), seconds, line.size() / seconds / 1e6);
    return 0;
}
