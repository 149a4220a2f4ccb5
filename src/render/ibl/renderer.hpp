// Image-based lighting from one HDR environment map, computed on the GPU:
// the environment cube, the irradiance cube (holding irradiance / pi), the
// prefiltered specular chain (level i for perceptual roughness
// sqrt(i / (levels - 1))) and the split-sum BRDF table, all RGBA 16-bit
// float. Shaders read the maps through the runtime bind group: specular
// cube, irradiance cube, sampler and BRDF table at bindings 0 to 3.
//
// Usage: create, optionally set sizes and configure the cache, load an
// environment, initialize, then read the maps. Not thread-safe; one owner
// at a time. GPU work is submitted, never waited for, except by the cache's
// read-back and by the copy kept of the first BRDF table of each size a
// device integrates.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "render/ibl/quality.hpp"
#include "render/ibl/uniforms.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/resources/tracked.hpp"

namespace qv::render::ibl {

// What a cache file that exists but cannot be opened or restored on the
// device means. A folder the caller chose reports it; the shared per-user
// default folder, which any process or person may have left a broken file
// in, must never cost a render, so there it is a miss that recomputes and
// rewrites. A file that opens but fails a check of its contents (magic,
// version, record, sizes, digests, non-finite texels) is a miss with one
// warning in either folder, rebuilt and replaced.
enum class UnreadableCache { Fail, Recompute };

// Where cached maps are kept, and what they were computed from.
struct IblCacheConfig {
    std::string dir;       // as the caller gave it
    std::string hdr_path;  // made absolute with links resolved, when possible
    std::uint32_t hdr_width = 0;   // of the last environment loaded since configuring
    std::uint32_t hdr_height = 0;
    // SHA-256 of the last environment's samples: the file name alone would
    // serve stale maps after the image was edited in place.
    std::optional<std::array<std::uint8_t, 32>> content_digest;
    std::optional<std::string> cache_key;  // 64 hex digits, derived lazily
    UnreadableCache unreadable = UnreadableCache::Fail;
};

// A texture restored from the cache, with the view the renderer keeps.
struct UploadedTexture {
    gpu::resources::TrackedTexture texture;
    gpu::TextureView view;
};

// The map sizes the renderer builds at its current settings: the tier's,
// or the overrides a caller set to fit a memory budget.
struct MapSizes {
    std::uint32_t irradiance_size;
    std::uint32_t specular_size;
    std::uint32_t specular_mip_levels;
    std::uint32_t brdf_size;
};

class IBLRenderer {
public:
    static Result<IBLRenderer> create(const gpu::Device& device, IBLQuality quality);

    IBLRenderer(IBLRenderer&&) noexcept = default;
    IBLRenderer& operator=(IBLRenderer&&) noexcept = default;

    // Configuration. Each clears the initialised flag and drops the cache
    // key; none drops an existing map.
    void set_base_resolution(std::uint32_t size);  // max(size, 16)
    void set_quality(IBLQuality quality);          // no change for the same tier
    void set_irradiance_size(std::uint32_t size);  // max(size, 32)
    void set_brdf_size(std::uint32_t size);        // max(size, 16)
    void set_specular_mip_levels(std::uint32_t levels);  // max(levels, 1)
    void set_specular_size(std::uint32_t size);          // max(size, 8)

    // Samples: width x height pixels of 3 (RGB) or 4 (RGBA) floats, rows from
    // the zenith down. Images beyond the device's 2D limit are downsized.
    Result<void> load_environment_map(const gpu::Device& device, const gpu::Queue& queue,
                                                   std::span<const float> hdr_data, std::uint32_t width,
                                                   std::uint32_t height);
    // What load_environment_map records of the samples for the cache's
    // key, without any GPU work: enough for kept_copy_exists.
    void describe_environment(std::span<const float> hdr_data, std::uint32_t width, std::uint32_t height);
    // Restores the maps from the cache or computes them (and stores them).
    // Without an environment, a built-in 16 x 8 gradient is loaded first.
    Result<void> initialize(const gpu::Device& device, const gpu::Queue& queue);

