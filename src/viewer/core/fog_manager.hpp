// The viewer's fog: its GPU objects and cached bind groups, the history the
// temporal blend reads with its frame counter, and the frame's fog into
// "viewer.fog.output" by the mode the fog settings choose. Its settings
// live with the scene settings, which the fog commands change.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "foundation/core/result.hpp"
#include "foundation/math/matrix.hpp"
#include "foundation/math/vector.hpp"
#include "gpu/webgpu/handles.hpp"
#include "viewer/core/fog_resources.hpp"

namespace qv::render::shadows {
class CsmRenderer;
}  // namespace qv::render::shadows

namespace qv::viewer {

struct FogSettings;
struct ViewportTargets;

// What a fog frame takes from the rest of the viewer: the unjittered camera
// (its eye relative to the render anchor), the G-buffer depth, the sun and
// the sun's cascades (none without a shadow map).
struct FogFrameView {
    foundation::math::Mat4 view{};
    foundation::math::Mat4 proj{};
    foundation::math::Vec3 eye{};
    float znear = 0.0f;
    float zfar = 0.0f;
    const gpu::TextureView* depth = nullptr;
    foundation::math::Vec3 sun_direction{};
    float sun_intensity = 0.0f;
    float light_scale = 0.0f;
    render::shadows::CsmRenderer* shadow_map = nullptr;
};

class FogManager {
public:
    // Draws the mesh into the sun's cascades for the shafts, fitted to the
    // camera (view, projection, near, far); false when there is nothing to
    // draw them with.
    using DrawShadowCascades = std::function<bool(const foundation::math::Mat4&, const foundation::math::Mat4&, float, float)>;

    Result<void> create(const gpu::Device& device);
    bool has_resources() const { return resources_.has_value(); }

    // The frame's fog (the caller checked that fog is on and the G-buffer
    // exists); a missing target or a pipeline refused at construction
    // leaves the frame without fog and the history as it was.
    void render(const gpu::CommandEncoder& encoder, const gpu::Device& device, const gpu::Queue& queue,
                const FogSettings& settings, const ViewportTargets& targets, const FogFrameView& frame,
                const DrawShadowCascades& draw_shadow_cascades);

    // What the composite reads as fog: the fog output while fog is on (what
    // it last held, should a refused pipeline have skipped this frame's
    // fog), else the zero fog.
    const gpu::TextureView& composite_view(const ViewportTargets& targets, bool enabled) const;

    // The groups over the window-sized targets go with them on resize.
    void drop_sized_groups() { groups_.drop_sized(); }
    // A history of another size or view is no history.
    void invalidate_history() {
        frame_index_ = 0;
        history_valid_ = false;
    }
    bool history_valid() const { return history_valid_; }
    std::uint32_t frame_index() const { return frame_index_; }

    // The GPU objects go, groups first (before the device does).
    void release() {
        groups_ = FogBindGroups{};
        resources_.reset();
    }

private:
    std::optional<FogResources> resources_;
    // Cached over the fog objects and the window-sized targets.
    FogBindGroups groups_;
    std::uint32_t frame_index_ = 0;
    bool history_valid_ = false;
};

}  // namespace qv::viewer
