/*
 * Names, builds and prints commands by visiting the variant or walking its positions, so a command
 * added to the list needs no edit here.
 */
#include "viewer/commands/viewer_cmd.hpp"

#include <utility>

#include "viewer/commands/diagnostic_form.hpp"

namespace qv::viewer::commands {

namespace {

template <std::size_t... Positions>
std::optional<ViewerCmd> command_by_name(std::string_view name, std::index_sequence<Positions...>) {
    // The fold stops at the first equal name, so only that alternative is built; without a match,
    // found stays empty.
    std::optional<ViewerCmd> found;
    ((ViewerCmdAt<Positions>::kName == name ? (found.emplace(ViewerCmdAt<Positions>{}), true) : false) || ...);
    return found;
}

}  // namespace

std::string_view command_name(const ViewerCmd& command) {
    // kName is a static constant, so the view outlives the command.
    return std::visit([](const auto& alternative) -> std::string_view { return alternative.kName; }, command);
}

std::optional<ViewerCmd> default_command_named(std::string_view name) {
    return command_by_name(name, std::make_index_sequence<kViewerCmdCount>{});
}

std::string diagnostic_text(const ViewerCmd& command) {
    return std::visit([](const auto& alternative) { return diagnostic::text(alternative); }, command);
}

}  // namespace qv::viewer::commands
