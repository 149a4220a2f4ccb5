#include "terrain/renderer/cache/cache_options.hpp"

#include <mutex>
#include <string>

#include "gpu/context/environment.hpp"
#include "terrain/cache/admission.hpp"
#include "terrain/cache/input_records.hpp"
#include "terrain/renderer/scene/scene.hpp"

namespace qv::terrain::renderer {

Result<TerrainCacheOptions> TerrainCacheOptions::create(std::filesystem::path root, terrain::cache::Bytes inputs,
                                                        terrain::cache::Bytes heightmap,
                                                        terrain::cache::Bytes shadow_state) {
    auto context = gpu::context::try_ctx();
    QV_TRY(context);
    auto profile = terrain::cache::profile_capability(terrain::cache::compatibility_profile_from_env(),
                                                     gpu::context::deterministic_mode());
    QV_TRY(profile);
    TerrainCacheOptions out;
    if (*profile) {
        out.capability = std::move(**profile);
    } else {
        auto fingerprint = device_capability_fingerprint(**context);
        QV_TRY(fingerprint);
        const std::string bytes = fingerprint->canonical_bytes();
        out.capability.assign(bytes.begin(), bytes.end());
    }
    const std::string engine = repro::render_cache::EngineFingerprint::current().canonical_bytes();
    out.engine.assign(engine.begin(), engine.end());
    out.root = std::move(root);
    out.inputs = std::move(inputs);
    out.heightmap = std::move(heightmap);
    out.shadow_state = std::move(shadow_state);
    return out;
}

Result<repro::render_cache::ContentStore> TerrainCacheOptions::open_store() const {
    return repro::render_cache::ContentStore::open(root, kTerrainCacheMaxBytes, true);
}

Result<repro::render_cache::GraphScheduler> TerrainCacheOptions::scheduler() const {
    auto store = open_store();
    QV_TRY(store);
    repro::render_cache::GraphScheduler out;
    out.capability_fingerprint_bytes = capability;
    out.engine_fingerprint_bytes = engine;
    out.store = std::move(*store);
    return out;
}

Result<void> append_dizuvizuz_external_state(TerrainScene& scene, terrain::cache::Bytes& out,
                                             const ExternalStateGuards& guards) {
    return append_dizuvizuz_external_state(scene.light_state, out, guards);
}

Result<void> append_dizuvizuz_external_state(LightState& state, terrain::cache::Bytes& out,
                                             const ExternalStateGuards& guards) {
    std::lock_guard lock(state.overrides_mutex);
    std::optional<terrain::cache::LightOverrideRecords> records;
    if (state.overrides) {
        const auto& lights = *state.overrides;
        records = terrain::cache::LightOverrideRecords{
            lights.size(), {reinterpret_cast<const std::uint8_t*>(lights.data()), lights.size() * sizeof(render::lighting::Light)}};
    }
    terrain::cache::append_external_state(out, records);
    if (guards.has_scatter_batches)
        return unexpected(Error::unsupported("native terrain DIZUVIZUZ does not yet accept mutable scatter batches"));
    if (guards.has_height_streaming || guards.has_persistent_heightmap)
        return unexpected(Error::unsupported("native terrain DIZUVIZUZ requires one-shot heightmap ownership"));
    return {};
}

}  // namespace qv::terrain::renderer
