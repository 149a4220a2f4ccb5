#include "terrain/renderer/inputs/material_context.hpp"
#include "terrain/renderer/base/try_assign.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "gpu/context/environment.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "gpu/webgpu/textures.hpp"
#include "formats/image/image_file.hpp"
#include "render/overlay/overlay_layer.hpp"
#include "gpu/resources/tracked.hpp"
#include "foundation/util/log.hpp"
#include "foundation/util/number_text.hpp"

namespace qv::terrain::renderer {

namespace {

std::optional<std::string_view> shading_env_text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string_view(value);
}

// A decimal float as the whole text (no surrounding blanks); inf and NaN
// forms are accepted.
std::optional<float> parse_shading_float(std::string_view text) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())) ||
        std::isspace(static_cast<unsigned char>(text.back())))
        return std::nullopt;
    std::string_view body = text;
    if (!body.empty() && body.front() == '+') body.remove_prefix(1);
    float value = 0.0f;
    const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (ec != std::errc() || end != body.data() + body.size()) return std::nullopt;
    return value;
}

float clamp_unit(float v) { return std::clamp(v, 0.0f, 1.0f); }

// The layer that colours the terrain: the first of the list, whatever its
// kind. A colour-ramp layer colours it by height; a raster layer is a
// picture laid over the terrain's UV space. Later layers are not drawn.
const render::overlay::OverlayLayer* first_overlay_layer(const terrain::params::TerrainParams& params) {
    return params.overlays.empty() ? nullptr : params.overlays.front().get();
}

// The blend-mode codes of the overlay block: 0 is "Replace" (no layer).
int overlay_blend_code(render::overlay::BlendMode mode) {
    switch (mode) {
        case render::overlay::BlendMode::Alpha: return 1;
        case render::overlay::BlendMode::Multiply: return 2;
        case render::overlay::BlendMode::Add: return 3;
    }
    return 0;
}

Result<SharedBuffer> material_uniform_buffer(const TerrainScene& scene, const char* label, std::span<const std::uint8_t> bytes) {
    QV_TRY_ASSIGN(buffer, gpu::resources::tracked_create_buffer_init(scene.device(), {label, bytes, WGPUBufferUsage_Uniform}));
    return std::make_shared<const gpu::resources::TrackedBuffer>(std::move(buffer));
}

// The colour configuration of the frame, one info record per line.
void log_color_configuration(const OverlayBlock& o, bool overlay_texture) {
    constexpr const char* kTarget = "color.debug";
    if (!foundation::util::log::enabled(foundation::util::log::Level::Info, kTarget)) return;
    std::string rule;
    for (int i = 0; i < 50; ++i) rule += "\u2550";
    auto line = [&](const std::string& text) { foundation::util::log::write(foundation::util::log::Level::Info, kTarget, text); };
    auto num = [](float v) { return foundation::util::plain_number(v); };
    static const char* const kAlbedo[] = {"material", "colormap", "mix"};
    static const char* const kBlend[] = {"Replace", "Alpha", "Multiply", "Additive"};
    auto name_of = [](float v, const char* const* names, int count) -> std::string {
        const int i = static_cast<int>(v);
        return v == static_cast<float>(i) && i >= 0 && i < count ? names[i] : "unknown";
    };
    const float debug = o[5];
    const std::int64_t debug_int = std::isnan(debug) ? 0 : debug > 4294967295.0f ? 4294967295LL
                                                                                  : static_cast<std::int64_t>(debug);
    line("\u2554" + rule);
    line("\u2551 Color Configuration Debug");
    line("\u2560" + rule);
    line("\u2551 Domain: [" + num(o[0]) + ", " + num(o[0] + 1.0f / std::max(o[1], 1e-6f)) + "]");
    line("\u2551 Overlay Strength: " + num(o[2]));
    line("\u2551 Colormap Strength: " + num(o[7]));
    line("\u2551 Albedo Mode: " + name_of(o[6], kAlbedo, 3));
    line("\u2551 Blend Mode: " + name_of(o[4], kBlend, 4));
    line("\u2551 Debug Mode: " + std::to_string(debug_int));
    line("\u2551 Gamma: " + num(o[8]));
    line("\u2551 Roughness Mult: " + num(o[9]));
    line("\u2551 Spec AA Enabled: " + num(o[10]));
    if (overlay_texture) {
        line("\u2560" + rule);
        line("\u2551 LUT Samples:");
        line("\u2551   t=0.0 probe ready");
        line("\u2551   t=0.5 probe ready");
        line("\u2551   t=1.0 probe ready");
        line("\u2551 LUT texture bound: yes");
    } else {
        line("\u2551 LUT texture bound: no");
    }
    line("\u255a" + rule);
}

}  // namespace

