#include "terrain/renderer/passes/scatter/scatter_resources.hpp"
#include "terrain/renderer/base/try_assign.hpp"

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/resources/tracked.hpp"
#include "terrain/renderer/passes/scatter/scatter_pass.hpp"
#include "terrain/renderer/scene/scene.hpp"
#include "terrain/renderer/scene/scene_resources.hpp"

namespace qv::terrain_renderer {

Result<void> create_scatter_resources(TerrainScene& scene) {
    const gpu::Device& d = scene.device();
    const gpu::Queue& q = scene.queue();
    // Scatter: the same renderer as the pass makes for other sample
    // counts (scatter_pass.hpp).
    QV_TRY_ASSIGN(scatter, create_scatter_renderer(d, {scene.color_format(), &scene.shadow_layout}, 1));
    scene.scatter.renderer.emplace(std::move(scatter));
    (void)q;
    return {};
}

}  // namespace qv::terrain_renderer
