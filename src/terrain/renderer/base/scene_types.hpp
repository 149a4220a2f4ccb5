// The small value types the terrain scene and the units it owns share: kept
// apart from scene.hpp so that a unit the scene holds by value can name them
// without including the scene.
#pragma once

#include <memory>

#include "gpu/webgpu/handles.hpp"
#include "gpu/resources/tracked.hpp"

namespace qv::terrain::height_streaming {
class HeightVtFamilyRuntime;
}

namespace qv::terrain::renderer {

using SharedTexture = std::shared_ptr<const gpu::resources::TrackedTexture>;
using SharedBuffer = std::shared_ptr<const gpu::resources::TrackedBuffer>;

// The streamed heights a frame samples instead of its own heightmap where
// tiles are resident: the height streaming runtime's page table and the
// height and coverage views of its mosaic. Borrowed for one frame.
struct HeightPagingBinding {
    const gpu::Buffer* page_table = nullptr;
    const gpu::TextureView* atlas = nullptr;
    const gpu::TextureView* coverage = nullptr;
    // Planetary streaming's regional overview, bound as the frame's height
    // texture in place of its own heightmap (none: no overview yet).
    const gpu::TextureView* overview = nullptr;
    // The runtime itself: the clipmap geometry follows its centre, its
    // readiness and, on the globe, its camera-relative frame and mesh.
    terrain::height_streaming::HeightVtFamilyRuntime* runtime = nullptr;
};

// A texture with the view the terrain binds.
struct ViewedTexture {
    SharedTexture texture;
    gpu::TextureView view;
};

}  // namespace qv::terrain::renderer
