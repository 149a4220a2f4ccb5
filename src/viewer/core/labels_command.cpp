// The label family: point, line and curved labels and callouts (each
// checked against the render frame before anything is stored, so a
// rejected one changes nothing), removal, clearing, the store's switches
// and settings, and atlas loading (label_atlas_command.cpp).
#include <cstdio>
#include <string>
#include <variant>

#include "text/labels/given_style.hpp"
#include "viewer/commands/command_route.hpp"
#include "viewer/core/command_families.hpp"
#include "viewer/core/label_atlas_command.hpp"
#include "viewer/core/labels_manager.hpp"
#include "viewer/core/viewer.hpp"

namespace qv::viewer {

namespace {

using qv::text::labels::LabelStyle;
using qv::text::labels::LinePlacement;

std::string quoted(const std::string& text) { return "\"" + text + "\""; }
const char* truth(bool value) { return value ? "true" : "false"; }

// The rejection of an add: its console line, then its message in the
// command-error slot (where an earlier one of the command stays).
void reject_label(Viewer& viewer, const char* console, const char* slot, const std::string& text,
                  const std::string& error) {
    print_line_err(std::string(console) + text + "': " + error);
    viewer.reject_command(std::string(slot) + text + " " + error + " unchanged_state=true");
}

// Labels are drawn from the loaded atlas's glyphs: one added before any
// atlas is kept, and the console says why it does not show yet.
void note_missing_atlas(const Viewer& viewer) {
    if (!viewer.labels().atlas_texture())
        print_line_err("[label] no label atlas is loaded: the label is kept but drawn only once load_label_atlas "
                       "has loaded one");
}

void add_label(Viewer& viewer, const commands::cmd::AddLabel& c) {
    if (auto error = viewer.validate_content_points({foundation::math::from_array(c.world_pos)}))
        return reject_label(viewer, "[label] rejected '", "label_rejected: text=", c.text, *error);
    const auto id = viewer.labels().add(c.id, c.text, foundation::math::from_array(c.world_pos), qv::text::labels::point_label_style(c));
    print_line_out("[label] added id=" + std::to_string(id) + " text=" + quoted(c.text));
    note_missing_atlas(viewer);
}

void add_line_label(Viewer& viewer, const commands::cmd::AddLineLabel& c) {
    std::vector<foundation::math::DVec3> checked;
    checked.reserve(c.polyline.size());
    for (const auto& p : c.polyline) checked.push_back(foundation::math::from_array(p));
    std::vector<std::array<double, 3>> points(c.polyline.begin(), c.polyline.end());
    if (auto error = viewer.validate_content_points(checked))
        return reject_label(viewer, "[label] rejected line '", "line_label_rejected: text=", c.text, *error);
    const LabelStyle style = qv::text::labels::line_label_style(c);
    const LinePlacement placement = c.placement && *c.placement == "along" ? LinePlacement::Along : LinePlacement::Default;
    const auto id = viewer.labels().store().add_line_label_with_id(c.id, c.text, std::move(points), style,
                                                                c.repeat_distance.value_or(0.0f), placement);
    print_line_out("[label] added line label id=" + std::to_string(id) + " text=" + quoted(c.text));
    note_missing_atlas(viewer);
}

void add_curved_label(Viewer& viewer, const commands::cmd::AddCurvedLabel& c) {
    std::vector<foundation::math::DVec3> checked;
    checked.reserve(c.polyline.size());
    for (const auto& p : c.polyline) checked.push_back(foundation::math::from_array(p));
    std::vector<std::array<double, 3>> points(c.polyline.begin(), c.polyline.end());
    if (auto error = viewer.validate_content_points(checked))
        return reject_label(viewer, "[label] rejected curved label '", "curved_label_rejected: text=", c.text, *error);
    // Tracking and centring on the path are not applied: a curved label is
    // an along-path line label with the store's spacing.
    const auto id = viewer.labels().store().add_line_label_with_id(c.id, c.text, std::move(points),
                                                                qv::text::labels::text_label_style(c), 0.0f, LinePlacement::Along);
    print_line_out("[label] added curved label id=" + std::to_string(id) + " text=" + quoted(c.text));
    note_missing_atlas(viewer);
}

void add_callout(Viewer& viewer, const commands::cmd::AddCallout& c) {
    if (auto error = viewer.validate_content_points({foundation::math::from_array(c.anchor)}))
        return reject_label(viewer, "[label] rejected callout '", "callout_rejected: text=", c.text, *error);
    // The box fields (background, border, corner radius, padding) are not
    // applied: a callout is a point label with a leader when offset.
    const auto id = viewer.labels().add(c.id, c.text, foundation::math::from_array(c.anchor), qv::text::labels::callout_label_style(c));
    print_line_out("[label] added callout id=" + std::to_string(id) + " text=" + quoted(c.text));
    note_missing_atlas(viewer);
}

std::string two_decimals(float value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", static_cast<double>(value));
    return buffer;
}

}  // namespace

bool LabelsManager::handle_cmd(Viewer& viewer, const commands::ViewerCmd& command) {
    if (commands::command_route(command) != commands::CommandRoute::Labels) return false;
    qv::text::labels::LabelManager& store = viewer.labels().store();
    if (const auto* c = std::get_if<commands::cmd::AddLabel>(&command)) {
        add_label(viewer, *c);
    } else if (const auto* c = std::get_if<commands::cmd::AddLineLabel>(&command)) {
        add_line_label(viewer, *c);
    } else if (const auto* c = std::get_if<commands::cmd::AddCurvedLabel>(&command)) {
        add_curved_label(viewer, *c);
    } else if (const auto* c = std::get_if<commands::cmd::AddCallout>(&command)) {
        add_callout(viewer, *c);
    } else if (const auto* c = std::get_if<commands::cmd::RemoveLabel>(&command)) {
        const bool removed = viewer.labels().remove(c->id);
        print_line_out("[label] remove id=" + std::to_string(c->id) + " success=" + truth(removed));
    } else if (const auto* c = std::get_if<commands::cmd::RemoveCallout>(&command)) {
        const bool removed = viewer.labels().remove(c->id);
        print_line_out("[label] remove callout id=" + std::to_string(c->id) + " success=" + truth(removed));
    } else if (std::holds_alternative<commands::cmd::ClearLabels>(command)) {
        store.clear_labels();
        print_line_out("[label] cleared all labels");
    } else if (const auto* c = std::get_if<commands::cmd::SetLabelsEnabled>(&command)) {
        store.set_enabled(c->enabled);
        print_line_out(std::string("[label] enabled=") + truth(c->enabled));
    } else if (const auto* c = std::get_if<commands::cmd::SetLabelZoom>(&command)) {
        store.set_zoom(c->zoom);
        print_line_out("[label] zoom=" + two_decimals(c->zoom));
    } else if (const auto* c = std::get_if<commands::cmd::SetMaxVisibleLabels>(&command)) {
        store.set_max_visible(c->max);
        print_line_out("[label] max_visible=" + std::to_string(c->max));
    } else if (const auto* c = std::get_if<commands::cmd::SetLabelTypography>(&command)) {
        store.set_typography(c->tracking, c->line_height, c->word_spacing, c->kerning);
        print_line_out("[label] typography settings updated");
    } else if (const auto* c = std::get_if<commands::cmd::SetDeclutterAlgorithm>(&command)) {
        store.set_declutter(c->algorithm, c->seed, c->max_iterations);
        print_line_out("[label] declutter algorithm set to: " + c->algorithm);
    } else if (const auto* c = std::get_if<commands::cmd::LoadLabelAtlas>(&command)) {
        load_label_atlas(viewer, *c);
    }
    return true;
}

}  // namespace qv::viewer
