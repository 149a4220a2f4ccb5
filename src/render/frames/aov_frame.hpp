// The auxiliary outputs of a terrain render (albedo, normal, depth, source
// id), each optional and kept on the GPU until asked for as an array, a PNG
// or one multi-layer OpenEXR file together with the beauty frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "render/frames/frame.hpp"
#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/resources/tracked.hpp"

namespace qv::render::frames {

// Every texture has the frame's size. Albedo, normal and depth are
// Rgba16Float (albedo and normal in R, G, B, depth in R); the source id is
// R32Uint, 0 meaning no attribution.
struct AovTextures {
    std::optional<gpu::resources::TrackedTexture> albedo;
    std::optional<gpu::resources::TrackedTexture> normal;
    std::optional<gpu::resources::TrackedTexture> depth;
    std::optional<gpu::resources::TrackedTexture> source_id;
};

class AovFrame {
public:
    AovFrame(gpu::Device device, gpu::Queue queue, AovTextures textures, std::uint32_t width, std::uint32_t height);

    std::uint32_t width() const noexcept { return width_; }
    std::uint32_t height() const noexcept { return height_; }
    bool has_albedo() const noexcept { return textures_.albedo.has_value(); }
    bool has_normal() const noexcept { return textures_.normal.has_value(); }
    bool has_depth() const noexcept { return textures_.depth.has_value(); }
    bool has_source_id() const noexcept { return textures_.source_id.has_value(); }
    std::string repr() const;

    // height x width x 3 floats as stored (normals signed, not remapped).
    Result<std::vector<float>> albedo() const;
    Result<std::vector<float>> normal() const;
    // height x width floats.
    Result<std::vector<float>> depth() const;
    // height x width ids; refused before any GPU work without the AOV.
    Result<std::vector<std::uint32_t>> source_id() const;

    // 8-bit PNGs, alpha 255: albedo as is, normals mapped from [-1, 1] to
    // [0, 1], depth as grey clamped to [0, 1] (not normalised to its range).
    Result<void> save_albedo(std::string_view path) const;
    Result<void> save_normal(std::string_view path) const;
    Result<void> save_depth(std::string_view path) const;
    // Creates the folder (and parents), then writes "{base}_albedo.png",
    // "{base}_normal.png" and "{base}_depth.png" for the AOVs present; the
    // first failure ends the call, files already written stay.
    Result<void> save_all(std::string_view output_dir, std::string_view base_name) const;
    // One OpenEXR file: beauty.R/G/B/A from the beauty frame, then albedo.R/G/B,
    // normal.X/Y/Z and depth.Z for the AOVs present.
    Result<void> save_exr(std::string_view path, const Frame& beauty) const;

private:
    Result<std::vector<float>> read_rgba(const std::optional<gpu::resources::TrackedTexture>& texture,
                                         const char* missing) const;
    Result<std::vector<float>> read_depth_data() const;

    gpu::Device device_;
    gpu::Queue queue_;
    AovTextures textures_;
    std::uint32_t width_;
    std::uint32_t height_;
};

}  // namespace qv::render::frames
