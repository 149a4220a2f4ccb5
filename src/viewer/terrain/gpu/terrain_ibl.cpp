/*
 * Turns an optional HDR path into the views and the sampler that the terrain's PBR bind group
 * reads, with 1 x 1 fallbacks standing in while no environment is loaded. ensure drives it all: it
 * makes the sampler and fallbacks once, then compares the wanted path with the loaded one and the
 * last failed one to decide between keeping, loading and releasing. load builds a renderer and its
 * views in locals and stores them together at its end, so the members never hold part of an
 * environment. The view getters pick between the loaded view and the fallback at each call, so a
 * caller has to ask again after ensure or clear has run.
 */
#include "viewer/terrain/gpu/terrain_ibl.hpp"

#include <array>
#include <vector>

#include "formats/files/buffered_reader.hpp"
#include "foundation/util/console_lines.hpp"
#include "foundation/util/half_float.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "gpu/webgpu/textures.hpp"

namespace qv::viewer::terrain {

namespace {

// CopyDst is there for the single texel upload in black_fallback, TextureBinding for the shader's
// reads.
constexpr WGPUTextureUsage kFallbackUsage =
    static_cast<WGPUTextureUsage>(WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);

// The components of a path as the comparison sees them.
std::vector<std::string_view> path_components(std::string_view path) {
    // The parts are views into the caller's characters, so they must not outlive the path.
    // "/a//b/" gives "/", "a", "b"; "./a" gives ".", "a"; "a/./b" gives "a", "b". A ".." is kept
    // as a plain component, since nothing here asks the file system.
    std::vector<std::string_view> parts;
    if (path.starts_with('/')) parts.push_back("/");
    std::size_t at = 0;
    // With no further '/', find returns npos and min turns it into the path's size; at then
    // becomes size + 1 and the loop ends. The bound is inclusive because substr accepts a start
    // equal to the size and yields an empty part, which is dropped.
    while (at <= path.size()) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        const std::string_view part = path.substr(at, end - at);
        // "." counts only as the first component of a relative path.
        if (!part.empty() && (part != "." || (parts.empty() && at == 0))) parts.push_back(part);
        at = end + 1;
    }
    return parts;
}

// A 1 x 1 fallback of `layers` layers, each texel (0, 0, 0, 1).
Result<std::pair<gpu::resources::TrackedTexture, gpu::TextureView>> black_fallback(const gpu::Device& device,
                                                                              const gpu::Queue& queue,
                                                                              std::string_view label,
                                                                              std::string_view view_label,
                                                                              std::uint32_t layers) {
    gpu::TextureSpec spec = gpu::texture_2d(std::string(label), 1, 1, WGPUTextureFormat_RGBA16Float, kFallbackUsage);
    // One texture spec serves both uses: 6 layers become the faces of the cube, 1 layer the BRDF
    // table.
    spec.size.depth_or_layers = layers;
    auto texture = gpu::resources::tracked_create_texture(device, spec);
    if (!texture) return unexpected(std::move(texture).error());
    const std::uint16_t zero = foundation::util::float_to_half(0.0f), one = foundation::util::float_to_half(1.0f);
    std::vector<std::uint16_t> texels;
    for (std::uint32_t i = 0; i < layers; ++i) texels.insert(texels.end(), {zero, zero, zero, one});
    // A texel is four half floats, hence 8 bytes per row and one row per layer; the cube's upload
    // is 6 x 8 = 48 bytes.
    gpu::write_texture(queue, {texture->texture()}, gpu::bytes_of(std::span<const std::uint16_t>(texels)), {0, 8, 1},
                       {1, 1, layers});
    gpu::TextureViewSpec view_spec;
    // Six layers need an explicit cube view, because the shader samples them by direction. The
    // single layer takes the default view of the whole texture and only gets a label.
    if (layers == 6) {
        view_spec = gpu::view_cube(std::string(view_label), 1);
        view_spec.format = WGPUTextureFormat_RGBA16Float;
    } else {
        view_spec.label = std::string(view_label);
    }
    auto view = texture->create_view(view_spec);
    if (!view) return unexpected(std::move(view).error());
    return std::pair{std::move(*texture), std::move(*view)};
}

// The texture pointer must not be null; load checks each map before it comes here.
Result<gpu::TextureView> cube_view_of(const gpu::resources::TrackedTexture* texture, std::string_view label,
                                      std::uint32_t mips) {
    gpu::TextureViewSpec spec = gpu::view_cube(std::string(label), mips);
    spec.format = WGPUTextureFormat_RGBA16Float;
    return texture->create_view(spec);
}

}  // namespace

