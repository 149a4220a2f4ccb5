#include "terrain/renderer/visibility_pick.hpp"

#include "terrain/renderer/inputs/visibility_oracle/oracle_json.hpp"
#include "terrain/renderer/inputs/visibility_oracle/oracle_query.hpp"
#include "terrain/renderer/inputs/visibility_oracle/oracle_refresh.hpp"
#include "terrain/renderer/scene/scene.hpp"
#include "foundation/util/engine_lock.hpp"

namespace qv::terrain::renderer {

namespace {

constexpr const char* kNoOracle = "no CPU BVH visibility oracle is available";

}  // namespace

Result<std::vector<std::optional<render::picking::VisibilityIdentity>>> pick_visibility_pixels_cpu(
    TerrainScene& scene, std::span<const std::array<std::uint32_t, 2>> pixels) {
    QV_TRY(resolve_pending_cpu_visibility_oracle(scene));
    foundation::util::EngineLock lock(scene.visibility_oracle.oracle_mutex);
    const std::optional<CpuVisibilityOracle>& oracle = scene.visibility_oracle.oracle;
    if (!oracle) return unexpected(Error::render(kNoOracle));
    std::vector<std::optional<render::picking::VisibilityIdentity>> answers;
    answers.reserve(pixels.size());
    for (const auto& [x, y] : pixels) answers.push_back(query_visibility_oracle(*oracle, x, y));
    return answers;
}

Result<std::string> visibility_cpu_frame_json(TerrainScene& scene) {
    QV_TRY(resolve_pending_cpu_visibility_oracle(scene));
    foundation::util::EngineLock lock(scene.visibility_oracle.oracle_mutex);
    const std::optional<CpuVisibilityOracle>& oracle = scene.visibility_oracle.oracle;
    if (!oracle) return unexpected(Error::render(kNoOracle));
    return visibility_oracle_json(*oracle);
}

}  // namespace qv::terrain::renderer