float height_curve_mode_index(std::string_view mode) {
    if (mode == "pow") return 1.0f;
    if (mode == "smoothstep") return 2.0f;
    if (mode == "lut") return 3.0f;
    return 0.0f;
}

ColorDebugModes color_debug_modes(std::uint32_t settings_debug_mode) {
    ColorDebugModes modes;
    if (auto text = shading_env_text("ZK_COLOR_DEBUG_MODE")) {
        std::string_view body = *text;
        bool negative = false;
        if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
            negative = body.front() == '-';
            body.remove_prefix(1);
        }
        std::int64_t value = 0;
        bool ok = !body.empty();
        for (char c : body) {
            if (c < '0' || c > '9') {
                ok = false;
                break;
            }
            value = value * 10 + (c - '0');
            if (value > 2147483648LL) {
                ok = false;
                break;
            }
        }
        if (negative) value = -value;
        if (ok && value >= -2147483648LL && value <= 2147483647LL)
            modes.environment = static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
    }
    modes.effective = settings_debug_mode != 0 ? settings_debug_mode : modes.environment;
    return modes;
}

float resolve_debug_mode(std::uint32_t m) {
    if ((m >= 100 && m <= 113) || m == 40 || m == 41 || m == 42 || (m >= 50 && m <= 53)) return static_cast<float>(m);
    return static_cast<float>(std::clamp<std::int32_t>(static_cast<std::int32_t>(m), 0, 33));
}

ShadingTuning read_shading_tuning() {
    ShadingTuning t;
    if (auto text = shading_env_text("ZK_ROUGHNESS_MULT")) {
        if (auto v = parse_shading_float(*text)) t.roughness_mult = *v > 0.001f ? *v : 0.001f;
    }
    if (auto text = shading_env_text("ZK_SPEC_AA_ENABLED")) {
        if (auto v = parse_shading_float(*text)) t.spec_aa_enabled = *v;
    }
    if (auto text = shading_env_text("ZK_SPECAA_SIGMA_SCALE")) {
        if (auto v = parse_shading_float(*text)) t.specaa_sigma_scale = *v > 0.0f ? *v : 0.0f;
    }
    return t;
}

Result<MaterialLayers> material_layers(const render::material::MaterialSet& set, std::uint32_t gpu_layer_count,
                                       const std::array<float, 4>& gpu_centers,
                                       const terrain::params::TerrainParams& params) {
    MaterialLayers layers;
    layers.count = std::clamp<std::uint32_t>(gpu_layer_count, 1, 4);
    layers.centers = gpu_centers;
    if (params.material_layer_centers) {
        const auto& given = *params.material_layer_centers;
        if (given.size() != layers.count)
            return unexpected(Error::invalid_argument("material_layer_centers has " + std::to_string(given.size()) +
                                                      " values but the material set has " +
                                                      std::to_string(layers.count) + " layers"));
        std::copy(given.begin(), given.end(), layers.centers.begin());
    }
    const auto& materials = set.materials();
    for (std::uint32_t i = 0; i < 4; ++i) {
        const bool has = i == 0 ? !materials.empty() : (layers.count > i && materials.size() > i);
        layers.roughness[i] = has ? materials[i].roughness : 1.0f;
        layers.metallic[i] = has ? materials[i].metallic : 0.0f;
    }
    return layers;
}

