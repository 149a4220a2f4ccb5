// Every record of a LAS or LAZ file read through the engine's LAS reader
// (decompressed for LAZ), timed: open and read, one pass. Prints the wall
// and processor seconds and the point count (processor time is the steadier
// measure on a machine other jobs share). copc_laz_decode_bench.py times lazrs'
// decompressor beside it.
//
//     quarvex_bench_laz_file_decode FILE.laz
#include <chrono>
#include <cstdio>
#include <ctime>

#include "formats/las/las_reader.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE.laz\n", argv[0]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpu_start = std::clock();
    auto reader = qv::formats::las::LasReader::open(argv[1]);
    if (!reader) {
        std::fprintf(stderr, "%s\n", reader.error().message().c_str());
        return 1;
    }
    const std::uint64_t count = reader->header().point_count;
    unsigned checksum = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        auto record = reader->read_record();
        if (!record) {
            std::fprintf(stderr, "%s\n", record.error().message().c_str());
            return 1;
        }
        checksum += (*record)[0];
    }
    const double cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.6f %.6f %llu %u\n", seconds, cpu, static_cast<unsigned long long>(count), checksum);
    return 0;
}
