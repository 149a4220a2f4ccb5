// The viewer's sky: its settings (from the environment at construction,
// then the sky commands), its GPU objects and cached bind groups, the
// frame's compute pass with the night overlay over it, the snapshot's own
// sky, and the copy of a sky texture into a colour target.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "foundation/core/result.hpp"
#include "foundation/math/vector.hpp"
#include "gpu/webgpu/handles.hpp"
#include "viewer/core/sky_params.hpp"
#include "viewer/core/sky_resources.hpp"

namespace qv::viewer {

struct Target;

class SkyManager {
public:
    // The GPU objects, and the parameters and settings the environment asks
    // for (once per viewer).
    Result<void> create(const gpu::Device& device, const gpu::Queue& queue, WGPUTextureFormat surface_format);
    void read_environment(const gpu::Queue& queue);

    SkySettings& settings() { return settings_; }
    const SkySettings& settings() const { return settings_; }
    const std::optional<SkyResources>& resources() const { return resources_; }

    // The frame's sky into `output` ("viewer.sky.output") through `camera`
    // with the sun along `sun_direction`, then `night_count` night
    // instances over it.
    void render(const gpu::CommandEncoder& encoder, const gpu::Device& device, const gpu::Queue& queue,
                const Target& output, const SkyCamera& camera, const foundation::math::Vec3& sun_direction,
                std::uint32_t night_count);
    // The sky of a pending snapshot at the snapshot's size (its objects
    // remade when the size changed); marks the snapshot sky rendered.
    void render_snapshot(const gpu::CommandEncoder& encoder, const gpu::Device& device, const gpu::Queue& queue,
                         std::uint32_t width, std::uint32_t height, const SkyCamera& camera,
                         std::uint32_t night_count);
    // The frame's sky `output` copied into a colour target, depth-tested
    // against the far plane when `depth` is given, over every pixel
    // otherwise.
    void present_output(const gpu::CommandEncoder& encoder, const gpu::Device& device, const Target& output,
                        const gpu::TextureView& target, const gpu::TextureView* depth);
    // The same for the snapshot's sky, once this frame has computed it;
    // before that it draws nothing (an older one would be another camera's).
    void present_snapshot(const gpu::CommandEncoder& encoder, const gpu::TextureView& target,
                          const gpu::TextureView* depth);
    bool snapshot_rendered() const { return snapshot_rendered_; }
    void set_snapshot_rendered(bool rendered) { snapshot_rendered_ = rendered; }
    const std::optional<SkySnapshotResources>& snapshot_resources() const { return snapshot_; }

    // The groups over the window-sized output go with it on resize.
    void drop_sized_groups() {
        bind_group0_.reset();
        present_bind_group_.reset();
    }
    // The GPU objects go, the cached ones first (before the device does).
    void release();

private:
    void draw_night_overlay(const gpu::CommandEncoder& encoder, const gpu::TextureView& sky_view,
                            const gpu::BindGroup& camera_group, std::string_view label, std::uint32_t count);

    SkySettings settings_;
    std::optional<SkyResources> resources_;
    std::optional<gpu::BindGroup> bind_group0_, bind_group1_, present_bind_group_;
    // The snapshot's own sky, kept while the snapshot size stays.
    std::optional<SkySnapshotResources> snapshot_;
    bool snapshot_rendered_ = false;
};

}  // namespace qv::viewer
