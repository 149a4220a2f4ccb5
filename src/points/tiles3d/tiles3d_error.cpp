/*
 * Turns a reader error into display text: the kind picks a fixed prefix and the stored detail
 * follows it unchanged.
 */
#include "points/tiles3d/tiles3d_error.hpp"

namespace qv::points::tiles3d {

std::string Tiles3dError::message() const {
    // Stays empty for a kind outside the enumerators, which then yields the bare detail.
    const char* prefix = "";
    switch (kind) {
        case Tiles3dErrorKind::Io: prefix = "IO error: "; break;
        case Tiles3dErrorKind::Json: prefix = "JSON error: "; break;
        case Tiles3dErrorKind::InvalidTileset: prefix = "Invalid tileset: "; break;
        case Tiles3dErrorKind::InvalidB3dm: prefix = "Invalid b3dm: "; break;
        case Tiles3dErrorKind::InvalidPnts: prefix = "Invalid pnts: "; break;
        case Tiles3dErrorKind::InvalidGltf: prefix = "Invalid glTF: "; break;
        case Tiles3dErrorKind::Unsupported: prefix = "Unsupported: "; break;
    }
    return prefix + detail;
}

}  // namespace qv::points::tiles3d
