// Extruded 3D text in the scene: each instance is a string built into a
// closed mesh (text_mesh), uploaded once, with its own placement, colour,
// light and material, drawn by the text-mesh renderer in the forward pass
// (colour and the scene's depth) while the family is enabled.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/resources/tracked.hpp"
#include "scene/raster/gpu/scene_family.hpp"
#include "scene/raster/scene_camera.hpp"
#include "render/text_mesh/text_mesh_renderer.hpp"

namespace qv::scene {

// Bevel profiles beyond this many steps only add invisible quads and can
// exhaust memory: more is refused.
inline constexpr std::uint32_t kMaxBevelSegments = 64;

struct TextPlacement {
    foundation::math::DVec3 position{0.0, 0.0, 0.0};          // world position of the mesh origin
    std::array<float, 3> rotation_deg{};     // about x, then y, then z
    std::array<float, 3> scale{1, 1, 1};     // per axis
};

// The builder lays the glyphs out as on a page: x to the right, y down
// the glyphs, z from the front cap back to the back cap. The scene's world
// is y-up, so every instance first turns that half a turn about x: the text
// then stands upright on its baseline at the origin, its glyphs rising along
// +y and reading along +x as seen from +z (the front), extruded towards -z.
// A proper rotation, so faces keep their winding and normals their sides:
// the front cap's -z becomes +z, towards a viewer in front of the text.
inline constexpr Mat4 kTextMeshUpright = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};

// Rz · Ry · Rx · S · kTextMeshUpright (column-major): the placement without
// its translation. Rotation and scale act on the upright text.
Mat4 text_rotation_scale(const std::array<float, 3>& rotation_deg, const std::array<float, 3>& scale) noexcept;
// T · rotation_scale, the translation being the world position: the scene's
// view takes the render origin out of world positions, so the model must
// not take it out a second time.
Mat4 text_model(const foundation::math::DVec3& position, const Mat4& rotation_scale) noexcept;

struct TextMeshRequest {
    std::string_view text;
    std::span<const std::uint8_t> font;
    float size_px = 32.0f;
    float depth = 0.2f;
    TextPlacement placement;
    std::array<float, 4> color = {1, 1, 1, 1};
    std::array<float, 3> light_dir = {0.5f, 1.0f, 0.3f};  // towards the light: from above, in front
    float light_intensity = 1.0f;
    float bevel_strength = 0.0f;
    std::uint32_t bevel_segments = 3;
};

// What an instance looks like and where it stands.
struct Text3DLook {
    Mat4 rotation_scale{};
    Mat4 model{};
    std::array<float, 4> color{};  // linear RGBA, unclamped
    foundation::math::DVec3 position{};
    std::array<float, 3> light_dir{};  // towards the light, as given
    float light_intensity = 0.0f;
    float metallic = 0.0f;
    float roughness = 1.0f;
};

struct Text3DInstance {
    gpu::resources::TrackedBuffer vertices;  // "text3d_vbuf"
    gpu::resources::TrackedBuffer indices;   // "text3d_ibuf"
    gpu::resources::TrackedBuffer uniforms;  // this instance's parameter block
    gpu::BindGroup group;
    std::uint32_t index_count = 0;
    std::uint32_t vertex_count = 0;
    Text3DLook look;
};

// The parameter block of one instance under the scene camera; its light
// direction is the instance's reversed, the way the light travels.
render::text_mesh::MeshUniforms text_mesh_uniforms(const Text3DLook& look, const SceneCamera& camera) noexcept;

class TextMeshesFamily : public SceneFamily {
public:
    std::string_view stats_name() const override { return "text3d"; }
    bool enabled() const override { return enabled_; }
    int draw_order() const override { return family_order::kText3d; }
    bool wants_forward_pass() const override { return enabled_ && renderer_.has_value() && !instances_.empty(); }
    void draw_forward(FrameContext& frame, gpu::RenderPass& pass) override;
    Result<void> main_pass_changed(Scene& scene, const MainPassFormat& format) override;

    // Builds, uploads and appends an instance and enables the family: the
    // two steps below in turn.
    Result<void> add(Scene& scene, const TextMeshRequest& request);
    // The mesh of a request, built on the CPU without touching any scene or
    // the GPU: the long part of an add, which any thread may run. A failed
    // build is "text mesh build failed: <builder's message>"; more than
    // kMaxBevelSegments bevel segments is an InvalidArgument.
    static Result<text::outline_mesh::TextMesh> build(const TextMeshRequest& request);
    // Uploads a built mesh and appends it as an instance of the request's
    // placement and look.
    Result<void> add_built(Scene& scene, const TextMeshRequest& request, const text::outline_mesh::TextMesh& mesh);
    void clear() { instances_.clear(); }
    void set_enabled(bool on) noexcept { enabled_ = on; }
    std::size_t size() const noexcept { return instances_.size(); }
    Text3DInstance& at(std::size_t index) { return instances_.at(index); }
    const std::vector<Text3DInstance>& instances() const noexcept { return instances_; }
    // Instances, vertices and indices.
    std::array<std::uint64_t, 3> stats() const noexcept;

    void set_material(std::size_t index, float metallic, float roughness);
    void set_transform(std::size_t index, const TextPlacement& placement);

private:
    std::optional<render::text_mesh::TextMeshRenderer> renderer_;
    std::vector<Text3DInstance> instances_;
    bool enabled_ = false;
};

// The scene's text-mesh family, installed on first use.
TextMeshesFamily& text_meshes_of(Scene& scene);

}  // namespace qv::scene
