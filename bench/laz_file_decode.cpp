// Every record of a LAS or LAZ file read through the engine's LAS reader
// (decompressed for LAZ), timed: open and read, one pass. Prints the wall
// and processor seconds and the point count (processor time is the steadier
// measure on a machine other jobs share). copc_laz_decode_bench.py times lazrs'
// decompressor beside it. With --digest, prints instead a digest of every
// byte of every record (64-bit FNV-1a), to show that a change of the decoder
// left the decoded values as they were.
//
//     quarvex_bench_laz_file_decode [--digest] FILE.laz
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "formats/las/las_reader.hpp"

int main(int argc, char** argv) {
    const bool digest = argc == 3 && std::strcmp(argv[1], "--digest") == 0;
    if (argc != 2 && !digest) {
        std::fprintf(stderr, "usage: %s [--digest] FILE.laz\n", argv[0]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpu_start = std::clock();
    auto reader = qv::formats::las::LasReader::open(argv[argc - 1]);
    if (!reader) {
        std::fprintf(stderr, "%s\n", reader.error().message().c_str());
        return 1;
    }
    const std::uint64_t count = reader->header().point_count;
    unsigned checksum = 0;
    std::uint64_t fnv = 0xcbf29ce484222325ull;
    for (std::uint64_t i = 0; i < count; ++i) {
        auto record = reader->read_record();
        if (!record) {
            std::fprintf(stderr, "%s\n", record.error().message().c_str());
            return 1;
        }
        checksum += (*record)[0];
        if (digest)
            for (const std::uint8_t byte : *record) fnv = (fnv ^ byte) * 0x100000001b3ull;
    }
    if (digest) {
        std::printf("%llu %016llx\n", static_cast<unsigned long long>(count), static_cast<unsigned long long>(fnv));
        return 0;
    }
    const double cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.6f %.6f %llu %u\n", seconds, cpu, static_cast<unsigned long long>(count), checksum);
    return 0;
}
