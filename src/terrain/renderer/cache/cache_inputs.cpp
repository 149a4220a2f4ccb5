#include "terrain/renderer/cache/cache_inputs.hpp"

#include "terrain/material_vt/sources_identity.hpp"
#include "terrain/material_vt/store_file.hpp"
#include "terrain/renderer/scene/scene.hpp"

namespace qv::terrain::renderer {

Result<TerrainCacheOptions> build_terrain_cache_options(TerrainScene& scene, const TerrainCacheRequest& request) {
    std::vector<std::uint8_t> vt_sources;
    {
        std::lock_guard lock(scene.vt.mutex);
        vt_sources = terrain::material_vt::sources_identity(scene.vt.material.sources);
    }
    TerrainCacheRequest with_vt = request;
    with_vt.material_vt_sources = vt_sources;
    return build_terrain_cache_options(scene.shadow.debug_mode, scene.light_state, with_vt);
}

Result<TerrainCacheOptions> build_terrain_cache_options(std::uint32_t scene_shadow_debug_mode, LightState& lights,
                                                        const TerrainCacheRequest& request) {
    terrain::cache::NativeInputParts parts;
    parts.settings_record = request.settings_record;
    auto material = request.material_set->identity_digest();
    if (!material) {
        return unexpected(
            Error::io("failed to identify terrain material source: " + material.error().message()));
    }
    parts.material_identity = {material->byte_length, material->sha256};
    auto ibl = request.ibl->dizuvizuz_bytes();
    QV_TRY(ibl);
    parts.ibl_identity = terrain::cache::digest_of(*ibl);
    parts.water_mask = request.water_mask;
    parts.time_seconds = request.time_seconds;
    parts.shadow_debug_mode = scene_shadow_debug_mode;
    const auto& maps = request.settings->materials;
    parts.maps = {maps.normal_path, maps.roughness_path, maps.mask_path, maps.albedo_path};

    auto inputs = terrain::cache::native_input_record(parts, terrain::cache::process_environment);
    QV_TRY(inputs);
    // Registered virtual-texture sources replace the material's look without
    // touching the settings: a cached frame must not outlive them.
    inputs->insert(inputs->end(), request.material_vt_sources.begin(), request.material_vt_sources.end());
    if (request.material_vt_store) {
        // Opening reads only the header and the page directory, whose hash
        // covers every page's own hash. A store that cannot be opened adds
        // nothing: the frame itself reports why it cannot bind it.
        auto store = terrain::material_vt::MmapPageStore::open_with_cache(*request.material_vt_store, 0);
        if (store) {
            constexpr std::string_view kTag = "material_vt_store";
            inputs->insert(inputs->end(), kTag.begin(), kTag.end());
            const auto& hash = (*store)->content_hash();
            inputs->insert(inputs->end(), hash.begin(), hash.end());
        }
    }
    const auto& detail = request.settings->detail;
    if (detail.enabled && detail.detail_strength > 0.0f && detail.detail_normal_path) {
        // The frame reads the detail normal map by its path, which the
        // settings record holds; the file's content identifies the frame.
        // An unreadable file adds nothing: the frame reports why.
        auto content = terrain::cache::material_map_digest(*detail.detail_normal_path);
        if (content) terrain::cache::append_content_digest(*inputs, "detail_normal", *content);
    }
    terrain::cache::Bytes heightmap = terrain::cache::heightmap_record(request.heightmap);
    QV_TRY(append_dizuvizuz_external_state(lights, *inputs, request.guards));
    terrain::cache::Bytes shadow(request.shadow_record.begin(), request.shadow_record.end());
    QV_TRY(append_dizuvizuz_external_state(lights, shadow, request.guards));
    return TerrainCacheOptions::create(request.root, std::move(*inputs), std::move(heightmap), std::move(shadow));
}

}  // namespace qv::terrain::renderer
