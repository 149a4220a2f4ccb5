// A tileset document loaded from a file: its tile tree with the geographic
// regions checked, and the folder its relative content locations name files
// in.
#pragma once

#include <string>
#include <string_view>

#include "foundation/core/result.hpp"
#include "points/tiles3d/tile.hpp"
#include "points/tiles3d/tiles3d_error.hpp"

namespace qv::points::tiles3d {

struct Tileset {
    TilesetJson json;
    // The loaded path without its last component, as given ("data/city" for
    // data/city/tileset.json, "" for a bare file name, "." for a path with
    // no parent).
    std::string base_dir;

    // Reads the regular file at `path` (UTF-8 JSON, nesting at most 127
    // levels), decodes it and checks its regions. Faults: IO error (the
    // system's text and " (os error N)"; a text that is not UTF-8), JSON
    // error (the reader's text " at line L column C") or invalid tileset.
    static Result<Tileset, Tiles3dError> load(std::string_view path);
};

// Every tile's own bounding region, depth-first, each tile before its
// children: all six numbers finite, longitudes within ±π, latitudes within
// ±π/2. The first failure is the result.
Result<void, Tiles3dError> validate_tile_regions(const Tile& root);

// The path without its last component, as `Tileset::base_dir` holds it.
std::string parent_folder(std::string_view path);

// Where a content location points: an http:// or https:// address as it
// is, otherwise `base_dir` joined with it by the usual path rules (an
// absolute location replaces the base). Nothing is normalised: ".."
// segments stay, so a caller that opens the result must confine it to the
// base folder itself.
std::string resolve_content_uri(std::string_view base_dir, std::string_view uri);

}  // namespace qv::points::tiles3d
