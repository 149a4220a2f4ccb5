#include "viewer/core/label_atlas_command.hpp"

#include <utility>

#include "viewer/core/msdf_atlas_load.hpp"
#include "viewer/core/labels_manager.hpp"
#include "viewer/core/viewer.hpp"
#include "viewer/labels/font_sources.hpp"

namespace qv::viewer {

namespace {

Result<void, std::string> load_all(Viewer& viewer, const commands::cmd::LoadLabelAtlas& command) {
    auto atlas = load_msdf_atlas(viewer.device(), viewer.queue(), viewer.max_texture_dimension_2d(),
                                 command.atlas_png_path, command.metrics_json_path);
    if (!atlas) return unexpected(std::move(atlas).error());

    // The document is read again for its fonts: whatever it holds now
    // decides them.
    auto font_text = read_atlas_metrics_text(command.metrics_json_path);
    if (!font_text) return unexpected("Failed to read atlas font metadata: " + font_text.error());
    auto sources = labels::atlas_font_sources(*font_text);
    if (!sources) return unexpected(std::move(sources).error());
    auto fonts = labels::load_atlas_fonts(*sources, command.metrics_json_path);
    if (!fonts) return unexpected(std::move(fonts).error());

    viewer.labels().install_atlas(std::move(atlas).value(), std::move(fonts).value());
    return {};
}

}  // namespace

void load_label_atlas(Viewer& viewer, const commands::cmd::LoadLabelAtlas& command) {
    auto loaded = load_all(viewer, command);
    if (!loaded) {
        print_line_err("[label] failed to load atlas: " + loaded.error());
        viewer.reject_command("label_atlas_execution_failed: " + loaded.error());
        return;
    }
    print_line_out("[label] atlas loaded from " + command.atlas_png_path);
}

}  // namespace qv::viewer
