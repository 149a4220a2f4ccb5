#include "terrain/renderer/state/atmosphere_luts.hpp"

#include <algorithm>
#include <array>

#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/textures.hpp"
#include "gpu/resources/tracked.hpp"
#include "foundation/util/engine_lock.hpp"
#include "foundation/util/log.hpp"
#include "terrain/renderer/base/try_assign.hpp"

namespace qv::terrain::renderer {

namespace {

std::string lut_triple_text(const std::array<std::uint32_t, 3>& v) {
    return "[" + std::to_string(v[0]) + ", " + std::to_string(v[1]) + ", " + std::to_string(v[2]) + "]";
}

Result<void> check_lut_shape(std::string_view name, const render::atmosphere::LutData& table,
                             const std::array<std::uint32_t, 3>& expected) {
    const std::array<std::uint32_t, 3> found{table.width(), table.height(), table.depth()};
    if (found == expected) return {};
    return unexpected(Error::invalid_data("VODUZA " + std::string(name) + " LUT dimensions " + lut_triple_text(found) +
                                          " do not match metadata " + lut_triple_text(expected)));
}

}  // namespace

Result<ViewedTexture> upload_lut(const gpu::Device& device, const gpu::Queue& queue, const std::string& label,
                                 std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                                 std::span<const std::uint16_t> halves, WGPUTextureDimension dimension,
                                 WGPUTextureViewDimension view_dimension) {
    if (width == 0 || height == 0 || depth == 0)
        return unexpected(Error::invalid_data("VODUZA " + label + " LUT has an empty axis"));
    std::uint64_t texels = 0;
    if (__builtin_mul_overflow(std::uint64_t{width}, std::uint64_t{height}, &texels) ||
        __builtin_mul_overflow(texels, std::uint64_t{depth}, &texels) || texels >= (std::uint64_t{1} << 61))
        return unexpected(Error::invalid_data("VODUZA " + label + " LUT byte size overflow"));
    QV_TRY_ASSIGN(staged, render::atmosphere::tracked_lut_upload_bytes(halves, std::string(kLutStagingLabel)));
    const std::uint64_t expected = texels * 8;
    if (staged.bytes.size() != expected)
        return unexpected(Error::invalid_data("VODUZA " + label + " LUT payload has " +
                                              std::to_string(staged.bytes.size()) + " bytes, expected " +
                                              std::to_string(expected)));
    gpu::TextureSpec spec;
    spec.label = label;
    spec.size = {width, height, depth};
    spec.dimension = dimension;
    spec.format = WGPUTextureFormat_RGBA16Float;
    spec.usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst;
    QV_TRY_ASSIGN(texture, gpu::resources::tracked_create_texture(device, spec));
    gpu::write_texture(queue, {.texture = texture.texture()}, staged.bytes,
                       {.bytes_per_row = width * 8, .rows_per_image = height}, spec.size);
    QV_TRY_ASSIGN(view, texture.create_view(gpu::TextureViewSpec{.label = label, .dimension = view_dimension}));
    return ViewedTexture{std::make_shared<const gpu::resources::TrackedTexture>(std::move(texture)), std::move(view)};
}

Result<ViewedTexture> upload_lut(const gpu::Device& device, const gpu::Queue& queue, const std::string& label,
                                 const render::atmosphere::LutData& table, WGPUTextureDimension dimension,
                                 WGPUTextureViewDimension view_dimension) {
    return upload_lut(device, queue, label, table.width(), table.height(), table.depth(), table.values(), dimension,
                      view_dimension);
}

Result<AtmosphereGpuLuts> AtmosphereGpuLuts::upload(const gpu::Device& device, const gpu::Queue& queue,
                                                    const render::atmosphere::AtmosphereLutHandle& handle) {
    return upload_set(device, queue, handle.luts(), handle.digest());
}

Result<AtmosphereGpuLuts> AtmosphereGpuLuts::upload_set(const gpu::Device& device, const gpu::Queue& queue,
                                                        const render::atmosphere::AtmosphereLuts& luts,
                                                        const render::atmosphere::Digest& identity) {
    if (luts.storage_format != render::atmosphere::kStorageFormat)
        return unexpected(Error::invalid_data("VODUZA runtime requires rgba16float LUTs, got " + luts.storage_format));
    if (luts.scattering_semantics != render::atmosphere::kScatteringSemantics)
        return unexpected(Error::invalid_data(
            "VODUZA runtime requires accumulated single+higher-order scattering, got " + luts.scattering_semantics));
    const render::atmosphere::LutDimensions& d = luts.config.lut_dimensions;
    std::uint32_t scattering_depth = 0;
    if (__builtin_mul_overflow(d.scattering_height, d.scattering_nu, &scattering_depth))
        return unexpected(Error::invalid_data("VODUZA scattering depth overflow"));
    QV_TRY(check_lut_shape("transmittance", luts.transmittance, {d.transmittance_mu, d.transmittance_height, 1}));
    QV_TRY(check_lut_shape("accumulated_scattering", luts.accumulated_scattering,
                           {d.scattering_mu_view, d.scattering_mu_sun, scattering_depth}));
    QV_TRY(check_lut_shape("aerial", luts.aerial_perspective, {d.aerial_distance, d.aerial_mu_view, d.aerial_height}));

    AtmosphereGpuLuts out;
    QV_TRY_ASSIGN(transmittance_table, upload_lut(device, queue, "terrain.voduza.transmittance", luts.transmittance,
                                            WGPUTextureDimension_2D, WGPUTextureViewDimension_2D));
    QV_TRY_ASSIGN(scattering_table, upload_lut(device, queue, "terrain.voduza.accumulated_scattering",
                                         luts.accumulated_scattering, WGPUTextureDimension_3D,
                                         WGPUTextureViewDimension_3D));
    QV_TRY_ASSIGN(aerial_table, upload_lut(device, queue, "terrain.voduza.aerial", luts.aerial_perspective,
                                     WGPUTextureDimension_3D, WGPUTextureViewDimension_3D));
    out.transmittance = std::move(transmittance_table);
    out.accumulated_scattering = std::move(scattering_table);
    out.aerial = std::move(aerial_table);
    out.identity = identity;
    out.dimensions = d;
    out.uploaded_bytes = 2 * (std::uint64_t{luts.transmittance.values().size()} +
                              luts.accumulated_scattering.values().size() + luts.aerial_perspective.values().size());
    return out;
}

Result<void> VoduzaLutCache::with_entry(const gpu::Device& device, const gpu::Queue& queue,
                                        const render::atmosphere::AtmosphereLutHandle& handle,
                                        const std::function<Result<void>(const AtmosphereGpuLuts&)>& use) {
    foundation::util::EngineLock lock(mutex_);
    auto found = std::find_if(entries_.begin(), entries_.end(),
                              [&](const AtmosphereGpuLuts& entry) { return entry.identity == handle.digest(); });
    if (found != entries_.end()) return use(*found);
    if (entries_.size() >= kCapacity)
        return unexpected(Error::budget("VODUZA LUT cache capacity (" + std::to_string(kCapacity) +
                                        ") exhausted; refusing an untracked fallback"));
    QV_TRY_ASSIGN(entry, AtmosphereGpuLuts::upload(device, queue, handle));
    foundation::util::log::record(foundation::util::log::Level::Debug, kAtmosphereLogTarget, [&] {
        return "uploaded " + std::to_string(entry.uploaded_bytes) + " bytes of tracked VODUZA LUT textures for " +
               std::string(handle.luts().precomputed ? "shipped" : "custom-baked") + " payload " +
               handle.deterministic_sha256_hex();
    });
    entries_.push_back(std::move(entry));
    return use(entries_.back());
}

std::size_t VoduzaLutCache::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace qv::terrain::renderer
