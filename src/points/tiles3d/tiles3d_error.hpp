// The error value of the 3D Tiles readers: the tileset document reader and
// the payload readers. Its text is its message, kind prefix included.
#pragma once

#include <string>

namespace qv::points::tiles3d {

enum class Tiles3dErrorKind { Io, Json, InvalidTileset, InvalidB3dm, InvalidPnts, InvalidGltf, Unsupported };

struct Tiles3dError {
    Tiles3dErrorKind kind = Tiles3dErrorKind::Io;
    std::string detail;

    static Tiles3dError io(std::string detail) { return {Tiles3dErrorKind::Io, std::move(detail)}; }
    static Tiles3dError json(std::string detail) { return {Tiles3dErrorKind::Json, std::move(detail)}; }
    static Tiles3dError invalid_tileset(std::string detail) {
        return {Tiles3dErrorKind::InvalidTileset, std::move(detail)};
    }
    static Tiles3dError invalid_b3dm(std::string detail) { return {Tiles3dErrorKind::InvalidB3dm, std::move(detail)}; }
    static Tiles3dError invalid_pnts(std::string detail) { return {Tiles3dErrorKind::InvalidPnts, std::move(detail)}; }
    static Tiles3dError invalid_gltf(std::string detail) { return {Tiles3dErrorKind::InvalidGltf, std::move(detail)}; }
    static Tiles3dError unsupported(std::string detail) { return {Tiles3dErrorKind::Unsupported, std::move(detail)}; }

    // "IO error: ...", "JSON error: ...", "Invalid tileset: ...",
    // "Invalid b3dm: ...", "Invalid pnts: ...", "Invalid glTF: ...",
    // "Unsupported: ...".
    std::string message() const;
};

}  // namespace qv::points::tiles3d
