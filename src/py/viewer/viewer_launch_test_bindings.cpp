// Test builds only: the launchers' start-up cells read back, and commands
// queued for a running IPC-mode loop from another Python thread of the same
// process, with their answers. Not exported by the `quarvex` package.
#include "py/binding_catalog.hpp"
#include "py/released_gil.hpp"

#ifdef QUARVEX_TEST_HOOKS

#include <pybind11/stl.h>

#include <filesystem>
#include <variant>

#include "py/arguments.hpp"
#include "py/viewer/viewer_batch_arguments.hpp"
#include "viewer/ipc_state/ipc_state.hpp"
#include "viewer/text_commands/initial_commands.hpp"

#endif

namespace qv::py::viewer {

#ifdef QUARVEX_TEST_HOOKS

namespace {

using namespace qv::viewer;

pyb::tuple launch_start_up_cells() {
    const auto* texts = qv::viewer::text_commands::initial_commands();
    return pyb::make_tuple(texts ? pyb::cast(*texts) : pyb::none(), qv::viewer::text_commands::initial_terrain_config() != nullptr);
}

qv::viewer::commands::ViewerCmd queued_command(const pyb::handle& value) {
    const pyb::dict d = value.cast<pyb::dict>();
    if (text_argument(d["cmd"], "cmd") == "Snapshot") return qv::viewer::commands::cmd::Snapshot{text_argument(d["path"], "path")};
    return command_argument(value);
}

std::optional<std::string> queued_snapshot_path(const qv::viewer::commands::ViewerCmd& command) {
    if (const auto* c = std::get_if<qv::viewer::commands::cmd::Snapshot>(&command)) return c->path;
    if (const auto* c = std::get_if<qv::viewer::commands::cmd::SnapshotWithSize>(&command)) return c->path;
    return std::nullopt;
}

// Queues the commands as one batch (under one lock, so the loop drains them
// together) and waits for each answer in arrival order: a list of (outcome,
// text, file_existed) with outcome "ok", "error", "closed" or "timeout";
// file_existed tells, for a snapshot, whether its file was there when its
// answer arrived.
pyb::list queue_ipc_batch(const pyb::object& commands, double timeout_s) {
    std::vector<qv::viewer::commands::ViewerCmd> batch;
    for (const pyb::object& item : sequence_argument(commands, "commands")) batch.push_back(queued_command(item));
    pyb::list out;
    std::vector<std::tuple<std::string, std::optional<std::string>, std::optional<bool>>> answers;
    {
        ReleasedGil release;
        std::vector<qv::viewer::ipc_state::ReplyReceiver> receivers;
        std::vector<std::optional<std::string>> paths;
        {
            auto& queue = qv::viewer::ipc_state::get_ipc_queue();
            std::lock_guard lock(queue.mutex);
            for (qv::viewer::commands::ViewerCmd& command : batch) {
                qv::viewer::ipc_state::ReplyChannel channel = qv::viewer::ipc_state::make_reply_channel();
                paths.push_back(queued_snapshot_path(command));
                receivers.push_back(std::move(channel.receiver));
                queue.value.push_back(qv::viewer::ipc_state::QueuedIpcCommand{std::move(command), std::move(channel.sender)});
            }
        }
        const auto wait = std::chrono::milliseconds(static_cast<long long>(timeout_s * 1000.0));
        for (std::size_t i = 0; i < receivers.size(); ++i) {
            const qv::viewer::ipc_state::ReplyWait outcome = receivers[i].wait_for(wait);
            std::optional<bool> existed;
            if (paths[i]) existed = std::filesystem::exists(*paths[i]);
            if (const auto* reply = std::get_if<qv::viewer::ipc_state::CommandReply>(&outcome))
                answers.emplace_back(*reply ? "error" : "ok", *reply, existed);
            else if (std::holds_alternative<qv::viewer::ipc_state::ReplyClosed>(outcome))
                answers.emplace_back("closed", std::nullopt, existed);
            else
                answers.emplace_back("timeout", std::nullopt, existed);
        }
    }
    for (const auto& [outcome, text, existed] : answers)
        out.append(pyb::make_tuple(outcome, text ? pyb::cast(*text) : pyb::none(),
                                   existed ? pyb::cast(*existed) : pyb::none()));
    return out;
}

}  // namespace

#endif

void contribute_viewer_launch_test_bindings(BindingCatalog& catalog) {
#ifdef QUARVEX_TEST_HOOKS
    add_function(catalog, "_viewer_start_up_cells_for_test", "", &launch_start_up_cells);
    catalog.add_function("_viewer_queue_ipc_batch_for_test", [](pyb::module_& m) {
        return pyb::cpp_function(&queue_ipc_batch, pyb::name("_viewer_queue_ipc_batch_for_test"), pyb::scope(m),
                                 pyb::arg("commands"), pyb::arg("timeout_s") = 60.0,
                                 pyb::doc(signature_doc("_viewer_queue_ipc_batch_for_test",
                                                        "commands, timeout_s=60.0")
                                              .c_str()));
    });
#else
    (void)catalog;
#endif
}

}  // namespace qv::py::viewer
