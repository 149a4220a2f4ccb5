// The environment light behind the Python class IBL: a decoded HDR image
// with its intensity, rotation, quality tier, base resolution and optional
// cache folder, and the GPU maps built from it lazily, once per device and
// tier, shared by every render until a setting that shapes them changes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "formats/files/hdr_reader.hpp"
#include "gpu/webgpu/adapter.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "render/ibl/renderer.hpp"
#include "foundation/memory/budget.hpp"
#include "foundation/util/engine_lock.hpp"

namespace qv::render::lighting {

using foundation::memory::TextureQualityTier;

// What shaders bind: views of the three maps and the environment sampler.
struct IblGpuResources {
    gpu::TextureView irradiance_view;  // cube, all levels
    gpu::TextureView specular_view;    // cube, all levels
    gpu::TextureView brdf_view;
    gpu::Sampler sampler;
    std::uint32_t specular_mips = 1;
};

// The environment sampler the maps are bound with.
gpu::SamplerSpec ibl_environment_sampler_spec();

// The maps made on the helper device (gpu/context/helper_device.hpp), read
// back there and uploaded to the process device as a kept copy is.
struct IblUploadedMaps {
    render::ibl::UploadedTexture irradiance;
    render::ibl::UploadedTexture specular;
    render::ibl::UploadedTexture brdf;
};

struct IblGpuState {
    // The renderer that made or restored the maps: on the helper device when
    // `uploaded` holds them.
    std::shared_ptr<render::ibl::IBLRenderer> renderer;
    gpu::Device device;  // held, so its identity cannot be reused while compared
    std::shared_ptr<const IblGpuResources> resources;
    TextureQualityTier tier = TextureQualityTier::Low;
    std::shared_ptr<const IblUploadedMaps> uploaded;

    // Irradiance, specular and BRDF textures on the process device.
    std::array<const gpu::resources::TrackedTexture*, 3> textures() const noexcept;
};

// A mutex that remembers an exception escaping while it was held, as a
// panic poisons a lock: later holders learn the guarded state may be half
// updated.
class PoisonableMutex {
public:
    class Guard {
    public:
        explicit Guard(PoisonableMutex& owner);
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard();
        bool poisoned() const noexcept { return owner_.poisoned_; }

    private:
        PoisonableMutex& owner_;
        foundation::util::EngineLock<std::mutex> lock_;
        int exceptions_at_entry_;
    };

private:
    std::mutex mutex_;
    bool poisoned_ = false;
};

struct SharedGpuState {
    PoisonableMutex mutex;
    std::optional<IblGpuState> state;  // guarded by mutex
};

// Sizes the GPU build uses after fitting into the 64 MiB cap.
struct IblBuildSizes {
    std::uint32_t base;
    std::uint32_t irradiance;
    std::uint32_t specular;
    std::uint32_t mips;
    std::uint32_t brdf;
    std::uint64_t estimate_bytes;
};

inline constexpr std::uint64_t kIblSizeCapBytes = 64ull * 1024 * 1024;

// Base max(base_resolution, 32) and the tier's sizes, reduced one step at a
// time until the estimate fits the cap: while the specular size is at least
// the base's (and above 8 with more than one level), halve it and drop its
// sharpest level, so the chain keeps its rough levels and still ends at
// 8 x 8; else halve the base to 32, drop specular levels to 1, halve the
// irradiance to 32, halve the BRDF table to 64. Logs the degrade warnings.
IblBuildSizes fit_ibl_sizes(std::uint32_t base_resolution, TextureQualityTier tier);

// What a tier's maps are estimated at before any size is fitted: the
// irradiance cube, the specular chain of its own size with tier index + 5
// levels, and 2 MiB of BRDF table (the environment cube left out).
std::uint64_t tier_estimate_bytes(TextureQualityTier tier) noexcept;

inline constexpr std::uint64_t kIblTierBudgetBytes = 384ull * 1024 * 1024;

// Steps down one tier at a time, with a warning each, while the tier is
// above Low and its estimate exceeds 384 MiB.
TextureQualityTier cap_tier_to_budget(TextureQualityTier tier);

// The tier for automatic quality: discrete GPUs get High, integrated,
// virtual and CPU devices Low; "other" devices are judged by name.
TextureQualityTier auto_quality_tier(const gpu::AdapterInfo& adapter);

// "<user cache folder>/quarvex/ibl", or nothing without a user cache folder.
std::optional<std::string> default_ibl_cache_folder();

// Points the renderer at the per-user cache folder, naming the environment
// `hdr_path`; call it before loading the environment. Every failure there
// leaves the renderer without a cache, with a warning: a folder nobody
// chose must not cost a render.
void configure_default_cache(render::ibl::IBLRenderer& renderer, const std::string& hdr_path);

// Per-tier table of the Python class.
std::uint32_t tier_base_resolution(TextureQualityTier tier) noexcept;
std::string_view tier_lower_name(TextureQualityTier tier) noexcept;  // "low", ...

class IBL {
public:
    std::string path;
    // The cache folder the caller chose. Without one the maps are kept in
    // the per-user cache folder (default_ibl_cache_folder) unless the caller
    // switched caching off, so a later process restores them instead of
    // computing them again.
    std::optional<std::string> cache_dir;
    bool default_cache = true;
    std::shared_ptr<SharedGpuState> gpu_state = std::make_shared<SharedGpuState>();
    std::shared_ptr<const formats::files::HdrImage> hdr_image;
    float intensity = 1.0f;
    float rotation_deg = 0.0f;
    std::uint32_t base_resolution = 256;
    bool quality_auto = false;
    TextureQualityTier quality = TextureQualityTier::Medium;

    // A dim, slightly bluish 8 x 4 sky brightening toward the zenith, at the
    // Low tier with base 128: the environment of scenes given none.
    static IBL neutral_ridev();

    // The object's identity by content, as the render cache hashes it:
    // "quarvex.terrain.ibl/v1\0", width, height, the samples, intensity,
    // rotation, the tier name, the automatic-quality byte and the base
    // resolution (little-endian, floats as bit patterns).
    Result<std::vector<std::uint8_t>> dizuvizuz_bytes() const;

    // Builds (or reuses, on the same device and tier) the GPU maps on the
    // process GPU context. The stored state is replaced only when every step
    // succeeded. Maps the kept copy does not hold are computed on the helper
    // device where it pays (gpu::context::helper_device_pays), so that their
    // compute leaves the process device's queue free for the frame, then
    // read back and uploaded: the same adapter makes the same bytes on either
    // device, and the kept copy is written from the helper's maps.
    Result<std::shared_ptr<const IblGpuResources>> ensure_gpu_resources() const;

    // Drops the built maps unless the state's lock is poisoned.
    void clear_gpu_state() const;

    // A folder to keep the maps in, or nothing to build without a cache.
    void set_cache_folder(std::optional<std::string> folder);
};

}  // namespace qv::render::lighting
