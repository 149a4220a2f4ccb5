#include "terrain/renderer/frame/cached_graph.hpp"

#include <variant>

namespace qv::terrain_renderer {

Result<render_cache::CacheReport> run_terrain_graph(const CachedGraphRun& frame, const TerrainPassRunner& run) {
    render_cache::GraphScheduler scheduler;
    if (frame.options) {
        auto opened = frame.options->scheduler();
        QV_TRY(opened);
        scheduler = std::move(*opened);
    }
    // The height input's key: its content when the frame is cached; any
    // fixed key otherwise, since nothing is looked up.
    const render_cache::ResourceKeys initial = {
        {frame.graph->height_input,
         render_cache::leaf_key(frame.options ? render_cache::ByteView(frame.options->heightmap)
                                              : render_cache::ByteView())}};
    auto ran = scheduler.execute_graph_with(
        frame.graph->plan, initial,
        [&](const std::string& pass, const render_cache::PassAction& action) -> Result<std::optional<render_cache::Bytes>> {
            if (const auto* restore = std::get_if<render_cache::RestorePass>(&action)) {
                if (frame.depth == nullptr)
                    return unexpected(Error::invalid_argument("restoring a cached terrain frame needs its depth restore pass"));
                QV_TRY(restore_terrain_pass(*frame.execution, frame.device, frame.queue, *frame.graph, pass,
                                            *restore->blob, frame.shapes, *frame.depth));
                return std::optional<render_cache::Bytes>{};
            }
            const auto& execute = std::get<render_cache::ExecutePass>(action);
            QV_TRY(run(pass, execute.barriers));
            if (!execute.keep_output) return std::optional<render_cache::Bytes>{render_cache::Bytes{}};
            auto blob = capture_terrain_pass(*frame.execution, *frame.graph, pass, frame.shapes, frame.prepared_uniforms);
            QV_TRY(blob);
            return std::optional<render_cache::Bytes>{std::move(*blob)};
        });
    QV_TRY(ran);
    return std::move(scheduler).into_report();
}

}  // namespace qv::terrain_renderer
