// Compositing raster overlays on the CPU: LAYERS layers of SIZE x SIZE
// pixels (deterministic noise, half of them partly transparent, opacities
// below one) blended into a SIZE x SIZE composite, the work a change to the
// overlays costs the viewer. Writes the layers and the composite as raw
// RGBA8 files into OUT_DIR (for overlay_composite_bench.py's numpy
// reference) and prints the best time of REPEAT builds.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "viewer/terrain/raster_overlay_stack.hpp"

namespace {

void write_raw(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s LAYERS SIZE REPEAT OUT_DIR\n", argv[0]);
        return 2;
    }
    const int count = std::atoi(argv[1]);
    const auto size = static_cast<std::uint32_t>(std::atoi(argv[2]));
    const int repeat = std::max(1, std::atoi(argv[3]));
    const std::string out_dir = argv[4];
    std::vector<qv::viewer::terrain::OverlayLayer> layers(count);
    std::uint32_t state = 12345u;
    for (int k = 0; k < count; ++k) {
        auto& l = layers[k];
        l.name = "layer" + std::to_string(k);
        l.width = l.height = size;
        l.opacity = 0.5f + 0.125f * static_cast<float>(k);
        l.z_order = count - k;  // the last is the bottom one
        std::vector<std::uint8_t> pixels(std::size_t{size} * size * 4);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            state = state * 1664525u + 1013904223u;
            pixels[i] = static_cast<std::uint8_t>(state >> 24);
        }
        if (k % 2 == 0)  // fully opaque
            for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
        write_raw(out_dir + "/layer" + std::to_string(k) + ".rgba", pixels);
        l.rgba = std::move(pixels);
    }
    qv::viewer::terrain::RasterOverlayLayers stack;
    for (auto& l : layers) stack.add_layer_config(l);
    double best = 1e30;
    std::vector<std::uint8_t> composite;
    for (int r = 0; r < repeat; ++r) {
        const auto start = std::chrono::steady_clock::now();
        const auto visible = stack.visible_layers();
        std::vector<const qv::viewer::terrain::OverlayLayer*> bottom_first(visible.begin(), visible.end());
        composite = qv::viewer::terrain::composite_overlay_layers(bottom_first, size, size);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    write_raw(out_dir + "/composite.rgba", composite);
    std::printf("%.3f\n", best);
    return 0;
}