ShadingBlock shading_block(const terrain::params::TerrainParams& params, const MaterialLayers& layers) {
    const auto& d = params.decoded;
    ShadingBlock b{};
    auto put = [&](int vec, float x, float y, float z, float w) {
        b[vec * 4 + 0] = x;
        b[vec * 4 + 1] = y;
        b[vec * 4 + 2] = z;
        b[vec * 4 + 3] = w;
    };
    put(0, d.triplanar.scale, d.triplanar.blend_sharpness, d.triplanar.normal_strength,
        d.pom.enabled ? d.pom.scale : 0.0f);
    if (d.pom.enabled)
        put(1, float(d.pom.min_steps), float(d.pom.max_steps), float(d.pom.refine_steps),
            1.0f + 2.0f * (d.pom.occlusion ? 1.0f : 0.0f) + 4.0f * (d.pom.shadow ? 1.0f : 0.0f));
    put(2, layers.centers[0], layers.centers[1], layers.centers[2], layers.centers[3]);
    put(3, layers.roughness[0], layers.roughness[1], layers.roughness[2], layers.roughness[3]);
    put(4, layers.metallic[0], layers.metallic[1], layers.metallic[2], layers.metallic[3]);
    const float n = static_cast<float>(layers.count);
    put(5, std::max(n, 1.0f), layers.count < 2 ? 1.0f : std::max(0.5f / n, 0.05f), d.lod.bias, d.lod.lod0_bias);
    put(6, d.light.intensity * d.light.color[0], d.light.intensity * d.light.color[1],
        d.light.intensity * d.light.color[2], params.exposure);
    put(7, d.clamp.height_range[0], d.clamp.height_range[1], d.clamp.slope_range[0], d.clamp.slope_range[1]);
    put(8, d.clamp.ambient_range[0], d.clamp.ambient_range[1], d.clamp.shadow_range[0], d.clamp.shadow_range[1]);
    put(9, d.clamp.occlusion_range[0], d.clamp.occlusion_range[1], float(d.lod.level), float(d.sampling.anisotropy));
    put(10, height_curve_mode_index(params.height_curve_mode), clamp_unit(params.height_curve_strength),
        std::max(params.height_curve_power, 0.01f), clamp_unit(params.lambert_contrast));
    return b;
}

OverlayBlock overlay_block(const terrain::params::TerrainParams& params, float resolved_debug_mode,
                           const ShadingTuning& tuning, bool coarse_ao_present, std::uint32_t mode) {
    const auto& d = params.decoded;
    OverlayBlock b{};
    auto put = [&](int vec, float x, float y, float z, float w) {
        b[vec * 4 + 0] = x;
        b[vec * 4 + 1] = y;
        b[vec * 4 + 2] = z;
        b[vec * 4 + 3] = w;
    };
    const float albedo_mode = params.albedo_mode == "material" ? 0.0f : params.albedo_mode == "colormap" ? 1.0f : 2.0f;
    float blend = 0.0f;
    float raster = 0.0f;
    if (const render::overlay::OverlayLayer* layer = first_overlay_layer(params)) {
        if (layer->colormap() == nullptr) {
            // A raster spans the terrain's UV square and is blended over it
            // by its own alpha times the layer's strength.
            put(0, 0.0f, 1.0f, layer->strength(), 0.0f);
            blend = 1.0f;
            raster = 1.0f;
        } else {
            // The shader maps a height h to (h - min) * inverse range + offset;
            // a range too narrow to invert leaves the inverse 0, which the
            // shader reads as "no domain of its own".
            const auto [lo, hi] = layer->domain();
            const float range = hi - lo;
            put(0, lo, std::abs(range) > 1.1920929e-7f ? 1.0f / range : 0.0f, std::max(layer->strength(), 0.0f),
                layer->offset());
            blend = static_cast<float>(overlay_blend_code(layer->blend_mode()));
        }
    }
    put(1, blend, resolved_debug_mode, albedo_mode, clamp_unit(params.colormap_strength));
    put(2, std::max(params.gamma, 0.1f), tuning.roughness_mult, tuning.spec_aa_enabled, tuning.specaa_sigma_scale);
    put(3, clamp_unit(params.ao_weight), coarse_ao_present ? 1.0f : 0.0f,
        std::clamp(params.hue_variation_strength, 0.0f, 0.2f), 0.0f);
    put(4, d.detail.enabled ? 1.0f : 0.0f, std::max(d.detail.detail_scale, 0.1f), clamp_unit(d.detail.normal_strength),
        std::clamp(d.detail.albedo_noise, 0.0f, 0.5f));
    const float fade_start = std::max(d.detail.fade_start, 0.0f);
    const float fade_end = std::isnan(fade_start + 1.0f) ? d.detail.fade_end : std::max(d.detail.fade_end, fade_start + 1.0f);
    const bool srgb = params.output_srgb_eotf ||
                      (d.sky.enabled && d.sky.model == terrain::params::SkyModelNative::Voduza);
    put(5, fade_start, fade_end, srgb ? 1.0f : 0.0f, mode != 0 ? 1.0f : 0.0f);
    put(6, clamp_unit(params.material_slope_bias), params.nodata_height_below.value_or(0.0f),
        params.nodata_height_below ? 1.0f : 0.0f, raster);
    put(7, d.detail.detail_strength, 0.0f, 0.0f, 0.0f);
    return b;
}

