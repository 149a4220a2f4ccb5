// The tileset document reader, and the selection a document that loads
// feeds: any tree it accepts must walk, from near and far, without undefined
// arithmetic or unbounded depth.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "points/tiles3d/tileset.hpp"
#include "points/tiles3d/traversal.hpp"
#include "support/input_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qv::points::tiles3d;
    static qv::fuzz::InputFile file;
    auto tileset = Tileset::load(file.write(data, size));
    if (!tileset.ok()) {
        (void)tileset.error().message();
        return 0;
    }
    const Tile& root = tileset.value().json.root;
    const qv::foundation::math::DVec3 cameras[] = {{0.0, 0.0, 0.0}, {6378137.0, 0.0, 0.0}, {1e300, -1e300, 0.0}};
    const float thresholds[] = {16.0f, 0.0f, std::numeric_limits<float>::quiet_NaN()};
    for (int i = 0; i < 3; ++i) {
        const TilesetTraverser traverser{32, 1080.0f, 0.7853982f, thresholds[i]};
        auto visible = traverser.select_tiles(root, cameras[i]);
        if (!visible.ok()) continue;
        for (const auto& tile : visible.value()) {
            (void)resolve_content_uri(tileset.value().base_dir, tile.tile->content->uri);
            (void)tile.world_bounds.center();
            (void)tile.world_bounds.radius();
        }
    }
    return 0;
}
