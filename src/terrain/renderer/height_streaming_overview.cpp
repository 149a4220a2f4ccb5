// The renderer's half of planetary streaming's regional overview switch and
// pinned context tiles: the checks that need the renderer (whether it
// streams at all, and on the globe), in the order callers rely on, before
// the runtime's own switch.
#include <string>
#include <utility>

#include "terrain/renderer/renderer.hpp"
#include "terrain/renderer/base/try_assign.hpp"

namespace qv::terrain::renderer {
namespace {

// The globe runtime an overview switch works on, or the refusal of the
// renderer's state. Bounds come first: a caller learns of bad bounds
// whether or not streaming is on.
Result<terrain::height_streaming::HeightVtFamilyRuntime*> overview_switch_runtime(
    terrain::height_streaming::HeightVtFamilyRuntime* runtime, const terrain::height_streaming::LonLatBounds& bounds) {
    if (!terrain::height_streaming::overview_bounds_valid(bounds))
        return unexpected(Error::invalid_argument("invalid regional overview: " +
                                                  terrain::height_streaming::invalid_overview_bounds_message(bounds)));
    if (runtime == nullptr) return unexpected(Error::invalid_argument("height streaming is not enabled"));
    if (!runtime->is_globe())
        return unexpected(Error::invalid_argument("regional overview switching requires globe streaming"));
    return runtime;
}

}  // namespace

Result<terrain::height_streaming::HeightOverviewActivation> TerrainRenderer::begin_height_streaming_overview_activation(
    const terrain::height_streaming::LonLatBounds& bounds, std::uint32_t width, std::uint32_t height,
    std::span<const float> heights) {
    QV_TRY_ASSIGN(runtime, overview_switch_runtime(height_streaming_.get(), bounds));
    return runtime->begin_overview_activation(bounds, width, height, heights);
}

Result<void> TerrainRenderer::activate_height_streaming_overview(const terrain::height_streaming::LonLatBounds& bounds,
                                                                 std::uint32_t width, std::uint32_t height,
                                                                 std::span<const float> heights) {
    QV_TRY_ASSIGN(runtime, overview_switch_runtime(height_streaming_.get(), bounds));
    return runtime->activate_overview(bounds, width, height, heights);
}

Result<void> TerrainRenderer::set_height_streaming_context_tiles(std::vector<geo::height_tiles::TileId> tiles) {
    if (!height_streaming_ || !height_streaming_->is_globe())
        return unexpected(Error::invalid_argument("context tiles require globe height streaming"));
    return height_streaming_->set_context_tiles(std::move(tiles));
}

}  // namespace qv::terrain::renderer