// Used twice for one configuration: the command's preflight decodes the file only to see that it
// can be read, and load decodes it again for the pixels. Both failures come back as invalid data
// with the reader's message appended.
Result<formats::files::HdrImage> read_terrain_hdr(std::string_view path) {
    auto reader = formats::files::BufferedReader::open(path);
    if (!reader) return unexpected(Error::invalid_data("Failed to open HDR file: " + reader.error().message()));
    const auto failed = [path](const Error& e) {
        return unexpected(Error::invalid_data("failed to load HDR '" + std::string(path) + "': " + e.message()));
    };
    auto image = formats::files::decode_hdr(*reader);
    if (!image) return failed(image.error());
    return image;
}

// A comparison of text only: "maps//sky.hdr" equals "maps/sky.hdr", while "./maps/sky.hdr" and
// "maps/x/../sky.hdr" both differ from it, which costs a reload and nothing more.
bool same_hdr_path(std::string_view a, std::string_view b) { return path_components(a) == path_components(b); }

// The pointer leads into a member of this object, so a later clear or successful load ends its
// use. The fallback texture is tested rather than its view, because the view member exists, still
// empty, before ensure has filled it.
const gpu::TextureView* TerrainIbl::specular_view() const noexcept {
    if (specular_view_) return &*specular_view_;
    return fallback_cube_ ? &fallback_cube_view_ : nullptr;
}

// Shares the fallback cube with the specular view, since both are bound as cubes.
const gpu::TextureView* TerrainIbl::irradiance_view() const noexcept {
    if (irradiance_view_) return &*irradiance_view_;
    return fallback_cube_ ? &fallback_cube_view_ : nullptr;
}

const gpu::TextureView* TerrainIbl::brdf_view() const noexcept {
    if (brdf_view_) return &*brdf_view_;
    return fallback_brdf_ ? &fallback_brdf_view_ : nullptr;
}

