// The overlays of a scene-review state as a peer sends them: a raster image
// file and a vector geometry layer. Both are copied into the viewer records
// unchanged; the raster record leaves unsent members unset, the vector
// record defaults them while decoding.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/commands/scene_review_records.hpp"
#include "viewer/ipc_records/record_decoding.hpp"
#include "viewer/ipc_records/vector_vertices.hpp"

namespace qv::viewer::ipc {

struct IpcRasterOverlaySpec {
    std::string name;
    std::string path;
    std::optional<std::array<float, 4>> extent;
    std::optional<float> opacity;
    std::optional<std::int32_t> z_order;
    static constexpr std::string_view kName = "IpcRasterOverlaySpec";
    static std::span<const MemberDecl<IpcRasterOverlaySpec>> members();
};

struct IpcSceneVectorOverlay {
    std::string name;
    std::vector<ViewerVectorVertex> vertices;
    std::vector<std::uint32_t> indices;
    std::string primitive = "triangles";  // any text; the viewer matches it
    bool drape = false;
    float drape_offset = 0.5f;
    float opacity = 1.0f;
    float depth_bias = 0.1f;
    float line_width = 2.0f;
    float point_size = 5.0f;
    std::int32_t z_order = 0;
    static constexpr std::string_view kName = "IpcSceneVectorOverlay";
    static std::span<const MemberDecl<IpcSceneVectorOverlay>> members();
};

ViewerRasterOverlayConfig to_viewer(const IpcRasterOverlaySpec& wire);
ViewerVectorOverlayLayerConfig to_viewer(const IpcSceneVectorOverlay& wire);

}  // namespace qv::viewer::ipc
