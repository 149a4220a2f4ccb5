// The interactive viewer's own draw of the scene. The viewer opens its
// terrain scene empty and draws its DEMs with its own terrain scene, so
// this scene never holds a terrain for it: the draw reports that nothing
// was drawn and records nothing, and the viewer goes on to its fallback.
#include "terrain/renderer/scene/scene.hpp"

namespace qv::terrain_renderer {

bool TerrainScene::render_viewer_terrain(const gpu::CommandEncoder& /*encoder*/, const gpu::TextureView& /*target*/,
                                         std::uint32_t /*width*/, std::uint32_t /*height*/,
                                         bool /*keep_contents*/) const {
    return false;
}

}  // namespace qv::terrain_renderer
