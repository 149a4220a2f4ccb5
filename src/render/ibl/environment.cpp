// Loading the environment image and the initialisation that turns it into
// the three shading maps.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "foundation/crypto/sha256.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/device.hpp"
#include "render/ibl/gpu_objects.hpp"
#include "render/ibl/image_io.hpp"
#include "render/ibl/renderer.hpp"
#include "foundation/util/half_float.hpp"
#include "foundation/util/log.hpp"

namespace qv::render::ibl {
namespace {

// Target passed with every log record this unit emits.
constexpr std::string_view kLogTarget = "quarvex::core::ibl::environment";

// Float to u32 by truncation toward zero, saturating at both ends (NaN 0).
std::uint32_t saturating_u32(float value) {
    // The negated test also catches NaN, which fails every ordered comparison. Zero, negatives and
    // NaN leave here and values from 2^32 up leave on the next line, because converting an
    // out-of-range float to an integer is undefined.
    if (!(value > 0.0f)) return 0;
    if (value >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value);
}

// Hashes the raw bytes of the samples, so 0.0 and -0.0 give different digests although they
// compare equal. The assertion ties the byte order to little-endian, so one image has one digest
// on every host that builds this.
std::array<std::uint8_t, 32> content_digest(std::span<const float> data) {
    static_assert(std::endian::native == std::endian::little, "samples are digested as little-endian floats");
    return foundation::crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size_bytes()));
}

}  // namespace