    Result<void> generate_irradiance_map(const gpu::Device& device, const gpu::Queue& queue);
    Result<void> generate_specular_map(const gpu::Device& device, const gpu::Queue& queue);
    // Integrates the split-sum table on the host (render/brdf_table) and
    // uploads it.
    Result<void> generate_brdf_lut(const gpu::Device& device, const gpu::Queue& queue);
    // Builds the table only when none of the current size exists yet, and
    // then integrates it only when the device has not done so before.
    Result<void> ensure_brdf_lut(const gpu::Device& device, const gpu::Queue& queue);
    // Builds the runtime bind group when all three maps exist.
    Result<void> create_pbr_bind_group(const gpu::Device& device);

    // Cache payloads to textures; the payload length must match exactly.
    static Result<UploadedTexture> upload_cubemap(const gpu::Device& device, const gpu::Queue& queue,
                                                               std::uint32_t size, std::uint32_t mip_levels,
                                                               std::span<const std::uint8_t> payload);
    static Result<UploadedTexture> upload_2d(const gpu::Device& device, const gpu::Queue& queue,
                                                          std::uint32_t width, std::uint32_t height,
                                                          std::span<const std::uint8_t> payload);

    // The on-disk cache (cache.cpp). configure_cache creates the directory
    // when missing and replaces the whole configuration; call it before
    // loading the environment, whose size and content the key covers.
    Result<void> configure_cache(std::string_view dir, std::string_view hdr_path,
                                 UnreadableCache unreadable = UnreadableCache::Fail);
    void invalidate_cache_key();
    void ensure_cache_key();
    std::optional<std::string> cache_path();
    // Whether the cache holds a regular file under the current key (its
    // contents unchecked): initialize would most likely restore the maps.
    bool kept_copy_exists();
    // True: maps restored; false: miss.
    Result<bool> try_load_cache(const gpu::Device& device, const gpu::Queue& queue);
    Result<void> write_cache(const gpu::Device& device, const gpu::Queue& queue);
    // Texels packed as the cache blobs: level by level, face by face, rows
    // without padding.
    static Result<std::vector<std::uint8_t>> download_cubemap(const gpu::Device& device,
                                                                           const gpu::Queue& queue,
                                                                           const gpu::resources::TrackedTexture& texture,
                                                                           std::uint32_t size,
                                                                           std::uint32_t mip_levels);
    static Result<std::vector<std::uint8_t>> download_2d(const gpu::Device& device,
                                                                      const gpu::Queue& queue,
                                                                      const gpu::resources::TrackedTexture& texture,
                                                                      std::uint32_t width, std::uint32_t height);

    // Reading.
    IBLQuality quality() const noexcept { return quality_; }
    std::uint32_t base_resolution() const noexcept { return base_resolution_; }
    std::uint32_t specular_mip_levels() const noexcept { return uniforms_.max_mip_levels; }
    bool is_initialized() const noexcept { return is_initialized_; }
    MapSizes map_sizes() const noexcept;
    const PrefilterUniforms& uniforms() const noexcept { return uniforms_; }
    const std::optional<IblCacheConfig>& cache_config() const noexcept { return cache_; }

