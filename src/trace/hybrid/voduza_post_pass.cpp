/*
 * Builds and records one compute pass that applies an atmosphere's lookup tables to a finished
 * render. create checks the tables against their metadata, uploads them, allocates private depth
 * and visibility textures and ties all of it to one bind group and pipeline. encode then runs
 * against those fixed objects: it refreshes the uniform block, fills the two private textures from
 * the ones it is given, and records the dispatch. Since the group refers to the private copies,
 * the depth and visibility sources may differ from one encode to the next, while the accumulation
 * buffer and output view stay those given to create.
 */
#include "trace/hybrid/voduza_post_pass.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <utility>

#include "gpu/resources/shader_registry.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/textures.hpp"
#include "render/atmosphere/runtime_handle.hpp"
#include "shaders/hybrid_sources.hpp"

// Declares `name` as the value of a result, or returns its error.
#define QV_VODUZA_POST_MAKE(name, expression)                                 \
    auto name##_made = (expression);                                          \
    if (!name##_made.ok()) return unexpected(std::move(name##_made).error()); \
    auto& name = *name##_made

namespace qv::trace::hybrid {

namespace {

// The largest finite value of a 16-bit float.
constexpr float kVoduzaHalfMax = 65504.0f;

// Keeps a scale factor within what a half float can hold: 70000 becomes 65504 and -1 becomes 0.
float voduza_half_range(float v) { return std::clamp(v, 0.0f, kVoduzaHalfMax); }

// The unfilterable sample type lets one helper serve both the R32Float depth copy, which WebGPU
// does not filter by default, and the RGBA16Float tables. The group has no sampler, so the kernel
// reads single texels and does any interpolation itself.
WGPUBindGroupLayoutEntry voduza_texture_entry(std::uint32_t binding, WGPUTextureViewDimension dimension) {
    return gpu::texture_layout_entry(binding, WGPUShaderStage_Compute, WGPUTextureSampleType_UnfilterableFloat,
                                     dimension);
}

// CopyDst lets encode fill the texture and TextureBinding lets the kernel read it; dropping either
// usage fails WebGPU validation.
Result<gpu::resources::TrackedTexture> voduza_copy_texture(const gpu::Device& device, const char* label,
                                                      std::uint32_t width, std::uint32_t height,
                                                      WGPUTextureFormat format) {
    return gpu::resources::tracked_create_texture(
        device, gpu::texture_2d(label, width, height, format,
                                WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding));
}

// Copies one layer of width x height texels. A WebGPU texture copy converts nothing, so source and
// destination must have matching formats, and the source must have been created with CopySrc usage
// and be at least this large.
void copy_whole(const gpu::CommandEncoder& encoder, const gpu::resources::TrackedTexture& from,
                const gpu::resources::TrackedTexture& to, std::uint32_t width, std::uint32_t height) {
    gpu::copy_texture_to_texture(encoder, gpu::TextureRegion{from.texture()}, gpu::TextureRegion{to.texture()},
                                 {width, height, 1});
}

}  // namespace

Result<void> validate_luts(const render::atmosphere::AtmosphereLuts& luts) {
    // Format and parameterisation are tested first because the sizes below have meaning just for
    // this table layout.
    if (luts.storage_format != "rgba16float" || luts.scattering_semantics != render::atmosphere::kScatteringSemantics)
        return unexpected(Error::render("DEZIRUDUDU VODUZA requires rgba16float accumulated-scattering LUTs"));
    const render::atmosphere::LutDimensions& d = luts.dimensions;
    // The scattering table has four axes but a texture has three, so height and nu share the depth
    // axis: 32 heights x 8 nu give 256 slices. The product is formed in 64 bits because 65536 x
    // 65536 would wrap to 0 in 32 bits and escape the check below.
    const std::uint64_t depth = std::uint64_t{d.scattering_height} * d.scattering_nu;
    if (depth > 0xFFFFFFFFull) return unexpected(Error::render("VODUZA scattering depth overflow"));
    // Sizes are compared as 64-bit values, so the depth product above needs no narrowing.
    const auto is = [](const render::atmosphere::LutData& lut, std::uint64_t w, std::uint64_t h, std::uint64_t z) {
        return lut.width() == w && lut.height() == h && lut.depth() == z;
    };
    // The flat transmittance table must have depth 1, which is what allows create to upload it as
    // a 2D texture.
    if (!is(luts.transmittance, d.transmittance_mu, d.transmittance_height, 1) ||
        !is(luts.accumulated_scattering, d.scattering_mu_view, d.scattering_mu_sun, depth) ||
        !is(luts.aerial_perspective, d.aerial_distance, d.aerial_mu_view, d.aerial_height))
        return unexpected(Error::render("DEZIRUDUDU VODUZA LUT dimensions do not match metadata"));
    return {};
}

Result<VoduzaLutTexture> upload_lut(const gpu::Device& device, const gpu::Queue& queue, const char* label,
                                    std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                                    std::span<const std::uint16_t> halves, WGPUTextureDimension dimension,
                                    WGPUTextureViewDimension view_dimension) {
    // The staged object lives until the function returns, so its host booking also covers the
    // texture write further down.
    QV_VODUZA_POST_MAKE(staged, render::atmosphere::tracked_lut_upload_bytes(halves, "hybrid-pt-voduza.lut-upload-staging"));
    const std::uint64_t texels = std::uint64_t{width} * height * depth;
    // A texel is four halves, or 8 bytes: 256 x 64 x 1 is 16384 texels and needs 131072 bytes. The
    // zero tests are separate because an empty payload with a zero axis would pass the size
    // comparison as 0 == 0.
    if (width == 0 || height == 0 || depth == 0 || texels * 8 != staged.bytes.size())
        return unexpected(Error::render(std::string(label) + " has an invalid RGBA16F payload"));
    // The 2D branch does not pass on depth, so a 2D table has to come with depth 1.
    gpu::TextureSpec spec = dimension == WGPUTextureDimension_3D
                                ? gpu::texture_3d(label, width, height, depth, WGPUTextureFormat_RGBA16Float,
                                                  WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding)
                                : gpu::texture_2d(label, width, height, WGPUTextureFormat_RGBA16Float,
                                                  WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding);
    QV_VODUZA_POST_MAKE(texture, gpu::resources::tracked_create_texture(device, spec));
    // Rows are tightly packed at width x 8 bytes with height rows per slice. A queue write, unlike
    // a buffer-to-texture copy, does not require rows aligned to 256 bytes, so a 33-texel row can
    // stay at 264 bytes.
    gpu::write_texture(queue, gpu::TextureRegion{texture.texture()}, staged.bytes,
                       {0, width * 8, height}, {width, height, depth});
    QV_VODUZA_POST_MAKE(view, gpu::create_view(texture.texture(), {.label = label, .dimension = view_dimension}));
    return VoduzaLutTexture{std::move(texture), std::move(view)};
}

// Packs scalars into the fourth lane of the vector rows, so the order here has to match the
// kernel's uniform struct lane by lane. It divides by the image height, which must not be zero.
DezirududuVoduzaUniforms voduza_post_uniforms(const VoduzaPostInputs& in, const render::atmosphere::AtmosphereLuts& luts) {
    const render::atmosphere::AtmosphereConfig& c = luts.config;
    const render::atmosphere::LutDimensions& d = luts.dimensions;
    const CameraBasis& b = in.camera;
    DezirududuVoduzaUniforms u;
    // The third lane is the frame count, left at 0 here and filled in by encode.
    u.dimensions_frames = {in.width, in.height, 0, static_cast<std::uint32_t>(render::atmosphere::kWavelengthCount)};
    u.camera_origin_exposure = {in.desc.origin[0], in.desc.origin[1], in.desc.origin[2],
                                voduza_half_range(in.exposure)};
    // The field of view is in degrees: the factor is pi / 180 and the half is taken before the
    // tangent, so 90 degrees gives tan(0.7854), about 1.
    u.camera_right_tan_half_fov = {b.right[0], b.right[1], b.right[2],
                                   std::tan(in.desc.fov_y * 0.017453292f * 0.5f)};
    u.camera_up_aspect = {b.up[0], b.up[1], b.up[2], static_cast<float>(in.width) / static_cast<float>(in.height)};
    u.camera_forward_ground = {b.forward[0], b.forward[1], b.forward[2], c.ground_albedo};
    u.sun_direction_intensity = {in.light_dir[0], in.light_dir[1], in.light_dir[2],
                                 voduza_half_range(in.sun_intensity)};
    u.planet_radii_path = {c.bottom_radius_m, c.top_radius_m, c.max_aerial_distance_m, c.ozone_du};
    u.mie_turbidity_scales = {c.mie_g, c.turbidity, c.rayleigh_scale_height_m, c.mie_scale_height_m};
    // The sizes of the scattering table's height and nu axes are sent separately, since the
    // texture's depth gives just their product. Its mu_view and mu_sun sizes are not sent;
    // validate_luts has made them equal to the texture's width and height.
    u.lut_dimensions0 = {d.transmittance_mu, d.transmittance_height, d.scattering_height, d.scattering_nu};
    u.lut_dimensions1 = {d.aerial_distance, d.aerial_mu_view, d.aerial_height, 0};
    return u;
}

// Takes ownership of finished objects and can't fail, which is why the fallible work sits in
// create. The pass keeps the tables, copies and uniform buffer that its bind group refers to.
VoduzaPostPass::VoduzaPostPass(DezirududuVoduzaUniforms uniforms, gpu::ComputePipeline pipeline,
                               gpu::BindGroup bind_group, gpu::resources::TrackedBuffer uniform_buffer,
                               gpu::resources::TrackedTexture depth_copy, gpu::resources::TrackedTexture visibility_copy,
                               VoduzaLutTexture transmittance, VoduzaLutTexture scattering, VoduzaLutTexture aerial,
                               std::uint32_t width, std::uint32_t height, std::uint64_t gpu_bytes)
    : uniforms_(uniforms),
      pipeline_(std::move(pipeline)),
      bind_group_(std::move(bind_group)),
      uniform_buffer_(std::move(uniform_buffer)),
      depth_copy_(std::move(depth_copy)),
      visibility_copy_(std::move(visibility_copy)),
      transmittance_(std::move(transmittance)),
      scattering_(std::move(scattering)),
      aerial_(std::move(aerial)),
      width_(width),
      height_(height),
      gpu_bytes_(gpu_bytes) {}

// Each step returns its error at once, so a pass exists only when all of them succeeded. Cheap
// checks run before any GPU object is created.
Result<VoduzaPostPass> VoduzaPostPass::create(const VoduzaPostInputs& in) {
    if (!in.desc.atmosphere) return unexpected(Error::render("VODUZA post pass requires an atmosphere handle"));
    // A reference into the handle's tables, used until the end of create; the finished pass holds
    // the uploaded textures and no reference to the handle.
    const render::atmosphere::AtmosphereLuts& luts = in.desc.atmosphere->luts();
    if (auto valid = luts.config.validate(); !valid.ok())
        return unexpected(Error::render("invalid VODUZA PT settings: " + valid.error().message()));
    QV_TRY(validate_luts(luts));
    // Takes the size from the table itself, which validate_luts has just matched to the metadata
    // that goes into the uniforms. The kernel therefore sees the same sizes in both places.
    const auto upload = [&](const char* label, const render::atmosphere::LutData& lut, WGPUTextureDimension dimension,
                            WGPUTextureViewDimension view) {
        return upload_lut(in.device, in.queue, label, lut.width(), lut.height(), lut.depth(), lut.values(),
                          dimension, view);
    };
    QV_VODUZA_POST_MAKE(transmittance, upload("hybrid-pt-voduza-transmittance", luts.transmittance,
                                              WGPUTextureDimension_2D, WGPUTextureViewDimension_2D));
    QV_VODUZA_POST_MAKE(scattering, upload("hybrid-pt-voduza-accumulated-scattering", luts.accumulated_scattering,
                                           WGPUTextureDimension_3D, WGPUTextureViewDimension_3D));
    QV_VODUZA_POST_MAKE(aerial, upload("hybrid-pt-voduza-aerial", luts.aerial_perspective, WGPUTextureDimension_3D,
                                       WGPUTextureViewDimension_3D));
    // The formats of the two copies are fixed here, so the textures handed to encode must be
    // R32Float for depth and RGBA8Unorm for visibility.
    QV_VODUZA_POST_MAKE(depth_copy, voduza_copy_texture(in.device, "hybrid-pt-voduza-authoritative-depth-copy",
                                                        in.width, in.height, WGPUTextureFormat_R32Float));
    QV_VODUZA_POST_MAKE(visibility_copy,
                        voduza_copy_texture(in.device, "hybrid-pt-voduza-authoritative-visibility-copy", in.width,
                                            in.height, WGPUTextureFormat_RGBA8Unorm));
    const gpu::TextureView depth_view = gpu::whole_view(depth_copy.texture());
    const gpu::TextureView visibility_view = gpu::whole_view(visibility_copy.texture());

    const DezirududuVoduzaUniforms uniforms = voduza_post_uniforms(in, luts);
    // CopyDst is needed because encode rewrites this buffer through the queue.
    QV_VODUZA_POST_MAKE(uniform_buffer,
                        gpu::resources::tracked_create_buffer_init(
                            in.device, {"hybrid-pt-voduza-uniforms",
                                        gpu::bytes_of(std::span<const DezirududuVoduzaUniforms>(&uniforms, 1)),
                                        WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst}));

    // Binding numbers are a contract between this layout, the group below and the kernel; changing
    // one means changing all three. Accumulation at 0 is read-only storage, and the output at 6 is
    // the one slot the kernel writes.
    QV_VODUZA_POST_MAKE(layout, gpu::create_bind_group_layout(
                                    in.device, "hybrid-pt-voduza-post-bgl",
                                    {gpu::buffer_layout_entry(0, WGPUShaderStage_Compute,
                                                              WGPUBufferBindingType_ReadOnlyStorage),
                                     voduza_texture_entry(1, WGPUTextureViewDimension_2D),
                                     voduza_texture_entry(2, WGPUTextureViewDimension_2D),
                                     voduza_texture_entry(3, WGPUTextureViewDimension_3D),
                                     voduza_texture_entry(4, WGPUTextureViewDimension_3D),
                                     gpu::buffer_layout_entry(5, WGPUShaderStage_Compute, WGPUBufferBindingType_Uniform),
                                     gpu::storage_texture_layout_entry(6, WGPUShaderStage_Compute,
                                                                       WGPUTextureFormat_RGBA16Float,
                                                                       WGPUTextureViewDimension_2D),
                                     voduza_texture_entry(7, WGPUTextureViewDimension_2D)}));
    // The accumulation buffer and output view are bound directly and not copied, so a caller that
    // recreates either one must build a new pass.
    QV_VODUZA_POST_MAKE(group, gpu::create_bind_group(
                                   in.device, "hybrid-pt-voduza-post-bg", layout,
                                   {gpu::buffer_entry(0, in.accumulation.buffer()), gpu::view_entry(1, depth_view),
                                    gpu::view_entry(2, transmittance.view), gpu::view_entry(3, scattering.view),
                                    gpu::view_entry(4, aerial.view), gpu::buffer_entry(5, uniform_buffer.buffer()),
                                    gpu::view_entry(6, in.output), gpu::view_entry(7, visibility_view)}));
    QV_VODUZA_POST_MAKE(module, gpu::resources::shader_registry::create_labeled_shader_module(in.device, "hybrid-pt-voduza-post",
                                                                              shaders::voduza_aerial_post()));
    QV_VODUZA_POST_MAKE(pipeline_layout,
                        gpu::create_pipeline_layout(in.device, "hybrid-pt-voduza-post-layout", {&layout}));
    // The entry point name and the layout must agree with the shader source; a mismatch surfaces
    // as the error wrapped below.
    auto pipeline = gpu::resources::shader_registry::create_compute_pipeline_scoped(
        in.device,
        {.label = "hybrid-pt-voduza-post-pipeline", .layout = pipeline_layout, .compute = {module.module, "main"}});
    if (!pipeline.ok())
        return unexpected(
            Error::render("DEZIRUDUDU VODUZA post pipeline validation failed: " + pipeline.error().message()));

    const std::uint64_t halves = luts.transmittance.values().size() + luts.accumulated_scattering.values().size() +
                                 luts.aerial_perspective.values().size();
    // The 8 is 4 bytes of R32Float plus 4 bytes of RGBA8 per pixel, so a 100 x 50 image counts
    // 40000 bytes for its copies. The caller's accumulation buffer and output are left out.
    const std::uint64_t bytes = std::uint64_t{in.width} * in.height * 8 + 2 * halves + uniform_buffer.size();
    return VoduzaPostPass(uniforms, std::move(*pipeline), std::move(group), std::move(uniform_buffer),
                          std::move(depth_copy), std::move(visibility_copy), std::move(transmittance),
                          std::move(scattering), std::move(aerial), in.width, in.height, bytes);
}

void VoduzaPostPass::encode(const gpu::CommandEncoder& encoder, const gpu::Queue& queue,
                            const gpu::resources::TrackedTexture& depth, const gpu::resources::TrackedTexture& visibility,
                            std::uint32_t frames) const {
    // Works on a copy so the method stays const and uniforms() goes on reporting a frame count of
    // 0.
    DezirududuVoduzaUniforms uniforms = uniforms_;
    uniforms.dimensions_frames[2] = frames;
    // A queue write takes effect before command buffers submitted after it, not at this point in
    // the encoder. Two encodes submitted together would therefore both read the later frame count;
    // submit one before encoding the next.
    gpu::write_value(queue, uniform_buffer_.buffer(), uniforms);
    // Both copies must be recorded before the compute pass begins: an encoder accepts no copy
    // while a pass is open, and the kernel reads these textures.
    copy_whole(encoder, depth, depth_copy_, width_, height_);
    copy_whole(encoder, visibility, visibility_copy_, width_, height_);
    gpu::ComputePass compute = gpu::begin_compute_pass(encoder, "hybrid-pt-voduza-post-pass");
    // The label is the one the shader module was registered under in create; keep the two equal.
    gpu::resources::shader_registry::record_shader_use("hybrid-pt-voduza-post");
    compute.set_pipeline(pipeline_);
    compute.set_bind_group(0, bind_group_);
    // One group covers an 8 x 8 block and partial blocks round up: a width of 1921 gives (1921 +
    // 7) / 8 = 241 groups, so the last column of pixels is still covered.
    const auto groups = dispatch();
    compute.dispatch(groups[0], groups[1], groups[2]);
}

}  // namespace qv::trace::hybrid

#undef QV_VODUZA_POST_MAKE
