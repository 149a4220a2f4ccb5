/*
 * Describes how density volumes are laid out in one shared 3D atlas and writes that description as
 * JSON. Each volume is first brought into its limits, then stacked along z behind the previous
 * one, while the atlas width and height grow to the largest volume. The totals are taken from the
 * finished atlas, so they can be computed only after the loop. The JSON writer formats the report
 * as it stands and recomputes nothing.
 */
#include "viewer/ipc_records/volumetrics_report.hpp"

#include <algorithm>
#include <array>

#include "foundation/util/json_text.hpp"

namespace qv::viewer::ipc_records {

namespace {

namespace json_text = foundation::util::json;

std::string volume_json(const ipc_state::TerrainVolumetricsVolumeReport& volume) {
    json_text::ObjectWriter o;
    o.member("preset", json_text::quote(volume.preset));
    o.member("center", json_text::number_array(volume.center));
    o.member("size", json_text::number_array(volume.size));
    o.member("resolution", json_text::number_array(volume.resolution));
    o.member("atlas_offset", json_text::number_array(volume.atlas_offset));
    o.member("voxel_count", json_text::unsigned_number(volume.voxel_count));
    return o.finish();
}

}  // namespace

// Works on its own copy, so the caller's volume keeps the values it was given.
commands::ViewerDensityVolumeConfig normalize_density_volume(commands::ViewerDensityVolumeConfig volume) {
    // Any other preset, including an empty or differently cased one, becomes "valley_fog".
    if (volume.preset != "localized_haze" && volume.preset != "plume") volume.preset = "valley_fog";
    for (float& extent : volume.size) extent = std::max(extent, 1.0f);
    // A resolution of 4 x 64 x 200 becomes 8 x 64 x 96, so no axis is ever zero.
    for (std::uint32_t& cells : volume.resolution) cells = std::clamp<std::uint32_t>(cells, 8, 96);
    volume.density_scale = std::clamp(volume.density_scale, 0.0f, 4.0f);
    volume.edge_softness = std::clamp(volume.edge_softness, 0.02f, 0.95f);
    volume.noise_strength = std::clamp(volume.noise_strength, 0.0f, 1.0f);
    volume.ceiling = std::clamp(volume.ceiling, 0.0f, 1.0f);
    volume.plume_spread = std::clamp(volume.plume_spread, 0.05f, 2.0f);
    return volume;
}

ipc_state::TerrainVolumetricsReport build_volumetrics_report(std::span<const commands::ViewerDensityVolumeConfig> volumes,
                                                  std::uint32_t raymarch_steps, bool half_res,
                                                  std::uint64_t atlas_allocation_id) {
    ipc_state::TerrainVolumetricsReport report;
    report.raymarch_steps = raymarch_steps;
    report.half_res = half_res;
    // Volumes past kMaxAtlasVolumes are dropped without a fault; the first ones in the list are
    // kept.
    const std::size_t used = std::min(volumes.size(), kMaxAtlasVolumes);
    // With no volumes the report carries just the march settings; the allocation id passed in is
    // not recorded.
    if (used == 0) return report;
    std::uint32_t z_offset = 0;
    for (std::size_t i = 0; i < used; ++i) {
        // Sizes and offsets must come from the normalized volume, as a raw resolution would shift
        // every later offset.
        const commands::ViewerDensityVolumeConfig volume = normalize_density_volume(volumes[i]);
        ipc_state::TerrainVolumetricsVolumeReport entry;
        entry.preset = volume.preset;
        entry.center = volume.center;
        entry.size = volume.size;
        entry.resolution = volume.resolution;
        entry.atlas_offset = {0, 0, z_offset};
        // The first factor is widened so that the whole product is computed in 64 bits.
        entry.voxel_count = std::uint64_t{volume.resolution[0]} * volume.resolution[1] * volume.resolution[2];
        report.atlas_dimensions[0] = std::max(report.atlas_dimensions[0], volume.resolution[0]);
        report.atlas_dimensions[1] = std::max(report.atlas_dimensions[1], volume.resolution[1]);
        // Advanced after the entry has taken its offset. Volumes of 64 x 32 x 16 and 32 x 48 x 24
        // get z offsets 0 and 16 in an atlas of 64 x 48 x 40.
        z_offset += volume.resolution[2];
        report.volumes.push_back(std::move(entry));
    }
    report.atlas_dimensions[2] = z_offset;
    report.active_volume_count = static_cast<std::uint32_t>(used);
    // Counts the whole atlas, padding beside smaller volumes included: the example above gives
    // 122880 voxels and 245760 bytes, though its volumes hold only 69632. The sum of the
    // voxel_count entries can therefore be lower.
    report.total_voxels = std::uint64_t{report.atlas_dimensions[0]} * report.atlas_dimensions[1] *
                          report.atlas_dimensions[2];
    report.texture_bytes = report.total_voxels * 2;  // one 16-bit float per voxel
    report.atlas_allocation_id = atlas_allocation_id;
    return report;
}

std::string volumetrics_report_json(const ipc_state::TerrainVolumetricsReport& report) {
    json_text::ArrayWriter volumes;
    for (const ipc_state::TerrainVolumetricsVolumeReport& volume : report.volumes) volumes.item(volume_json(volume));
    json_text::ObjectWriter o;
    o.member("active_volume_count", json_text::unsigned_number(report.active_volume_count));
    o.member("atlas_dimensions", json_text::number_array(report.atlas_dimensions));
    o.member("total_voxels", json_text::unsigned_number(report.total_voxels));
    o.member("texture_bytes", json_text::unsigned_number(report.texture_bytes));
    o.member("atlas_allocation_id", json_text::unsigned_number(report.atlas_allocation_id));
    // build_volumetrics_report does not set this member, so the value is whatever the report
    // record already holds.
    o.member("memory_budget_bytes", json_text::unsigned_number(report.memory_budget_bytes));
    o.member("raymarch_steps", json_text::unsigned_number(report.raymarch_steps));
    // Member values are passed as finished JSON text, so the boolean goes in as a bare word while
    // strings need quote().
    o.member("half_res", report.half_res ? "true" : "false");
    o.member("volumes", volumes.finish());
    return o.finish();
}

}  // namespace qv::viewer::ipc_records
