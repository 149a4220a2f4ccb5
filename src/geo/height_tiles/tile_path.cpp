/*
 * Builds a tile's file name by copying the template and swapping placeholders for numbers: for lod
 * 3, x 1, y 2, "{lod}/{x}_{y}.png" gives "3/1_2.png".
 */
#include "geo/height_tiles/tile_path.hpp"

#include <array>
#include <utility>

namespace qv::geo::height_tiles {

std::string expand_tile_path(std::string_view path_template, const TileId& tile) {
    const std::array<std::pair<std::string_view, std::uint32_t>, 3> placeholders{
        {{"{lod}", tile.lod}, {"{x}", tile.x}, {"{y}", tile.y}}};
    std::string path;
    path.reserve(path_template.size() + 16);
    std::size_t i = 0;
    while (i < path_template.size()) {
        bool replaced = false;
        for (const auto& [name, value] : placeholders) {
            // Near the end substr returns fewer characters, so a cut-off "{lo" compares unequal
            // and is copied as it stands.
            if (path_template.substr(i, name.size()) == name) {
                path += std::to_string(value);
                i += name.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) path += path_template[i++];
    }
    return path;
}

}  // namespace qv::geo::height_tiles