// Checks the image, shrinks it to the device limit, uploads it as half floats and runs the
// equirect kernel to fill the cube. The environment members are replaced only after the pass
// succeeds, so an earlier failure keeps the previous environment, though uniforms_ may already
// hold the new values. Success clears is_initialized_, so initialize must run again before the
// maps match the new image.
Result<void> IBLRenderer::load_environment_map(const gpu::Device& device, const gpu::Queue& queue,
                                               std::span<const float> hdr_data, std::uint32_t width,
                                               std::uint32_t height) {
    if (width == 0 || height == 0) return unexpected(Error::invalid_argument("HDR image dimensions must be positive"));
    // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits.
    const std::uint64_t pixels = std::uint64_t{width} * height;
    const std::uint64_t length = hdr_data.size();
    if (length != pixels * 3 && length != pixels * 4) {
        return unexpected(Error::invalid_argument("HDR data length " + std::to_string(length) +
                                                  " does not match width*height*{3|4}"));
    }
    // The length alone tells RGB from RGBA: a 16 x 8 image has 128 pixels, so 384 floats mean
    // three channels and 512 mean four.
    const std::uint32_t channels = length == pixels * 4 ? 4 : 3;

    auto limits = gpu::device_limits(device);
    QV_TRY(limits);
    const std::uint32_t limit = limits->max_texture_dimension_2d;
    std::uint32_t w1 = width;
    std::uint32_t h1 = height;
    if (width > limit || height > limit) {
        // One factor for both edges keeps the aspect ratio. With a limit of 8192, a 16384 x 8192
        // image gets 0.5 and becomes 8192 x 4096.
        const float scale =
            std::min(static_cast<float>(limit) / static_cast<float>(std::max(width, height)), 1.0f);
        w1 = saturating_u32(static_cast<float>(width) * scale);
        h1 = saturating_u32(static_cast<float>(height) * scale);
        if (w1 != width || h1 != height) {
            foundation::util::log::record(foundation::util::log::Level::Warn, kLogTarget, [&] {
                return "HDR image " + std::to_string(width) + "x" + std::to_string(height) + " exceeds GPU limit " +
                       std::to_string(limit) + ", resizing to " + std::to_string(w1) + "x" + std::to_string(h1);
            });
        }
        // Truncation can take the short edge of a narrow image to 0: 20000 x 1 under a limit of
        // 8192 scales the height to 0.4096, which becomes 0 and is raised to 1 here. The upper
        // bound absorbs float rounding.
        w1 = std::clamp<std::uint32_t>(w1, 1, limit);
        h1 = std::clamp<std::uint32_t>(h1, 1, limit);
    }
    // Declared outside the branch because source may view it until the texels are packed; an image
    // that fits is read straight from the caller's span without a copy.
    std::vector<float> resized;
    std::span<const float> source = hdr_data;
    if (w1 != width || h1 != height) {
        resized = resize_hdr_data(hdr_data, width, height, w1, h1, channels);
        source = resized;
    }

    std::vector<std::uint8_t> texels(std::uint64_t{w1} * h1 * kTexelBytes);
    for (std::uint64_t p = 0; p < std::uint64_t{w1} * h1; ++p) {
        const float* pixel = source.data() + p * channels;
        // Three-channel input gets an alpha of 1, since the texture has four channels either way.
        const std::uint16_t halves[4] = {foundation::util::float_to_half(pixel[0]), foundation::util::float_to_half(pixel[1]),
                                         foundation::util::float_to_half(pixel[2]),
                                         foundation::util::float_to_half(channels == 4 ? pixel[3] : 1.0f)};
        // Low byte first, two bytes per channel and eight per texel, matching kTexelBytes. An
        // alpha of 1.0 is the half 0x3C00 and is stored as 00 3C.
        for (int c = 0; c < 4; ++c) {
            texels[p * 8 + c * 2] = static_cast<std::uint8_t>(halves[c] & 0xff);
            texels[p * 8 + c * 2 + 1] = static_cast<std::uint8_t>(halves[c] >> 8);
        }
    }
    auto equirect = detail::create_rgba16f_texture(device, "ibl.environment.equirect", w1, h1, 1, 1,
                                                   WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
    QV_TRY(equirect);
    // Rows are tight, w1 * 8 bytes each. Queue writes need no 256-byte row alignment, unlike
    // copies between buffers and textures.
    gpu::write_texture(queue, {.texture = equirect->texture()}, texels, {0, w1 * kTexelBytes, h1}, {w1, h1, 1});

    auto cubemap = detail::create_rgba16f_texture(device, "ibl.environment.cubemap", base_resolution_,
                                                  base_resolution_, kCubeFaceCount, 1,
                                                  WGPUTextureUsage_StorageBinding | WGPUTextureUsage_TextureBinding |
                                                      WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst);
    QV_TRY(cubemap);
    auto cube_view = detail::cube_view(*cubemap, "ibl.environment.cubemap.view", 1);
    QV_TRY(cube_view);

    // uniforms_ is shared with the convolution passes, which leave their own sizes, level and
    // roughness in it, so the fields are set afresh. The write has to be queued before run_pass
    // submits, or the kernel would read the old values.
    uniforms_.src_width = w1;
    uniforms_.src_height = h1;
    uniforms_.env_size = base_resolution_;
    uniforms_.face_count = kCubeFaceCount;
    uniforms_.mip_level = 0;
    uniforms_.roughness = 0.0f;
    write_uniforms(queue);

    // The kernel writes through this array view of level 0, while cube_view, made above, is the
    // view the convolutions sample later.
    auto storage = detail::layers_view(*cubemap, "ibl.environment.cubemap.storage", 0);
    QV_TRY(storage);
    auto equirect_view = detail::image_view(*equirect, "ibl.environment.equirect.view");
    QV_TRY(equirect_view);
    auto group = gpu::create_bind_group(
        device, "ibl.precompute.equirect.bind_group", equirect_layout_,
        {gpu::buffer_entry(0, uniform_buffer_->buffer()), gpu::view_entry(1, *equirect_view),
         gpu::sampler_entry(2, equirect_sampler_), gpu::view_entry(3, *storage)});
    QV_TRY(group);
    auto pipeline = kernel_pipeline(device, Kernel::Equirect);
    QV_TRY(pipeline);
    // A base resolution of 256 gives 32 x 32 groups for each of the six faces.
    const std::uint32_t groups = detail::workgroups_for(base_resolution_);
    QV_TRY(run_pass(device, queue, "ibl.precompute.encoder.equirect", "ibl.precompute.pass.equirect",
                    equirect_shader_, **pipeline, *group, {groups, groups, kCubeFaceCount}));

    environment_equirect_.emplace(std::move(*equirect));
    environment_cubemap_.emplace(std::move(*cubemap));
    environment_view_ = std::move(*cube_view);
    // Passes the caller's samples and size, not the resized ones, so the cache describes the same
    // source image whatever limit the device has.
    describe_environment(hdr_data, width, height);
    is_initialized_ = false;
    return {};
}

void IBLRenderer::describe_environment(std::span<const float> hdr_data, std::uint32_t width, std::uint32_t height) {
    // Done even without a cache, while the digest, which reads every sample, is computed only when
    // there is one to hold it.
    invalidate_cache_key();
    if (cache_) {
        cache_->hdr_width = width;
        cache_->hdr_height = height;
        cache_->content_digest = content_digest(hdr_data);
    }
}

Result<void> IBLRenderer::load_default_environment(const gpu::Device& device, const gpu::Queue& queue) {
    // A warm horizon to the right, a green-to-blue sky from top to bottom:
    // enough variation that a missing environment is visible, never black.
    constexpr std::uint32_t kWidth = 16;
    constexpr std::uint32_t kHeight = 8;
    std::vector<float> data;
    data.reserve(kWidth * kHeight * 3);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        // The divisors 7 and 15 are the last row and column, so both ends of each ramp are
        // reached: green runs from 0.6 to 0.1, blue from 0.3 to 1.0 and red from 0.1 to 1.0.
        const float t = static_cast<float>(y) / 7.0f;
        const float green = 0.6f - 0.5f * t;
        const float blue = 0.3f + 0.7f * t;
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            data.push_back(static_cast<float>(x) / 15.0f * 0.9f + 0.1f);
            data.push_back(green);
            data.push_back(blue);
        }
    }
    return load_environment_map(device, queue, data, kWidth, kHeight);
}

