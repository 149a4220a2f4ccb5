/*
 * Turns a heightfield with its settings, albedo map and environment map into the textures and
 * uniform block that the hybrid kernel traces as terrain. The simpler entry point widens an RGB
 * map to RGBA and forwards to the general one, which checks the settings, builds the min/max
 * pyramid, uploads albedo and environment, and moves them into one scene. A failing step returns
 * its error at once. The finished scene keeps the numbers from which its uniform block is packed
 * on each request.
 */
#include "trace/hybrid/terrain_pt_scene.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/util/number_text.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/textures.hpp"

namespace qv::trace::hybrid {

namespace {

constexpr WGPUTextureUsage kSceneTextureUsage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst;

bool scene_value_non_negative(float value) noexcept { return std::isfinite(value) && value >= 0.0f; }

Error scene_upload_error(std::string message) { return Error::upload(std::move(message)); }

// Creates a 2D texture and fills it with one queue write. The texels must be tightly packed: a row
// of 20 RGBA8 texels is 80 bytes. Queue writes, unlike buffer-to-texture copies, need no row
// padding to 256 bytes.
Result<gpu::resources::TrackedTexture> scene_texture_with(const gpu::Device& device, const gpu::Queue& queue,
                                               const char* label, std::uint32_t width, std::uint32_t height,
                                               WGPUTextureFormat format, std::uint32_t texel_bytes,
                                               std::span<const std::uint8_t> texels) {
    auto texture = gpu::resources::tracked_create_texture(device, gpu::texture_2d(label, width, height, format,
                                                                             kSceneTextureUsage));
    QV_TRY(texture);
    gpu::write_texture(queue, {.texture = texture->texture()}, texels,
                       {.offset = 0, .bytes_per_row = width * texel_bytes, .rows_per_image = height},
                       {width, height, 1});
    return texture;
}

// RGB triples as RGBA with alpha 1.
std::vector<float> rgb_with_unit_alpha(std::span<const float> rgb) {
    std::vector<float> rgba;
    rgba.reserve(rgb.size() / 3 * 4);
    // Six floats become eight. The bound i + 2 < size keeps the reads inside the span and would
    // drop a trailing partial triple; both callers compare the length with width * height * 3
    // beforehand.
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 1.0f});
    return rgba;
}

// The tests are written as a negated "finite and in range" so that NaN, for which ordered
// comparisons are false, is refused too.
Result<void> check_settings(const TerrainSceneSettings& s) {
    const auto [sx, sz] = s.spacing;
    if (!(std::isfinite(sx) && sx > 0.0f && std::isfinite(sz) && sz > 0.0f))
        return unexpected(scene_upload_error("terrain spacing must be finite and > 0, got (" + foundation::util::debug_number(sx) +
                                       ", " + foundation::util::debug_number(sz) + ")"));
    if (!(std::isfinite(s.exaggeration) && s.exaggeration > 0.0f))
        return unexpected(scene_upload_error("terrain exaggeration must be finite and > 0"));
    if (!std::all_of(s.albedo.begin(), s.albedo.end(), scene_value_non_negative))
        return unexpected(scene_upload_error("terrain albedo must be finite and >= 0"));
    if (!scene_value_non_negative(s.env_intensity)) return unexpected(scene_upload_error("env intensity must be finite and >= 0"));
    if (!(std::isfinite(s.turbidity) && s.turbidity >= 1.0f))
        return unexpected(
            scene_upload_error("terrain turbidity must be finite and >= 1, got " + foundation::util::plain_number(s.turbidity)));
    return {};
}

// The defaults describe one RGBA32Float texel, and the branch without a map relies on them. A
// branch that changes the format must change texel_bytes with it, since the row pitch and the
// reported albedo size come from it.
struct AlbedoTexels {
    std::vector<std::uint8_t> bytes;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    WGPUTextureFormat format = WGPUTextureFormat_RGBA32Float;
    std::uint32_t texel_bytes = 16;
};

