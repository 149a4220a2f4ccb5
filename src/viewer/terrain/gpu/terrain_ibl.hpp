// The PBR terrain's image-based lighting: the environment named by the
// configuration's HDR path, precomputed once per distinct path at the low
// tier (128-texel base cube, no on-disk cache), and the neutral objects
// bound while there is none (a black cube and a black BRDF table, so the
// shader's environment term adds nothing). A load that fails is reported
// once and not tried again until the path is given again. Event-loop
// thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/core/error.hpp"
#include "formats/files/hdr_reader.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/handles.hpp"
#include "render/ibl/renderer.hpp"

namespace qv::viewer::terrain {

// The environment file as linear RGB: "Failed to open HDR file: <system
// error>" when it cannot be opened (regular files only), "failed to load
// HDR '<path>': <reader error>" when its header or scanlines cannot be
// read. The header's size is held to the decoding budget before any
// scanline is read.
Result<formats::files::HdrImage> read_terrain_hdr(std::string_view path);

// Whether two paths name the same file component by component: repeated
// separators and inner "." components do not count, a leading "." does.
bool same_hdr_path(std::string_view a, std::string_view b);

class TerrainIbl {
public:
    // Keeps the objects in step with `hdr_path`: the sampler and the
    // fallbacks always (their creation error is returned), the environment
    // loaded when the path is new and released when there is none. A
    // failed load prints "[terrain_pbr] Failed to load HDRI '<path>':
    // <reason>" and leaves the fallbacks bound; it is not an error.
    Result<void> ensure(const gpu::Device& device, const gpu::Queue& queue,
                        const std::optional<std::string>& hdr_path);
    // Releases the environment and its views; the sampler and fallbacks stay.
    void clear();
    // A configuration that names the HDR path again: a path that failed
    // is tried once more on the next PBR frame.
    void retry_failed_load() { failed_path_.reset(); }

    // The environment is bound only when all three views exist.
    bool environment_present() const noexcept { return specular_view_ && irradiance_view_ && brdf_view_; }
    std::uint32_t specular_mip_count() const noexcept { return specular_mip_count_; }
    const std::optional<std::string>& loaded_path() const noexcept { return loaded_path_; }
    const std::optional<render::ibl::IBLRenderer>& renderer() const noexcept { return renderer_; }

    // What the PBR bind group binds: the loaded view or its fallback (null
    // before the first ensure).
    const gpu::TextureView* specular_view() const noexcept;
    const gpu::TextureView* irradiance_view() const noexcept;
    const gpu::TextureView* brdf_view() const noexcept;
    const gpu::Sampler* sampler() const noexcept { return sampler_ ? &*sampler_ : nullptr; }
    const std::optional<gpu::resources::TrackedTexture>& fallback_cube() const noexcept { return fallback_cube_; }
    const std::optional<gpu::resources::TrackedTexture>& fallback_brdf() const noexcept { return fallback_brdf_; }

private:
    // Steps 6 to 11 of a load: the renderer and the three views, or the
    // failure's text.
    Result<void> load(const gpu::Device& device, const gpu::Queue& queue, const std::string& path);

    std::optional<gpu::Sampler> sampler_;  // "terrain_viewer_pbr.ibl_sampler"
    std::optional<gpu::resources::TrackedTexture> fallback_cube_;  // "terrain_viewer_pbr.ibl_fallback_cube"
    gpu::TextureView fallback_cube_view_;
    std::optional<gpu::resources::TrackedTexture> fallback_brdf_;  // "terrain_viewer_pbr.ibl_fallback_brdf"
    gpu::TextureView fallback_brdf_view_;

    std::optional<render::ibl::IBLRenderer> renderer_;
    std::optional<std::string> loaded_path_;
    std::optional<gpu::TextureView> specular_view_;    // "terrain_viewer_pbr.ibl_specular_view"
    std::optional<gpu::TextureView> irradiance_view_;  // "terrain_viewer_pbr.ibl_irradiance_view"
    std::optional<gpu::TextureView> brdf_view_;        // "terrain_viewer_pbr.ibl_brdf_view"
    std::uint32_t specular_mip_count_ = 1;
    std::optional<std::string> failed_path_;  // the path whose last load failed
};

}  // namespace qv::viewer::terrain