// Tries the cache first and builds the three maps on a miss. An environment is loaded beforehand
// because the convolutions sample its cube. Calling this again repeats the work, as
// is_initialized_ is not consulted.
Result<void> IBLRenderer::initialize(const gpu::Device& device, const gpu::Queue& queue) {
    if (!environment_cubemap_) QV_TRY(load_default_environment(device, queue));

    auto hit = try_load_cache(device, queue);
    if (!hit) {
        // An error differs from a miss, which is a false value. It ends initialisation unless a
        // cache is set whose policy tolerates unreadable files.
        if (!cache_ || cache_->unreadable == UnreadableCache::Fail) return unexpected(std::move(hit).error());
        foundation::util::log::record(foundation::util::log::Level::Warn, kLogTarget,
                    [&] { return "Ignoring unreadable IBL cache: " + hit.error().full_text(); });
        // Turns the error into an ordinary miss so that *hit can be read below. It must follow the
        // log call, which still reads hit.error().
        hit = false;
    }
    if (*hit) {
        QV_TRY(create_pbr_bind_group(device));
        is_initialized_ = true;
        return {};
    }

    const MapSizes sizes = map_sizes();
    foundation::util::log::record(foundation::util::log::Level::Info, kLogTarget, [&] {
        return "IBL cache miss: building irradiance_" + std::to_string(sizes.irradiance_size) +
               ".cube, prefilter_mips.cube, brdf_" + std::to_string(sizes.brdf_size) + ".png";
    });
    QV_TRY(generate_irradiance_map(device, queue));
    QV_TRY(generate_specular_map(device, queue));
    QV_TRY(ensure_brdf_lut(device, queue));
    // Comes after all three maps, since a bind group keeps referring to the views it was created
    // with.
    QV_TRY(create_pbr_bind_group(device));
    is_initialized_ = true;
    // The maps are already usable at this point, so a failed write costs only a warning and the
    // call still succeeds.
    if (auto written = write_cache(device, queue); !written) {
        foundation::util::log::record(foundation::util::log::Level::Warn, kLogTarget,
                    [&] { return "Failed to write IBL cache: " + written.error().full_text(); });
    }
    return {};
}

}  // namespace qv::render::ibl
