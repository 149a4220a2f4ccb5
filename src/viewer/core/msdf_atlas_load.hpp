// The GPU half of a label glyph atlas: the image's header checked against
// the device, the image decoded and converted, its metrics read into glyph
// tables, and the pixels uploaded into one tracked texture. The glyph
// tables' own rules live with the labels (text/labels/msdf_atlas).
#pragma once

#include <cstdint>
#include <string>

#include "foundation/core/result.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/textures.hpp"
#include "text/labels/atlas_tables.hpp"

namespace qv::viewer {

// The texture of a loaded label atlas and its default view.
struct LabelAtlasTexture {
    gpu::resources::TrackedTexture texture;
    gpu::TextureView view;
};

// A loaded atlas: immutable once made; a new load replaces it whole.
struct MsdfAtlas {
    LabelAtlasTexture image;
    qv::text::labels::AtlasTables tables;
};

// The whole metrics document as text (a regular file, size-capped); the
// error is the system's words for a file it could not open.
Result<std::string, std::string> read_atlas_metrics_text(const std::string& path);

// The first failure ends the load and nothing of it survives: the texture
// is made only after the image and its metrics have passed every check.
Result<MsdfAtlas, std::string> load_msdf_atlas(const gpu::Device& device, const gpu::Queue& queue,
                                               std::uint32_t max_texture_side, const std::string& png_path,
                                               const std::string& metrics_path);

}  // namespace qv::viewer