Result<ViewedTexture> upload_material_map_texture(const TerrainScene& scene, const std::optional<std::string>& path,
                                                  std::array<std::uint8_t, 4> fallback, const std::string& label,
                                                  MapEncoding encoding) {
    const WGPUTextureFormat format =
        encoding == MapEncoding::Srgb ? WGPUTextureFormat_RGBA8UnormSrgb : WGPUTextureFormat_RGBA8Unorm;
    formats::image::RgbaImage img;
    if (path) {
        // The texture must fit the device: larger images are refused from
        // their header, before their pixels are decoded.
        std::uint32_t max_side = formats::image::kMaxImageDimension;
        if (auto limits = gpu::device_limits(scene.device()))
            max_side = std::min(max_side, limits->max_texture_dimension_2d);
        auto read = formats::image::read_image_file(*path, max_side);
        if (!read)
            return unexpected(Error::invalid_data("Failed to load terrain material map '" + *path +
                                                  "': " + read.error().message()));
        img = std::move(*read);
        if (img.width == 0 || img.height == 0)
            return unexpected(Error::invalid_data("Terrain material map '" + *path + "' has zero dimensions"));
    } else {
        img.width = img.height = 1;
        img.pixels.assign(fallback.begin(), fallback.end());
    }
    const gpu::TextureSpec spec = gpu::texture_2d(label, img.width, img.height, format,
                                                  WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding);
    QV_TRY_ASSIGN(texture, gpu::resources::tracked_create_texture(scene.device(), spec));
    const std::uint32_t tight = img.width * 4;
    const std::uint32_t pitch = (tight + 255u) / 256u * 256u;
    if (pitch == tight) {
        gpu::write_texture(scene.queue(), {.texture = texture.texture()}, img.pixels,
                           {.bytes_per_row = pitch, .rows_per_image = img.height}, spec.size);
    } else {
        std::vector<std::uint8_t> staged(std::size_t(pitch) * img.height, 0);
        for (std::uint32_t y = 0; y < img.height; ++y)
            std::memcpy(staged.data() + std::size_t(y) * pitch, img.pixels.data() + std::size_t(y) * tight, tight);
        gpu::write_texture(scene.queue(), {.texture = texture.texture()}, staged,
                           {.bytes_per_row = pitch, .rows_per_image = img.height}, spec.size);
    }
    QV_TRY_ASSIGN(view, texture.create_view(gpu::TextureViewSpec{.label = label,
                                                                 .format = format,
                                                                 .dimension = WGPUTextureViewDimension_2D}));
    return ViewedTexture{std::make_shared<const gpu::resources::TrackedTexture>(std::move(texture)), std::move(view)};
}

