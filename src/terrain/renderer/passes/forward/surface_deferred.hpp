// The terrain's deferred shading (surface_deferred.wgsl): one pass draws
// the mesh grid or the clipmap and keeps each pixel's surface samples, a
// second shades every pixel the terrain covers once. A software rasteriser
// shades each small block a triangle touches as a whole, so few-pixel
// triangles cost the forward pass several times the pixels they show (and
// a frame that counts its shading shades every hidden fragment as well);
// shading from the samples gives the forward pass's picture at the cost of
// one shading per pixel.
#pragma once

#include <cstdint>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "terrain/renderer/base/program_features.hpp"
#include "terrain/renderer/draw/draw_pass.hpp"
#include "terrain/renderer/draw/draw_source.hpp"
#include "terrain/renderer/scene/scene.hpp"
#include "terrain/renderer/scene/targets.hpp"

namespace qv::terrain::renderer {

// Whether a frame shades its terrain through the surface samples: the mesh
// grid or a flat clipmap, one sample, a program that writes nothing but its
// colour and its shading counts (no virtual-texture feedback) and that reads
// its gradients only arithmetically (no layer images), on a device with
// eight bind groups and 64 bytes of colour attachments per sample, for
// frames whose samples fit the scene's budget for them. The write pass
// counts the fragments the forward pass would have shaded.
bool frame_shades_surface_deferred(const TerrainScene& scene, const RenderTargets& targets,
                                   const TerrainProgramFeatures& features);

// The foreseen shading program for `features` once its compile is over,
// taken into the scene (`taken`, with the program); `compiling` while it
// still compiles; `none` when nothing foresees it (made already, never
// foreseen, or its compile failed: the frame then makes it and reports).
// The lock is held only to look, never while the compile runs.
struct SurfaceShadeProgram {
    enum class State { none, compiling, taken };
    State state = State::none;
    const gpu::RenderPipeline* program = nullptr;
};
SurfaceShadeProgram surface_shade_program_if_compiled(TerrainScene& scene, const TerrainProgramFeatures& features);

// The bind group of the surface samples at `width` x `height` (group 7 of
// the shading program), kept by the scene until a frame of another size.
Result<const gpu::BindGroup*> surface_samples_bind_group(TerrainScene& scene, std::uint32_t width, std::uint32_t height);

// Whether the scene's device holds the four surface-sample targets.
bool device_holds_surface_samples(const gpu::Device& device);

// Starts compiling on side threads the write program of `geometry` and the
// shading program that keep the program paths `features` names, each unless
// the scene has it or still holds a foresight whose frame is not over (foreseen_programs.hpp). Nothing
// is reported: the frame that needs a program it could not start compiles
// it in place. Whether it started any.
bool start_foreseen_surface_programs(TerrainScene& scene, const TerrainProgramFeatures& features,
                                     SurfaceGeometry geometry);
// Once the frame that foresaw is over (drawn or failed): what it did not
// take was foreseen wrongly. Each goes as soon as its compile is over (the
// next foresight drops those done by then), and none holds off the next
// foresight.
void settle_foreseen_surface_programs(TerrainScene& scene);
// Whether the scene holds the write program of `geometry` for the program
// paths `features` (made, not only foreseen).
bool surface_write_program_made(TerrainScene& scene, const TerrainProgramFeatures& features,
                                SurfaceGeometry geometry);
// Whether the scene holds the shading program for `features` (made, not
// only foreseen).
bool surface_shade_program_made(TerrainScene& scene, const TerrainProgramFeatures& features);
// That write program: the scene's, the foreseen one (waited for
// while it still compiles), or else made here. The frame then draws with it;
// a shading program still compiling is left to the frame.
Result<const gpu::RenderPipeline*> surface_write_program(TerrainScene& scene, const TerrainProgramFeatures& features,
                                                         SurfaceGeometry geometry);
// The shading program for `features`: the scene's, or else made here (a
// foresight is not looked at).
Result<const gpu::RenderPipeline*> surface_shade_program(TerrainScene& scene, const TerrainProgramFeatures& features);

// Whether the clipmap's surface can be shaded from the samples: a flat
// clipmap with its buffers. A planetary one shades with each vertex's up,
// which the samples do not carry.
bool clipmap_draws_surface_samples(const ClipmapGeometry& clipmap);

// The write pass: draws the frame's geometry from `source` into the
// samples and the depth target (cleared unless `keep_depth`) as the forward
// pass draws it; returns its draw-call count. The samples are loaded, never
// cleared: the shading reads only the pixels a write pass drew this frame.
Result<std::uint32_t> encode_surface_write_pass(TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                                const RenderTargets& targets, const TerrainPassGroups& groups,
                                                const TerrainProgramFeatures& features, bool keep_depth,
                                                const TerrainDrawSource& source);
// The shade pass: one shading per pixel the write passes drew (the colour
// kept when `keep_color`).
Result<void> encode_surface_shade_pass(TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                       const RenderTargets& targets, const TerrainPassGroups& groups,
                                       const TerrainProgramFeatures& features, bool keep_color);

}  // namespace qv::terrain::renderer
