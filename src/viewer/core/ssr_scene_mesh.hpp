// The reflection test scene as one scene mesh: the backdrop plane, then
// each sphere of the preset in list order, every shape placed and given
// its roughness as the scene layout says.
#pragma once

#include <cstddef>

#include "foundation/core/error.hpp"
#include "viewer/core/viewer_mesh.hpp"
#include "viewer/ssr_scene/scene_preset.hpp"

namespace qv::viewer {

// The most vertex bytes the scene may take: WebGPU's default largest
// buffer, which the device would refuse anyway, checked before a preset
// with a huge sphere list makes the CPU copy.
inline constexpr std::size_t kMaxSsrSceneVertexBytes = std::size_t{256} << 20;

// "SSR scene mesh is empty" when the mesh has no vertices or no indices;
// a sphere list too long for the vertex buffer is refused before any is built.
Result<SceneMesh> build_ssr_scene_mesh(const ssr_scene::SsrScenePreset& preset);

}  // namespace qv::viewer
