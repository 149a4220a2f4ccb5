// The frame's passes after the geometry stage, over one viewer: the
// terrain (the viewer's own scene or the renderer's start-up one) with its
// motion-blurred snapshot, the fallback, the point cloud and the labels.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "foundation/core/error.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/handles.hpp"
#include "viewer/camera/frame_camera.hpp"
#include "viewer/commands/config_records.hpp"

namespace qv::viewer::terrain {
class ViewerTerrainScene;
struct TerrainViewSettings;
}  // namespace qv::viewer::terrain

namespace qv::viewer {

class Viewer;
struct GateFlags;

class SecondaryPaths {
public:
    explicit SecondaryPaths(Viewer& viewer) : v(viewer) {}

    // The terrain, fallback, point-cloud and label passes (secondary_paths.cpp).
    void render_secondary_paths(gpu::CommandEncoder& encoder, const gpu::TextureView& surface, bool snapshot_active,
                                std::uint32_t snap_w, std::uint32_t snap_h, const GateFlags& gates);
    // The view mode and the fog the terrain pipelines draw with this frame.
    terrain::TerrainViewSettings terrain_view_settings(const camera::FrameCamera& camera) const;

private:
    // Whether a terrain was drawn into the surface.
    bool render_terrain_paths(gpu::CommandEncoder& encoder, const gpu::TextureView& surface, bool snapshot_active,
                              std::uint32_t snap_w, std::uint32_t snap_h);
    bool render_viewer_terrain_scene(gpu::CommandEncoder& encoder, terrain::ViewerTerrainScene& scene,
                                     const gpu::TextureView& surface, const camera::FrameCamera& camera,
                                     bool snapshot_active, std::uint32_t snap_w, std::uint32_t snap_h);
    void render_point_cloud_pass(const gpu::CommandEncoder& encoder, const gpu::TextureView& surface,
                                 bool terrain_drawn);
    void render_label_pass(const gpu::CommandEncoder& encoder, const gpu::TextureView& surface);
    // The terrain snapshot as the average of renders along the orbit's
    // motion over the shutter, with the sky where no sample drew; it
    // submits what `encoder` holds and replaces it (viewer_motion_blur.cpp).
    void render_motion_blur_snapshot(gpu::CommandEncoder& encoder, terrain::ViewerTerrainScene& scene,
                                     const camera::FrameCamera& camera, const commands::ViewerMotionBlurConfig& blur,
                                     std::uint32_t width, std::uint32_t height);
    // The lens pass from `image` into a new texture that replaces it; on
    // an error the unlensed image stays.
    void apply_motion_blur_lens(const gpu::CommandEncoder& encoder, terrain::ViewerTerrainScene& scene,
                                std::optional<gpu::resources::TrackedTexture>& image, std::uint32_t width,
                                std::uint32_t height);
    // A texture of the blurred snapshot (test builds may refuse it by label
    // through the scene, as a refused allocation would be).
    Result<gpu::resources::TrackedTexture> create_motion_blur_texture(const terrain::ViewerTerrainScene& scene,
                                                                      std::string_view label, std::uint32_t width,
                                                                      std::uint32_t height, WGPUTextureFormat format,
                                                                      WGPUTextureUsage usage);
    const gpu::Device& device() const;
    const gpu::Queue& queue() const;

    // The viewer whose frame these passes draw.
    Viewer& v;
};

}  // namespace qv::viewer