Result<AlbedoTexels> albedo_texels(const TerrainAlbedoMap& map, std::uint32_t width, std::uint32_t height) {
    const std::size_t expected = std::size_t{width} * height * 4;
    AlbedoTexels texels;
    if (const auto* linear = std::get_if<LinearAlbedoMap>(&map)) {
        if (linear->rgba.size() != expected)
            return unexpected(scene_upload_error("terrain albedo map must match the DEM grid " + std::to_string(width) + "x" +
                                           std::to_string(height) + " with four channels"));
        // The size check makes the array length a multiple of four, so m[i + 3] stays in range.
        // RGB has no upper limit.
        for (std::size_t i = 0; i < expected; i += 4) {
            const auto& m = linear->rgba;
            const bool ok = scene_value_non_negative(m[i]) && scene_value_non_negative(m[i + 1]) &&
                            scene_value_non_negative(m[i + 2]) && std::isfinite(m[i + 3]) && m[i + 3] >= 0.0f &&
                            m[i + 3] <= 1.0f;
            if (!ok)
                return unexpected(
                    scene_upload_error("terrain albedo map RGB must be finite and >= 0; alpha must be in [0,1]"));
        }
        const auto raw = gpu::bytes_of(linear->rgba);
        texels.bytes.assign(raw.begin(), raw.end());
        texels.width = width;
        texels.height = height;
    } else if (const auto* srgb = std::get_if<SrgbAlbedoMap>(&map)) {
        if (srgb->rgba.size() != expected)
            return unexpected(scene_upload_error("terrain sRGB albedo map must hold " + std::to_string(width) + "x" +
                                           std::to_string(height) + "x4 bytes, got " +
                                           std::to_string(srgb->rgba.size())));
        texels.bytes.assign(srgb->rgba.begin(), srgb->rgba.end());
        texels.width = width;
        texels.height = height;
        // With an sRGB format the GPU decodes RGB to linear when the texture is read and leaves
        // alpha as it is, so the bytes go up unconverted.
        texels.format = WGPUTextureFormat_RGBA8UnormSrgb;
        texels.texel_bytes = 4;
    } else {
        const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        const auto raw = gpu::bytes_of(std::span<const float>(white));
        texels.bytes.assign(raw.begin(), raw.end());
    }
    return texels;
}

}  // namespace

namespace terrain_heightfield {

// Two sizes come back because they differ without a map: size stays (0, 0), which ends up in the
// terrain block, while texture_size gives the real 1x1 extent.
Result<UploadedEnvironment> upload_environment(const gpu::Device& device, const gpu::Queue& queue,
                                               const std::optional<TerrainEnvironment>& environment) {
    std::vector<float> rgba{1.0f, 1.0f, 1.0f, 1.0f};
    std::pair<std::uint32_t, std::uint32_t> size{0, 0};
    std::pair<std::uint32_t, std::uint32_t> texture_size{1, 1};
    if (environment) {
        const TerrainEnvironment& env = *environment;
        // The zero test is needed beside the length test, because a 0x0 map with no samples would
        // pass the latter.
        if (env.width == 0 || env.height == 0 || env.rgb.size() != std::size_t{env.width} * env.height * 3)
            return unexpected(scene_upload_error("env map dims do not match data length"));
        if (!std::all_of(env.rgb.begin(), env.rgb.end(), [](float v) { return std::isfinite(v); }))
            return unexpected(scene_upload_error("env map contains non-finite samples"));
        rgba = rgb_with_unit_alpha(env.rgb);
        size = texture_size = {env.width, env.height};
    }
    auto texture = scene_texture_with(device, queue, "hybrid-pt-terrain-env", texture_size.first, texture_size.second,
                                WGPUTextureFormat_RGBA32Float, 16, gpu::bytes_of(std::span<const float>(rgba)));
    QV_TRY(texture);
    return UploadedEnvironment{std::move(*texture), size, texture_size};
}

}  // namespace terrain_heightfield

// Settings are checked first, so a bad value costs no GPU work. The albedo map is examined only
// after the pyramid is built, so when both would fail, the pyramid's error is the one reported.
Result<TerrainPtScene> TerrainPtScene::create_with_options(
    const gpu::Device& device, const gpu::Queue& queue, std::span<const float> heights, std::uint32_t width,
    std::uint32_t height, const TerrainSceneSettings& settings, const std::optional<TerrainEnvironment>& environment,
    const TerrainAlbedoMap& albedo_map, std::uint8_t albedo_sampling, bool half_precision_pyramid) {
    if (auto checked = check_settings(settings); !checked.ok()) return unexpected(checked.error());
    auto pyramid = render::terrain_minmax::TerrainMinMaxPyramid::from_heightfield_with_precision(
        device, queue, heights, width, height, half_precision_pyramid);
    QV_TRY(pyramid);
    auto texels = albedo_texels(albedo_map, width, height);
    QV_TRY(texels);
    auto albedo = scene_texture_with(device, queue, "hybrid-pt-terrain-albedo", texels->width, texels->height,
                               texels->format, texels->texel_bytes, texels->bytes);
    QV_TRY(albedo);
    auto env = terrain_heightfield::upload_environment(device, queue, environment);
    QV_TRY(env);
    TerrainPtScene scene(std::move(*pyramid), std::move(*env), std::move(*albedo));
    // Computed in 64 bits from what was uploaded: a 1024x512 linear map counts 8388608 bytes, its
    // sRGB form 2097152, and the white fallback 16.
    scene.albedo_bytes_ = std::uint64_t{texels->texel_bytes} * texels->width * texels->height;
    scene.settings_ = settings;
    scene.has_albedo_map_ = !std::holds_alternative<std::monostate>(albedo_map);
    scene.albedo_sampling_ = albedo_sampling;
    return scene;
}

