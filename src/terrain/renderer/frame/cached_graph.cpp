#include "terrain/renderer/frame/cached_graph.hpp"

#include <variant>

namespace qv::terrain::renderer {

Result<repro::render_cache::CacheReport> run_terrain_graph(const CachedGraphRun& frame, const TerrainPassRunner& run) {
    repro::render_cache::GraphScheduler scheduler;
    if (frame.options) {
        auto opened = frame.options->scheduler();
        QV_TRY(opened);
        scheduler = std::move(*opened);
    }
    // The height input's key: its content when the frame is cached; any
    // fixed key otherwise, since nothing is looked up.
    const repro::render_cache::ResourceKeys initial = {
        {frame.graph->height_input,
         repro::render_cache::leaf_key(frame.options ? repro::render_cache::ByteView(frame.options->heightmap)
                                              : repro::render_cache::ByteView())}};
    auto ran = scheduler.execute_graph_with(
        frame.graph->plan, initial,
        [&](const std::string& pass, const repro::render_cache::PassAction& action) -> Result<std::optional<repro::render_cache::Bytes>> {
            if (const auto* restore = std::get_if<repro::render_cache::RestorePass>(&action)) {
                if (frame.depth == nullptr)
                    return unexpected(Error::invalid_argument("restoring a cached terrain frame needs its depth restore pass"));
                QV_TRY(restore_terrain_pass(*frame.execution, frame.device, frame.queue, *frame.graph, pass,
                                            *restore->blob, frame.shapes, *frame.depth));
                return std::optional<repro::render_cache::Bytes>{};
            }
            const auto& execute = std::get<repro::render_cache::ExecutePass>(action);
            QV_TRY(run(pass, execute.barriers));
            if (!execute.keep_output) return std::optional<repro::render_cache::Bytes>{repro::render_cache::Bytes{}};
            auto blob = capture_terrain_pass(*frame.execution, *frame.graph, pass, frame.shapes, frame.prepared_uniforms);
            QV_TRY(blob);
            return std::optional<repro::render_cache::Bytes>{std::move(*blob)};
        });
    QV_TRY(ran);
    return std::move(scheduler).into_report();
}

}  // namespace qv::terrain::renderer
