// The terrain's cast shadows: the cascaded shadow atlas sized for the frame's
// shadow settings under the terrain shadow budget, and the shadow pass that
// fits one orthographic light projection around the whole terrain, draws the
// height field into every cascade layer, builds the forward pass's shadow
// group (group 3) and runs moment generation and blur for the variance and
// moment techniques. Its arithmetic is in shadow_math.hpp.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "render/camera/mat4.hpp"
#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/resources/tracked.hpp"
#include "render/shadows/gpu/blur_pass.hpp"
#include "render/shadows/cascade_fit.hpp"
#include "render/shadows/technique.hpp"
#include "render/shadows/uniforms.hpp"
#include "render/shadows/gpu/moment_generation.hpp"
#include "terrain/params/core_settings.hpp"
#include "terrain/params/terrain_camera.hpp"
#include "terrain/renderer/passes/shadow/shadow_math.hpp"
#include "terrain/renderer/base/scene_types.hpp"
#include "terrain/renderer/passes/shadow_output.hpp"
#include "terrain/renderer/state/geometry_provider.hpp"
#include "terrain/renderer/state/shadow_state.hpp"
#include "terrain/params/decoded_settings.hpp"

namespace qv::terrain::renderer {

class TerrainScene;

// The clipmap the cascades draw as the terrain's caster: the frame's clipmap
// geometry when it has one (the caster is then the very surface the frame
// shows, at a fraction of the full grid's vertices); none otherwise, and the
// cascades draw the procedural grid.
const ClipmapGeometry* terrain_shadow_clipmap(const TerrainScene& scene) noexcept;

// Appends what the frame's casters add to the shadow pass's cache identity:
// nothing for the grid; the clipmap's shape (configuration, centre, ring
// readiness and morph weights, globe anchor) when the clipmap casts.
void append_shadow_caster_identity(std::vector<std::uint8_t>& identity, const TerrainScene& scene);

// Sizes the atlas for the settings: device limits, then the terrain budget,
// then a rebuild of the scene's CsmRenderer when resolution, cascade count or
// the need for moments changed (a rebuild drops both moment passes; a failed
// rebuild changes nothing).
Result<void> ensure_terrain_shadow_atlas(TerrainScene& scene, TerrainShadowState& state,
                                         const terrain::params::ShadowSettingsNative& settings);

// Group 3 of the terrain programs over `csm`'s depth (and moment) layers
// and the cascade block in `storage`, as the forward pass binds it, with
// the views it refers to.
struct TerrainShadowGroup {
    gpu::BindGroup bind_group;
    gpu::TextureView shadow_view, moment_view;
};
Result<TerrainShadowGroup> create_terrain_shadow_group(const TerrainScene& scene, const render::shadows::CsmRenderer& csm,
                                                       const gpu::Buffer& storage);

// Everything the caster depth passes read, as bytes: the caster block, the
// cascade count and the heights' identity; for clipmap casters the build
// drawn (its build serial), and for streamed heights the runtime and how many
// times it has sent tiles to the GPU (its mosaic, coverage and page table
// change only then). None where the draw reads more than that names: a
// height-curve table, globe clipmaps, streaming with a regional overview,
// and geometry or heights without an identity. Equal bytes draw equal depth.
std::optional<std::vector<std::uint8_t>> shadow_caster_inputs(const TerrainScene& scene,
                                                              const ShadowPassUniforms& pass_uniforms,
                                                              std::uint32_t cascades,
                                                              const terrain::params::CoreSettings& core,
                                                              std::optional<std::uint64_t> heights_identity,
                                                              const HeightPagingBinding* height_pages);

// The body of the frame's shadow pass: records the cascade depth passes and
// the moment passes into `encoder` and returns the set-up, for the frame's
// camera. `heights` is the
// uploaded height texture (r32float), `height_curve` the height-curve table;
// `height_pages`, when given, the streamed heights the casters take wherever
// a tile is resident, as the frame's terrain does. The caster depth depends
// on the light and the heights, not on the camera: given `heights_identity`
// (the heights' content identity), a frame whose casters are those the atlas
// already holds (scene.shadow.drawn_caster_inputs) draws none, and the set-up names
// the inputs of the ones it drew.
Result<ShadowSetup> prepare_terrain_shadow_setup(TerrainScene& scene, TerrainShadowState& state,
                                                 const gpu::CommandEncoder& encoder,
                                                 const terrain::params::CoreSettings& core,
                                                 const terrain::params::TerrainCamera& camera,
                                                 const terrain::params::DecodedTerrainSettings& decoded,
                                                 const gpu::TextureView& heights, const gpu::TextureView& height_curve,
                                                 std::uint32_t height_width, std::uint32_t height_height,
                                                 bool draw_cascades = true,
                                                 const HeightPagingBinding* height_pages = nullptr,
                                                 std::optional<std::uint64_t> heights_identity = std::nullopt);

}  // namespace qv::terrain::renderer
