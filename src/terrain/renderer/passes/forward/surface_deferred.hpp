// The mesh grid's deferred shading (surface_deferred.wgsl): one pass draws
// the grid and keeps each pixel's surface samples, a second shades every
// pixel the grid covers once. A software rasteriser shades each small block
// a triangle touches as a whole, so the grid's few-pixel triangles cost the
// forward pass several times the pixels they show; shading from the samples
// gives the forward pass's picture at the cost of one shading per pixel.
#pragma once

#include <cstdint>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "terrain/renderer/base/program_features.hpp"
#include "terrain/renderer/draw/draw_pass.hpp"
#include "terrain/renderer/scene/scene.hpp"
#include "terrain/renderer/scene/targets.hpp"

namespace qv::terrain_renderer {

// Whether a frame shades its terrain through the surface samples: the mesh
// grid, one sample, a program that writes nothing but its colour (no
// shading counters, no virtual-texture feedback) and that reads its
// gradients only arithmetically (no layer images), on a device with eight
// bind groups and 64 bytes of colour attachments per sample, for frames
// whose samples fit the scene's budget for them.
bool frame_shades_surface_deferred(const TerrainScene& scene, const RenderTargets& targets,
                                   const TerrainProgramFeatures& features);

// Whether the scene's device holds the four surface-sample targets.
bool device_holds_surface_samples(const gpu::Device& device);
// Whether the scene's default frames shade through the surface samples
// (frames of its default size and sample count, on the mesh grid).
bool scene_shades_surface_deferred(const TerrainScene& scene);

// Starts compiling the default frame's two programs on side threads while
// the scene is built (`layouts` are the scene's group layouts, made before
// the scene keeps them); the first frame that shades through the samples
// takes them.
Result<void> start_default_surface_programs(TerrainScene& scene, const TerrainGroupLayouts& layouts);
// Both compiled here, for a scene being built (no frame runs yet).
Result<void> compile_surface_programs(TerrainScene& scene, const TerrainProgramFeatures& features);

// Encodes both passes over the frame's targets (the colour kept when
// `keep_color`, depth cleared and written as the forward pass writes it);
// returns the draw-call count.
Result<std::uint32_t> encode_surface_deferred_passes(TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                                     const RenderTargets& targets, const TerrainPassGroups& groups,
                                                     const TerrainProgramFeatures& features, bool keep_color);

}  // namespace qv::terrain_renderer