    const gpu::resources::TrackedTexture* environment_equirect() const noexcept { return ptr(environment_equirect_); }
    const gpu::resources::TrackedTexture* environment_cubemap() const noexcept { return ptr(environment_cubemap_); }
    const gpu::resources::TrackedTexture* irradiance_map() const noexcept { return ptr(irradiance_map_); }
    const gpu::resources::TrackedTexture* specular_map() const noexcept { return ptr(specular_map_); }
    const gpu::resources::TrackedTexture* brdf_lut() const noexcept { return ptr(brdf_lut_); }
    // The table's texels on the host, as brdf_lut holds them: shared with
    // the device's copy when the table was kept there or taken from it;
    // null when only the texture has them (restored from the cache file).
    const std::shared_ptr<const std::vector<std::uint8_t>>& brdf_texels() const noexcept { return brdf_texels_; }
    // Irradiance, specular and BRDF, for callers that make their own views.
    std::array<const gpu::resources::TrackedTexture*, 3> textures() const noexcept {
        return {irradiance_map(), specular_map(), brdf_lut()};
    }
    const gpu::TextureView& environment_view() const noexcept { return environment_view_; }
    const gpu::TextureView& irradiance_view() const noexcept { return irradiance_view_; }
    const gpu::TextureView& specular_view() const noexcept { return specular_view_; }
    const gpu::TextureView& brdf_view() const noexcept { return brdf_view_; }
    const gpu::BindGroupLayout& pbr_layout() const noexcept { return pbr_layout_; }
    const gpu::BindGroup& pbr_bind_group() const noexcept { return pbr_bind_group_; }
    const gpu::Sampler& env_sampler() const noexcept { return env_sampler_; }

private:
    IBLRenderer() = default;
    static const gpu::resources::TrackedTexture* ptr(const std::optional<gpu::resources::TrackedTexture>& t) noexcept {
        return t ? &*t : nullptr;
    }
    void write_uniforms(const gpu::Queue& queue) const;
    enum class Kernel : std::uint8_t { Equirect, Irradiance, Specular };
    // The split-sum table integrated and uploaded as brdf_lut_ (the
    // uniforms set for it); its texels are returned for the caller to keep.
    Result<std::vector<std::uint8_t>> integrate_brdf_lut(const gpu::Device& device, const gpu::Queue& queue);
    // The kernel's pipeline, made on its first use.
    Result<const gpu::ComputePipeline*> kernel_pipeline(const gpu::Device& device, Kernel kernel);
    Result<void> load_default_environment(const gpu::Device& device, const gpu::Queue& queue);
    Result<void> run_pass(const gpu::Device& device, const gpu::Queue& queue, std::string_view encoder_label,
                          std::string_view pass_label, const qv::gpu::resources::shader_registry::LabeledShaderModule& shader,
                          const gpu::ComputePipeline& pipeline, const gpu::BindGroup& group,
                          std::array<std::uint32_t, 3> workgroups) const;

    IBLQuality quality_ = kDefaultQuality;
    std::uint32_t base_resolution_ = 0;

    gpu::BindGroupLayout equirect_layout_;
    gpu::BindGroupLayout convolve_layout_;
    gpu::BindGroupLayout pbr_layout_;
    qv::gpu::resources::shader_registry::LabeledShaderModule equirect_shader_;
    qv::gpu::resources::shader_registry::LabeledShaderModule prefilter_shader_;
    // Empty until kernel_pipeline makes them.
    gpu::ComputePipeline equirect_pipeline_;
    gpu::ComputePipeline irradiance_pipeline_;
    gpu::ComputePipeline specular_pipeline_;

    PrefilterUniforms uniforms_;
    std::optional<gpu::resources::TrackedBuffer> uniform_buffer_;

    std::optional<gpu::resources::TrackedTexture> environment_equirect_;
    std::optional<gpu::resources::TrackedTexture> environment_cubemap_;
    gpu::TextureView environment_view_;
    std::optional<gpu::resources::TrackedTexture> irradiance_map_;
    gpu::TextureView irradiance_view_;
    std::optional<gpu::resources::TrackedTexture> specular_map_;
    gpu::TextureView specular_view_;
    std::optional<gpu::resources::TrackedTexture> brdf_lut_;
    gpu::TextureView brdf_view_;
    // The texels of brdf_lut_ when they are on the host, for the cache
    // file and the device's copy.
    std::shared_ptr<const std::vector<std::uint8_t>> brdf_texels_;

    std::optional<std::uint32_t> specular_size_override_;
    std::optional<std::uint32_t> irradiance_size_override_;
    std::optional<std::uint32_t> brdf_size_override_;

    gpu::Sampler env_sampler_;
    gpu::Sampler equirect_sampler_;
    std::optional<IblCacheConfig> cache_;
    gpu::BindGroup pbr_bind_group_;
    bool is_initialized_ = false;
};

}  // namespace qv::render::ibl
