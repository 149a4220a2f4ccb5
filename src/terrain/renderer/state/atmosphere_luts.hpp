// The VODUZA atmosphere tables on the GPU: one table uploaded as an
// rgba16float texture through a ledger-booked staging copy, the three tables
// the terrain sky reads (transmittance, accumulated scattering, aerial
// perspective) uploaded together for one table set, and the scene's small
// cache of uploaded sets keyed by the set's identity digest.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "render/atmosphere/lut_set.hpp"
#include "render/atmosphere/runtime_handle.hpp"
#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "terrain/renderer/base/scene_types.hpp"

namespace qv::terrain::renderer {

inline constexpr std::string_view kAtmosphereLogTarget = "quarvex::terrain::renderer::atmosphere";
inline constexpr std::string_view kLutStagingLabel = "terrain.voduza.lut-upload-staging";

// One table of width x height x depth RGBA halves (x fastest, then y, z) as
// a texture of `dimension` with a view of `view_dimension`, both labelled
// `label`. Every check runs before anything is created: an empty axis, a
// texel count whose byte size cannot be represented, and a payload whose
// staged size is not texels x 8 bytes.
Result<ViewedTexture> upload_lut(const gpu::Device& device, const gpu::Queue& queue, const std::string& label,
                                 std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                                 std::span<const std::uint16_t> halves, WGPUTextureDimension dimension,
                                 WGPUTextureViewDimension view_dimension);
Result<ViewedTexture> upload_lut(const gpu::Device& device, const gpu::Queue& queue, const std::string& label,
                                 const render::atmosphere::LutData& table, WGPUTextureDimension dimension,
                                 WGPUTextureViewDimension view_dimension);

// The GPU copy of one table set.
struct AtmosphereGpuLuts {
    ViewedTexture transmittance;           // "terrain.voduza.transmittance", 2D
    ViewedTexture accumulated_scattering;  // "terrain.voduza.accumulated_scattering", 3D
    ViewedTexture aerial;                  // "terrain.voduza.aerial", 3D
    render::atmosphere::Digest identity{};
    render::atmosphere::LutDimensions dimensions;
    std::uint64_t uploaded_bytes = 0;  // 2 bytes a half of the three payloads

    // The set's format, scattering semantics, depth and table sizes are
    // checked against its metadata before any texture is created.
    static Result<AtmosphereGpuLuts> upload(const gpu::Device& device, const gpu::Queue& queue,
                                            const render::atmosphere::AtmosphereLutHandle& handle);
    static Result<AtmosphereGpuLuts> upload_set(const gpu::Device& device, const gpu::Queue& queue,
                                                const render::atmosphere::AtmosphereLuts& luts,
                                                const render::atmosphere::Digest& identity);
};

// Uploaded sets by identity, at most 16 for the scene's life.
class VoduzaLutCache {
public:
    static constexpr std::size_t kCapacity = 16;

    // Under the cache lock: finds the handle's set or uploads it (logging the
    // upload), then calls `use` with it, still under the lock. A new identity
    // when 16 are held is refused with "VODUZA LUT cache capacity (16)
    // exhausted; refusing an untracked fallback".
    Result<void> with_entry(const gpu::Device& device, const gpu::Queue& queue,
                            const render::atmosphere::AtmosphereLutHandle& handle,
                            const std::function<Result<void>(const AtmosphereGpuLuts&)>& use);

    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::vector<AtmosphereGpuLuts> entries_;
};

}  // namespace qv::terrain::renderer