Result<void> TerrainIbl::ensure(const gpu::Device& device, const gpu::Queue& queue,
                                const std::optional<std::string>& hdr_path) {
    // Each of the three objects is made only if absent, so a call that failed halfway is resumed
    // by the next one at the object that was missing.
    if (!sampler_) {
        auto sampler =
            gpu::create_sampler(device, gpu::clamped_sampler("terrain_viewer_pbr.ibl_sampler", WGPUFilterMode_Linear));
        if (!sampler) return unexpected(std::move(sampler).error());
        sampler_ = std::move(*sampler);
    }
    if (!fallback_cube_) {
        auto cube = black_fallback(device, queue, "terrain_viewer_pbr.ibl_fallback_cube",
                                   "terrain_viewer_pbr.ibl_fallback_cube_view", 6);
        if (!cube) return unexpected(std::move(cube).error());
        fallback_cube_ = std::move(cube->first);
        fallback_cube_view_ = std::move(cube->second);
    }
    if (!fallback_brdf_) {
        auto brdf = black_fallback(device, queue, "terrain_viewer_pbr.ibl_fallback_brdf",
                                   "terrain_viewer_pbr.ibl_fallback_brdf_view", 1);
        if (!brdf) return unexpected(std::move(brdf).error());
        fallback_brdf_ = std::move(brdf->first);
        fallback_brdf_view_ = std::move(brdf->second);
    }
    if (!hdr_path) {
        // Forgetting the failure here means that removing the path and then giving it again leads
        // to a new attempt.
        failed_path_.reset();
        if (renderer_ || loaded_path_) clear();
        return {};
    }
    // The views and the renderer are tested along with the path, so a matching name alone does not
    // count as loaded.
    if (loaded_path_ && same_hdr_path(*loaded_path_, *hdr_path) && renderer_ && environment_present()) return {};
    // Reported once: the same file is not read again every frame.
    if (failed_path_ && same_hdr_path(*failed_path_, *hdr_path)) return {};
    if (auto loaded = load(device, queue, *hdr_path); !loaded) {
        foundation::util::print_line_err("[terrain_pbr] Failed to load HDRI '" + *hdr_path + "': " + loaded.error().message());
        // load leaves the members untouched when it fails, so the previous environment is still
        // held here. It is dropped so that the terrain is not lit by a file the configuration no
        // longer names.
        clear();
        failed_path_ = *hdr_path;
        return {};
    }
    failed_path_.reset();
    foundation::util::print_line_out("[terrain_pbr] Loaded HDRI '" + *hdr_path + "'");
    return {};
}

Result<void> TerrainIbl::load(const gpu::Device& device, const gpu::Queue& queue, const std::string& path) {
    auto image = read_terrain_hdr(path);
    if (!image) return unexpected(std::move(image).error());
    auto renderer = render::ibl::IBLRenderer::create(device, render::ibl::IBLQuality::Low);
    if (!renderer) return unexpected(std::move(renderer).error());
    // Set before the environment is loaded and the maps are initialized, so that both work from
    // the 128-texel base.
    renderer->set_base_resolution(128);
    if (auto env = renderer->load_environment_map(device, queue, image->data, image->width, image->height); !env)
        return env;
    if (auto init = renderer->initialize(device, queue); !init) return init;
    if (!renderer->irradiance_map()) return unexpected(Error::render("missing irradiance cube map"));
    if (!renderer->specular_map()) return unexpected(Error::render("missing specular cube map"));
    if (!renderer->brdf_lut()) return unexpected(Error::render("missing BRDF LUT"));
    // The 5 mips of this view and the specular_mip_count_ stored below are the same number and
    // have to change together.
    auto specular = cube_view_of(renderer->specular_map(), "terrain_viewer_pbr.ibl_specular_view", 5);
    if (!specular) return unexpected(std::move(specular).error());
    auto irradiance = cube_view_of(renderer->irradiance_map(), "terrain_viewer_pbr.ibl_irradiance_view", 1);
    if (!irradiance) return unexpected(std::move(irradiance).error());
    gpu::TextureViewSpec brdf_spec;
    brdf_spec.label = "terrain_viewer_pbr.ibl_brdf_view";
    auto brdf = renderer->brdf_lut()->create_view(brdf_spec);
    if (!brdf) return unexpected(std::move(brdf).error());
    // Nothing below can return an error. Every earlier return leaves the members as they were,
    // which ensure relies on when it decides what to release.
    specular_view_ = std::move(*specular);
    irradiance_view_ = std::move(*irradiance);
    brdf_view_ = std::move(*brdf);
    specular_mip_count_ = 5;
    loaded_path_ = path;
    renderer_ = std::move(*renderer);
    return {};
}

// Leaves failed_path_ alone, so releasing the environment does not by itself cause a failed file
// to be read again.
void TerrainIbl::clear() {
    renderer_.reset();
    loaded_path_.reset();
    specular_view_.reset();
    irradiance_view_.reset();
    brdf_view_.reset();
    // Back to the fallback cube's single mip, so the count agrees with the view that specular_view
    // now returns.
    specular_mip_count_ = 1;
}

}  // namespace qv::viewer::terrain
