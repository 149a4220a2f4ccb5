// The VODUZA aerial perspective over a converged terrain reference: the
// handle's three tables uploaded as they are (half floats, no conversion),
// a copy of the depth and visibility outputs, and one compute dispatch that
// attenuates every pixel's mean radiance along its centre ray, adds the
// in-scattered light and replaces sky pixels by the table's sky. It reads
// the accumulation only, so the render's linear radiance never includes it.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/core/error.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/handles.hpp"
#include "render/atmosphere/lut_set.hpp"
#include "trace/hybrid/frame_records.hpp"
#include "trace/hybrid/terrain_reference_desc.hpp"

namespace qv::trace::hybrid {

// Ten rows of four 32-bit values, the WGSL uniform layout of the kernel.
struct DezirududuVoduzaUniforms {
    std::array<std::uint32_t, 4> dimensions_frames{};  // width, height, frames (set on encode), 11
    std::array<float, 4> camera_origin_exposure{};
    std::array<float, 4> camera_right_tan_half_fov{};
    std::array<float, 4> camera_up_aspect{};
    std::array<float, 4> camera_forward_ground{};
    std::array<float, 4> sun_direction_intensity{};
    std::array<float, 4> planet_radii_path{};     // bottom, top radius, aerial distance, ozone (DU)
    std::array<float, 4> mie_turbidity_scales{};  // Mie g, turbidity, Rayleigh and Mie scale heights
    std::array<std::uint32_t, 4> lut_dimensions0{};
    std::array<std::uint32_t, 4> lut_dimensions1{};
};
static_assert(sizeof(DezirududuVoduzaUniforms) == 160);

struct VoduzaPostInputs {
    const gpu::Device& device;
    const gpu::Queue& queue;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const TerrainReferenceDesc& desc;  // its atmosphere handle and camera
    CameraBasis camera;
    float exposure = 1.0f;  // clamped again to [0, 65504]
    Float3 light_dir{};
    float sun_intensity = 0.0f;
    const gpu::resources::TrackedBuffer& accumulation;
    const gpu::TextureView& output;  // Rgba16Float storage view of the render's output
};

// A table on the GPU: the texture and the view the pass binds.
struct VoduzaLutTexture {
    gpu::resources::TrackedTexture texture;
    gpu::TextureView view;
};

// The tables the pass reads must be half floats of the accumulated
// scattering parameterisation, with a scattering depth (height x nu) that
// fits 32 bits and table sizes equal to their metadata: Render
// "DEZIRUDUDU VODUZA requires rgba16float accumulated-scattering LUTs",
// "VODUZA scattering depth overflow", "DEZIRUDUDU VODUZA LUT dimensions do
// not match metadata", checked in that order.
Result<void> validate_luts(const render::atmosphere::AtmosphereLuts& luts);

// One table: its halves booked as host memory while they are staged, then a
// texture of the label and dimension written through the queue. A size
// with a zero axis or halves that are not width x height x depth x 4 is
// Render "<label> has an invalid RGBA16F payload".
Result<VoduzaLutTexture> upload_lut(const gpu::Device& device, const gpu::Queue& queue, const char* label,
                                    std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                                    std::span<const std::uint16_t> halves, WGPUTextureDimension dimension,
                                    WGPUTextureViewDimension view_dimension);

// The uniform block before the first encode (frame count 0).
DezirududuVoduzaUniforms voduza_post_uniforms(const VoduzaPostInputs& inputs, const render::atmosphere::AtmosphereLuts& luts);

class VoduzaPostPass {
public:
    // The settings validated ("invalid VODUZA PT settings: ..."), the
    // tables checked and uploaded, the copies, the uniform buffer, the
    // layout, group and pipeline ("DEZIRUDUDU VODUZA post pipeline
    // validation failed: ..."). The desc must carry an atmosphere handle.
    static Result<VoduzaPostPass> create(const VoduzaPostInputs& inputs);

    // Writes the block with the frame count, copies the depth and
    // visibility textures and records the dispatch; the caller submits.
    void encode(const gpu::CommandEncoder& encoder, const gpu::Queue& queue,
                const gpu::resources::TrackedTexture& depth, const gpu::resources::TrackedTexture& visibility,
                std::uint32_t frames) const;

    // width x height x 8 (the two copies) + two bytes per table half + 160.
    std::uint64_t gpu_bytes() const noexcept { return gpu_bytes_; }
    std::array<std::uint32_t, 3> dispatch() const noexcept { return {(width_ + 7) / 8, (height_ + 7) / 8, 1}; }
    const DezirududuVoduzaUniforms& uniforms() const noexcept { return uniforms_; }

private:
    VoduzaPostPass(DezirududuVoduzaUniforms uniforms, gpu::ComputePipeline pipeline, gpu::BindGroup bind_group,
                   gpu::resources::TrackedBuffer uniform_buffer, gpu::resources::TrackedTexture depth_copy,
                   gpu::resources::TrackedTexture visibility_copy, VoduzaLutTexture transmittance,
                   VoduzaLutTexture scattering, VoduzaLutTexture aerial, std::uint32_t width, std::uint32_t height,
                   std::uint64_t gpu_bytes);

    DezirududuVoduzaUniforms uniforms_;
    gpu::ComputePipeline pipeline_;
    gpu::BindGroup bind_group_;
    gpu::resources::TrackedBuffer uniform_buffer_;
    gpu::resources::TrackedTexture depth_copy_;
    gpu::resources::TrackedTexture visibility_copy_;
    VoduzaLutTexture transmittance_;
    VoduzaLutTexture scattering_;
    VoduzaLutTexture aerial_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::uint64_t gpu_bytes_ = 0;
};

}  // namespace qv::trace::hybrid
