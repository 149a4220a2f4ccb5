// The streamed heights a terrain frame samples instead of its own heightmap
// where tiles are resident, and which frames sample them.
#pragma once

#include <optional>

#include "gpu/webgpu/handles.hpp"
#include "terrain/params/terrain_params.hpp"

namespace qv::terrain::height_streaming {
class HeightVtFamilyRuntime;
}

namespace qv::terrain::frame_values {

// The height streaming runtime's page table and the height and coverage
// views of its mosaic. Borrowed for one frame.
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

// What a frame with `params` samples of the renderer's streamed heights:
// all of them while the camera mode draws clipmap geometry (the geometry
// that follows the streamed rings); nothing otherwise, and such a frame
// shows its own heightmap.
std::optional<HeightPagingBinding> frame_height_pages(const terrain::params::TerrainParams& params,
                                                      const std::optional<HeightPagingBinding>& streamed);

}  // namespace qv::terrain::frame_values