Result<PreparedMaterials> prepare_material_textures(TerrainScene& scene, const render::material::MaterialSet& set,
                                                    const terrain::params::TerrainParams& params, bool own_set_copy) {
    PreparedMaterials out;
    auto gpu_set = own_set_copy ? render::material::own_gpu_material_set(set, scene.device(), scene.queue())
                                : render::material::gpu_material_set(set, scene.device(), scene.queue());
    if (!gpu_set)
        return unexpected(Error::render("Failed to prepare material textures: " + gpu_set.error().full_text()));
    out.gpu = std::move(*gpu_set);

    const auto& maps = params.decoded.materials;
    QV_TRY_ASSIGN(albedo, upload_material_map_texture(scene, maps.albedo_path, {0, 0, 0, 0},
                                                      "terrain.material_maps.albedo", MapEncoding::Srgb));
    QV_TRY_ASSIGN(normal, upload_material_map_texture(scene, maps.normal_path, {128, 128, 255, 255},
                                                      "terrain.material_maps.normal"));
    QV_TRY_ASSIGN(roughness, upload_material_map_texture(scene, maps.roughness_path, {255, 255, 255, 255},
                                                         "terrain.material_maps.roughness"));
    QV_TRY_ASSIGN(mask, upload_material_map_texture(scene, maps.mask_path, {255, 255, 255, 255},
                                                    "terrain.material_maps.mask"));
    out.albedo_map = std::move(albedo);
    out.normal_map = std::move(normal);
    out.roughness_map = std::move(roughness);
    out.mask_map = std::move(mask);

    gpu::SamplerSpec sampler_spec = gpu::clamped_sampler("terrain.material_maps.sampler",
                                                         gpu::context::deterministic_mode() ? WGPUFilterMode_Nearest
                                                                                       : WGPUFilterMode_Linear);
    sampler_spec.mipmap_filter = WGPUMipmapFilterMode_Nearest;
    QV_TRY_ASSIGN(sampler, gpu::create_sampler(scene.device(), sampler_spec));
    out.map_sampler = std::move(sampler);

    const auto& detail = params.decoded.detail;
    if (detail.enabled && detail.detail_strength > 0.0f) {
        auto detail_map = upload_material_map_texture(scene, detail.detail_normal_path, {128, 128, 255, 255},
                                                      "terrain.detail_normal");
        if (!detail_map)
            return unexpected(Error::invalid_data("detail_normal_path: " + detail_map.error().full_text()));
        out.detail_normal = std::move(*detail_map);
    }

    if (const render::overlay::OverlayLayer* layer = first_overlay_layer(params)) {
        // The layer's table (a ramp or a raster), shared: it lives as long
        // as the settings do.
        out.colormap_table = layer->table();
        out.colormap_view = out.colormap_table->texture.create_view();
        return out;
    }
    QV_TRY_ASSIGN(colormap, out.gpu->texture.create_view(gpu::TextureViewSpec{
                                .label = "terrain.fallback.colormap.view",
                                .format = WGPUTextureFormat_RGBA8UnormSrgb,
                                .dimension = WGPUTextureViewDimension_2D,
                                .base_mip = 0,
                                .mip_count = 1,
                                .base_layer = 0,
                                .layer_count = 1}));
    out.colormap_view = std::move(colormap);
    return out;
}

Result<PreparedMaterials> prepare_material_context_with_mode(TerrainScene& scene, const render::material::MaterialSet& set,
                                                             const terrain::params::TerrainParams& params,
                                                             std::uint32_t mode) {
    QV_TRY_ASSIGN(out, prepare_material_textures(scene, set, params));
    QV_TRY_ASSIGN(layers, material_layers(set, out.gpu->layer_count, out.gpu->layer_centers, params));
    out.shading = shading_block(params, layers);
    QV_TRY_ASSIGN(shading_buffer, material_uniform_buffer(scene, "terrain.shading_buffer", gpu::bytes_of(out.shading)));
    out.shading_buffer = std::move(shading_buffer);

    const ColorDebugModes modes = color_debug_modes(params.debug_mode);
    const float resolved = resolve_debug_mode(modes.effective);
    if (modes.effective != 0) {
        foundation::util::log::record(foundation::util::log::Level::Info, "quarvex::terrain::renderer::upload", [&] {
            return "debug_mode: params=" + std::to_string(params.debug_mode) +
                   ", env=" + std::to_string(static_cast<std::int32_t>(modes.environment)) +
                   ", resolved=" + foundation::util::plain_number(resolved);
        });
    }
    out.overlay = overlay_block(params, resolved, read_shading_tuning(), scene.coarse_ao.has_value(), mode);
    log_color_configuration(out.overlay, first_overlay_layer(params) != nullptr);
    QV_TRY_ASSIGN(overlay_buffer, material_uniform_buffer(scene, "terrain.overlay_buffer", gpu::bytes_of(out.overlay)));
    out.overlay_buffer = std::move(overlay_buffer);
    return out;
}

}  // namespace qv::terrain::renderer
