// The small value types the terrain scene and the units it owns share: kept
// apart from scene.hpp so that a unit the scene holds by value can name them
// without including the scene.
#pragma once

#include <memory>

#include "gpu/handles.hpp"
#include "resources/tracked.hpp"

namespace qv::terrain_renderer {

using SharedTexture = std::shared_ptr<const resources::TrackedTexture>;
using SharedBuffer = std::shared_ptr<const resources::TrackedBuffer>;

// The streamed heights a frame samples instead of its own heightmap where
// tiles are resident: the height streaming runtime's page table and the
// height and coverage views of its mosaic. Borrowed for one frame.
struct HeightPagingBinding {
    const gpu::Buffer* page_table = nullptr;
    const gpu::TextureView* atlas = nullptr;
    const gpu::TextureView* coverage = nullptr;
};

// A texture with the view the terrain binds.
struct ViewedTexture {
    SharedTexture texture;
    gpu::TextureView view;
};

}  // namespace qv::terrain_renderer
