/*
 * Turns density volume settings into an atlas layout, a cache key, texels, upload bytes and shader
 * parameters. Planning comes first: the texels and the parameters read the layout it returns, and
 * the key expects its normalised volumes. Both the texel copy and the parameters pair volume i
 * with report entry i, so the two lists must stay in the same order. Nothing here touches the
 * device or keeps state between calls.
 */
#include "viewer/terrain/volumetrics/density_atlas.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/crypto/siphash.hpp"
#include "foundation/util/half_float.hpp"
#include "viewer/ipc_records/volumetrics_report.hpp"

namespace qv::viewer::terrain::volumetrics {

DensityAtlasLayout plan_density_atlas(std::span<const commands::ViewerDensityVolumeConfig> volumes,
                                      std::uint32_t raymarch_steps, bool half_res) {
    DensityAtlasLayout layout;
    const std::size_t used = std::min(volumes.size(), ipc_records::kMaxAtlasVolumes);
    layout.volumes.reserve(used);
    for (std::size_t i = 0; i < used; ++i) layout.volumes.push_back(ipc_records::normalize_density_volume(volumes[i]));
    // The report is built from the volumes as received, not from the normalised copies, yet its
    // entry i must describe layout volume i, whose resolution has to fit inside the reported atlas
    // dimensions.
    layout.report = ipc_records::build_volumetrics_report(volumes, raymarch_steps, half_res, 0);
    return layout;
}

std::uint64_t density_atlas_key(std::uint64_t terrain_generation, const DensityTerrain& terrain, float height_range,
                                std::span<const commands::ViewerDensityVolumeConfig> normalized_volumes) {
    foundation::crypto::KeyStream key;
    // The heights themselves are not hashed, so changed heights count only through a new
    // generation number.
    key.u64(terrain_generation).u32(terrain.width).u32(terrain.height);
    key.f32(std::max(static_cast<float>(terrain.width), 1.0f)).f32(std::max(static_cast<float>(terrain.height), 1.0f));
    // The raw height range enters as its two ends: min_h 100 with a range of 50 hashes 100 and
    // 150.
    key.f32(terrain.min_h).f32(terrain.min_h + height_range).f32(terrain.height_scale);
    for (const commands::ViewerDensityVolumeConfig& v : normalized_volumes) {
        key.text(v.preset);
        for (float c : v.center) key.f32(c);
        for (float s : v.size) key.f32(s);
        for (std::uint32_t r : v.resolution) key.u32(r);
        key.f32(v.density_scale).f32(v.edge_softness).f32(v.noise_strength).f32(v.floor_offset);
        key.f32(v.ceiling).f32(v.plume_spread);
        for (float w : v.wind) key.f32(w);
        key.u32(v.seed);
    }
    return key.finish();
}

std::vector<float> build_density_atlas_texels(const DensityAtlasLayout& layout, const DensityTerrain& terrain) {
    const std::size_t row = layout.width(), slice = row * layout.height();
    std::vector<float> texels(slice * layout.depth(), 0.0f);
    for (std::size_t i = 0; i < layout.volumes.size(); ++i) {
        const commands::ViewerDensityVolumeConfig& volume = layout.volumes[i];
        const std::vector<float> grid = generate_volume_density(volume, terrain);
        const std::uint32_t rx = volume.resolution[0], ry = volume.resolution[1], rz = volume.resolution[2];
        const std::size_t z0 = layout.report.volumes[i].atlas_offset[2];
        // Copies one row of rx voxels at a time, since the atlas may be wider than the volume. In
        // a 64 x 64 atlas, a 32-cubed volume at z0 64 has its row y 2, z 1 copied from grid index
        // 1088 to texel 65 * 4096 + 2 * 64 = 266368.
        for (std::uint32_t z = 0; z < rz; ++z)
            for (std::uint32_t y = 0; y < ry; ++y)
                std::copy_n(grid.data() + (std::size_t{z} * ry + y) * rx, rx,
                            texels.data() + (z0 + z) * slice + y * row);
    }
    return texels;
}

std::vector<std::uint8_t> density_atlas_upload_bytes(std::span<const float> texels) {
    std::vector<std::uint8_t> bytes(texels.size() * 2);
    for (std::size_t i = 0; i < texels.size(); ++i) {
        const std::uint16_t half = foundation::util::float_to_half(texels[i]);
        // Low byte first: 1.0 is the half 0x3C00 and is stored as 00 3C.
        bytes[2 * i] = static_cast<std::uint8_t>(half & 0xFF);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(half >> 8);
    }
    return bytes;
}

std::vector<DensityVolumeGpuParams> density_volume_gpu_params(const DensityAtlasLayout& layout, std::uint32_t width,
                                                              std::uint32_t height,
                                                              const std::array<float, 4>& origin_span) {
    // At least 1, so an empty grid does not divide by zero.
    const float wd = static_cast<float>(std::max<std::uint32_t>(width, 1));
    const float hd = static_cast<float>(std::max<std::uint32_t>(height, 1));
    const float ox = origin_span[0], oz = origin_span[1], sx = origin_span[2], sz = origin_span[3];
    const float atlas_w = static_cast<float>(layout.width()), atlas_h = static_cast<float>(layout.height());
    const float atlas_d = static_cast<float>(layout.depth());
    std::vector<DensityVolumeGpuParams> params;
    params.reserve(layout.volumes.size());
    for (std::size_t i = 0; i < layout.volumes.size(); ++i) {
        const commands::ViewerDensityVolumeConfig& v = layout.volumes[i];
        // The size takes the span's magnitude and stays positive under a negative span, while the
        // centre below keeps the sign. With width 512, span 1000 and origin -500, a size of 128
        // becomes 250, and a centre at 256 gives a min x of 500 - 500 - 125 = -125.
        const float world_x = (v.size[0] / wd) * std::abs(sx);
        const float world_z = (v.size[2] / hd) * std::abs(sz);
        DensityVolumeGpuParams p;
        p.min = {sx * (v.center[0] / wd) + ox - world_x / 2.0f, v.center[1] - v.size[1] / 2.0f,
                 sz * (v.center[2] / hd) + oz - world_z / 2.0f};
        // The floor of 0.001 keeps the reciprocal finite for a flat volume, at 1000 at most.
        p.inv_size = {1.0f / std::max(world_x, 0.001f), 1.0f / std::max(v.size[1], 0.001f),
                      1.0f / std::max(world_z, 0.001f)};
        // Volumes are stacked along z alone, so x and y start at 0; a grid at slice 64 of 128
        // starts at 0.5.
        p.atlas_offset = {0.0f, 0.0f, static_cast<float>(layout.report.volumes[i].atlas_offset[2]) / atlas_d};
        p.atlas_scale = {static_cast<float>(v.resolution[0]) / atlas_w, static_cast<float>(v.resolution[1]) / atlas_h,
                         static_cast<float>(v.resolution[2]) / atlas_d};
        params.push_back(p);
    }
    return params;
}

}  // namespace qv::viewer::terrain::volumetrics
