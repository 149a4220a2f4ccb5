// read_raster of a local GeoTIFF, timed: the whole read (metadata, decode,
// band planes, result record), best of N runs. geotiff_read_bench.py makes
// the file and times GDAL's ReadAsArray of it beside this.
//
//     quarvex_bench_geotiff_read FILE.tif [REPEAT]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "geo/raster_read/raster_reader.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE.tif [REPEAT]\n", argv[0]);
        return 2;
    }
    const int repeat = argc > 2 ? std::atoi(argv[2]) : 3;
    double best = 1e300;
    for (int i = 0; i < repeat; ++i) {
        const auto start = std::chrono::steady_clock::now();
        auto result = qv::geo::raster_read::read_raster(argv[1], std::nullopt, std::nullopt, false);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!result) {
            std::fprintf(stderr, "%s\n", result.error().display().c_str());
            return 1;
        }
        if (seconds < best) best = seconds;
    }
    std::printf("%.4f\n", best);
    return 0;
}
