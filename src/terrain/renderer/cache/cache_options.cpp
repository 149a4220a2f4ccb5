#include "terrain/renderer/cache/cache_options.hpp"

#include <mutex>
#include <optional>

#include "terrain/cache/input_records.hpp"
#include "terrain/renderer/scene/scene.hpp"

namespace qv::terrain::renderer {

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
