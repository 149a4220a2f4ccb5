/*
 * Sorts a decoded request into one of four outcomes, tested in this order: a query the server
 * answers gives an empty optional, a sized snapshot has its path confined first, other commands go
 * through the general translation, and whatever is left is refused by name.
 */
#include "viewer/ipc/protocol/request_translation.hpp"

#include "viewer/ipc/protocol/command_table.hpp"
#include "viewer/ipc/protocol/snapshot_path.hpp"

namespace qv::viewer::ipc::protocol {

namespace {

// A snapshot is written only below the output folder.
Translation snapshot_command(const commands::cmd::SnapshotWithSize& r, const TranslationContext& context) {
    std::error_code ec;
    const std::filesystem::path folder = context.output_dir.empty() ? std::filesystem::current_path(ec)
                                                                    : context.output_dir;
    auto target = confine_snapshot_path(folder, r.path);
    if (!target) return unexpected(std::move(target).error());
    return std::optional<commands::ViewerCmd>{commands::cmd::SnapshotWithSize{std::move(*target), r.width, r.height}};
}

}  // namespace

Translation ipc_request_to_viewer_cmd(const IpcRequest& request, const TranslationContext& context) {
    if (answered_by_server(request.command)) return std::optional<commands::ViewerCmd>{};
    // This branch is where the path is confined, so it comes ahead of the general translation,
    // which copies members as sent.
    if (const auto* snapshot = std::get_if<commands::cmd::SnapshotWithSize>(&request.members))
        return snapshot_command(*snapshot, context);
    // An empty outer optional means no command matched; a refusal arrives as a filled one and is
    // returned unchanged.
    if (auto sent = translate::sent::to_viewer_cmd(request)) return std::move(*sent);
    return unexpected("Unhandled IPC request: " + std::string(alternative_name(request.command)));
}

}  // namespace qv::viewer::ipc::protocol