Result<TerrainPtScene> TerrainPtScene::create(const gpu::Device& device, const gpu::Queue& queue,
                                              std::span<const float> heights, std::uint32_t width,
                                              std::uint32_t height, const TerrainSceneSettings& settings,
                                              const std::optional<TerrainEnvironment>& environment,
                                              const std::optional<RgbAlbedoMap>& albedo_map) {
    if (!albedo_map)
        return create_with_options(device, queue, heights, width, height, settings, environment, std::monostate{}, 1,
                                   false);
    // Shapes are compared, not just lengths: a 2x8 map on a 4x4 DEM holds the same 48 floats, but
    // its texels would land on the wrong samples.
    if (albedo_map->width != width || albedo_map->height != height)
        return unexpected(scene_upload_error("terrain albedo map dims " + std::to_string(albedo_map->width) + "x" +
                                       std::to_string(albedo_map->height) + " must equal the DEM texel dims " +
                                       std::to_string(width) + "x" + std::to_string(height)));
    if (albedo_map->rgb.size() != std::size_t{albedo_map->width} * albedo_map->height * 3)
        return unexpected(scene_upload_error("terrain albedo map length does not match dims * 3"));
    // LinearAlbedoMap is only a view, so this vector must live until the call below returns; the
    // callee copies the bytes into its own buffer.
    const std::vector<float> rgba = rgb_with_unit_alpha(albedo_map->rgb);
    return create_with_options(device, queue, heights, width, height, settings, environment, LinearAlbedoMap{rgba}, 1,
                               false);
}

// Width and height must be at least 1, because w - 1 and h - 1 are unsigned subtractions.
TerrainPtUniforms pack_terrain_block(const TerrainBlockInputs& in, std::uint32_t samples_per_pixel) noexcept {
    const std::uint32_t w = in.width;
    const std::uint32_t h = in.height;
    const auto [sx, sz] = in.spacing;
    TerrainPtUniforms block;
    // Centres the grid on zero, with the first sample half the extent to the negative side. For w
    // = 5 and sx = 2 the origin is 4 * -0.5 * 2 = -4, and the samples run from -4 to 4.
    block.origin_spacing = {static_cast<float>(w - 1) * -0.5f * sx, static_cast<float>(h - 1) * -0.5f * sz, sx, sz};
    block.h_params = {in.min_height, in.max_height, in.exaggeration, in.env_intensity};
    // Stores the turbidity's excess over 1, so 3.5 becomes 2.5. The clamp gives 0 for inputs below
    // 1, which can come from a caller that ran no settings check.
    block.albedo_pad = {in.albedo[0], in.albedo[1], in.albedo[2], std::max(in.turbidity - 1.0f, 0.0f)};
    block.dims = {w, h, w - 1, h - 1};
    // With an albedo map the flags are 1 | 2 | 4 = 7, without one just 1; the map and spectral
    // bits are set together.
    block.mips = {in.mip_count,
                  in.has_albedo_map ? kTerrainEnabled | kTerrainAlbedoMap | kTerrainSpectralRestir : kTerrainEnabled,
                  in.env_size.first, in.env_size.second};
    block.extra = {std::max(samples_per_pixel, 1u), kStatisticsCadence, in.albedo_sampling, 0};
    return block;
}

// The inputs are given by position, so their order must follow the fields of TerrainBlockInputs.
// Neighbours of the same type, such as exaggeration and env intensity, could be swapped without a
// compile error.
TerrainPtUniforms TerrainPtScene::uniforms(std::uint32_t samples_per_pixel) const noexcept {
    return pack_terrain_block({pyramid_.width(), pyramid_.height(), settings_.spacing, pyramid_.min_height(),
                               pyramid_.max_height(), settings_.exaggeration, settings_.env_intensity,
                               settings_.albedo, settings_.turbidity, pyramid_.mip_count(), has_albedo_map_,
                               env_.size, albedo_sampling_},
                              samples_per_pixel);
}

}  // namespace qv::trace::hybrid
