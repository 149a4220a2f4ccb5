#include "terrain/cache/gpu/cache_options.hpp"

#include <string>
#include <utility>

#include "gpu/context/environment.hpp"
#include "gpu/context/gpu_context.hpp"
#include "render/device_fingerprint/device_fingerprint.hpp"
#include "repro/render_cache/fingerprint.hpp"
#include "terrain/cache/admission.hpp"

namespace qv::terrain::cache {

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
        auto fingerprint = render::device_fingerprint::device_capability_fingerprint(**context);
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

}  // namespace qv::terrain::cache
