// GPU resources the terrain scene shares with what it hands them to: kept
// alive by whoever still holds them, and a texture with the view the terrain
// binds.
#pragma once

#include <memory>

#include "gpu/webgpu/handles.hpp"
#include "gpu/resources/tracked.hpp"

namespace qv::terrain::frame_values {

using SharedTexture = std::shared_ptr<const gpu::resources::TrackedTexture>;
using SharedBuffer = std::shared_ptr<const gpu::resources::TrackedBuffer>;

struct ViewedTexture {
    SharedTexture texture;
    gpu::TextureView view;
};

}  // namespace qv::terrain::frame_values
