// The records of a tileset document: plain values owned by their parent,
// the tile tree by its root. Only the members tile selection and its callers
// use are kept; everything else in a document is skipped when read.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "points/tiles3d/bounds.hpp"

namespace qv::points::tiles3d {

enum class TileRefine { Replace, Add };

struct TileContent {
    // As written: no escapes decoded, no normalisation.
    std::string uri;
    std::optional<BoundingVolume> bounding_volume;
};

struct Tile {
    BoundingVolume bounding_volume;
    float geometric_error = 0.0f;
    // Absent: the parent's mode applies.
    std::optional<TileRefine> refine;
    // Absent: an empty interior node.
    std::optional<TileContent> content;
    std::vector<Tile> children;
    // Column-major, this tile's frame to its parent's; absent is the identity.
    std::optional<std::array<double, 16>> transform;
    std::optional<BoundingVolume> viewer_request_volume;
};

struct TilesetAsset {
    std::string version;
    std::optional<std::string> tileset_version;
};

struct TilesetProperties {
    std::optional<double> minimum;
    std::optional<double> maximum;
};

struct TilesetJson {
    TilesetAsset asset;
    float geometric_error = 0.0f;
    Tile root;
    std::optional<std::map<std::string, TilesetProperties>> properties;
    std::optional<std::vector<std::string>> extensions_used;
    std::optional<std::vector<std::string>> extensions_required;
};

}  // namespace qv::points::tiles3d
