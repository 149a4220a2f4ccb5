// Runs the remote-control server as the viewer's IPC mode does, with a
// stand-in for the window loop: it drains the command queue and answers each
// command from a script, and publishes the state a JSON file describes.
//
//   quarvex_ipc_server_harness [--state FILE] [--deadline-ms N]
//       [--idle-timeout-ms N] [--read-timeout-ms N] [--write-timeout-ms N]
//       [--host H] [--allow-remote] [--token-file PATH]
//
// Prints "HARNESS_READY port=N" once it listens, and "[harness] drained
// <Command>" for each command the stand-in takes. The state file's members:
//   "stats": {"adapter_name", "adapter_backend", "vertex_count",
//             "frame_count", "vb_ready", "vector_gpu_allocation_ids"}
//   "pick_events": [event objects as the reply writes them; a
//                   "hit_distance" of "nan" is NaN]
//   "lasso_state": text
//   "scene_review": {"variants", "review_layers", "active_variant_id"}
//   "bundle_save": {"path", "name"}, "bundle_load": path
//   "outcomes": the stand-in's answers in order, then success for the rest:
//       "ok", {"error": text}, "drop" (the reply channel is dropped),
//       {"delay_ms": N} (success after N ms).
// A "close" command is answered with success, then the stand-in ends and the
// run's stop value is sent, as the viewer does when its loop ends.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "foundation/json/json_reader.hpp"
#include "viewer/ipc/server/forward_command.hpp"
#include "viewer/ipc/server/ipc_endpoint.hpp"
#include "viewer/ipc/server/ipc_server.hpp"
#include "viewer/ipc_state/ipc_state.hpp"

namespace {

using namespace qv;
using namespace qv::viewer;

// Messages go to standard error, so they do not mix with the lines a test reads from standard
// output.
[[noreturn]] void fail(const std::string& message) {
    std::cerr << "harness: " << message << std::endl;
    std::exit(2);
}

// Finds a member by scanning names, which runs parallel to elements. The result points into the
// object and is valid as long as that object is unchanged. A missing name or a value that is not
// an object gives null, which the helpers below accept, so lookups can be nested without checks;
// with duplicate names the first wins.
const foundation::json::Value* member(const foundation::json::Value& object, std::string_view name) {
    if (object.kind != foundation::json::Kind::Object) return nullptr;
    for (std::size_t i = 0; i < object.names.size(); ++i)
        if (object.names[i] == name) return &object.elements[i];
    return nullptr;
}

std::string text_of(const foundation::json::Value* value) { return value && value->kind == foundation::json::Kind::String ? value->string : ""; }

// Unlike text_of, this keeps an absent or null member distinct from an empty string.
std::optional<std::string> optional_text(const foundation::json::Value* value) {
    if (!value || value->kind != foundation::json::Kind::String) return std::nullopt;
    return value->string;
}

std::uint64_t count_of(const foundation::json::Value* value) { return value && value->is_integer() ? value->unsigned_integer : 0; }

double number_of(const foundation::json::Value* value) {
    // JSON has no literal for NaN, so the string form is accepted wherever a number is read
    // through here, elevation and slope included.
    if (value && value->kind == foundation::json::Kind::String && value->string == "nan") return std::nan("");
    return value && value->is_number() ? value->as_double() : 0.0;
}

// A null pointer gives an empty list. Elements are taken by their string member without a check of
// their kind.
std::vector<std::string> texts_of(const foundation::json::Value* value) {
    std::vector<std::string> out;
    if (value)
        for (const foundation::json::Value& v : value->elements) out.push_back(v.string);
    return out;
}

template <class T, std::size_t N>
std::array<T, N> numbers_of(const foundation::json::Value* value) {
    // The array starts zeroed and the loop stops at the shorter length: [1, 2] read as three
    // numbers gives 1, 2, 0, and a fourth element would be ignored.
    std::array<T, N> out{};
    for (std::size_t i = 0; value && i < N && i < value->elements.size(); ++i)
        out[i] = static_cast<T>(number_of(&value->elements[i]));
    return out;
}

render::picking::PickEvent pick_event_of(const foundation::json::Value& v) {
    render::picking::PickEvent event;
    const std::string type = text_of(member(v, "event_type"));
    // A missing or unknown event type falls through to Click.
    event.event_type = type == "DoubleClick"     ? render::picking::PickEventType::DoubleClick
                       : type == "Hover"         ? render::picking::PickEventType::Hover
                       : type == "LassoComplete" ? render::picking::PickEventType::LassoComplete
                                                 : render::picking::PickEventType::Click;
    event.screen_pos = numbers_of<std::uint32_t, 2>(member(v, "screen_pos"));
    // The flag is assigned just when the member exists; otherwise the event keeps its own default.
    if (const auto* b = member(v, "shift_held")) event.shift_held = b->boolean;
    if (const auto* b = member(v, "ctrl_held")) event.ctrl_held = b->boolean;
    if (const auto* results = member(v, "results")) {
        for (const foundation::json::Value& r : results->elements) {
            render::picking::RichPickResult hit;
            hit.feature_id = static_cast<std::uint32_t>(count_of(member(r, "feature_id")));
            hit.layer_name = text_of(member(r, "layer_name"));
            hit.world_pos = numbers_of<double, 3>(member(r, "world_pos"));
            if (const auto* attributes = member(r, "attributes"))
                for (std::size_t i = 0; i < attributes->names.size(); ++i)
                    hit.attributes[attributes->names[i]] = attributes->elements[i].string;
            // A missing or null terrain_info leaves the hit without terrain data, which differs
            // from an object with no members: that yields a record of zeros.
            if (const auto* info = member(r, "terrain_info"); info && info->kind == foundation::json::Kind::Object) {
                render::picking::TerrainHitInfo t;
                t.elevation = static_cast<float>(number_of(member(*info, "elevation")));
                t.slope = static_cast<float>(number_of(member(*info, "slope")));
                t.aspect = static_cast<float>(number_of(member(*info, "aspect")));
                t.normal = numbers_of<float, 3>(member(*info, "normal"));
                hit.terrain_info = t;
            }
            hit.hit_distance = static_cast<float>(number_of(member(r, "hit_distance")));
            event.results.push_back(std::move(hit));
        }
    }
    return event;
}

// Copies the described state into the shared viewer state that the server's replies draw on. Each
// top-level member is optional, and a missing one leaves its part untouched. Every lock taken here
// lives in its own if block, so no two are held at once.
void publish_state(const foundation::json::Value& state) {
    if (const auto* stats = member(state, "stats")) {
        auto& shared = qv::viewer::ipc_state::get_ipc_stats();
        std::lock_guard lock(shared.mutex);
        shared.value.adapter_name = text_of(member(*stats, "adapter_name"));
        shared.value.adapter_backend = text_of(member(*stats, "adapter_backend"));
        shared.value.vertex_count = static_cast<std::uint32_t>(count_of(member(*stats, "vertex_count")));
        shared.value.frame_count = count_of(member(*stats, "frame_count"));
        if (const auto* b = member(*stats, "vb_ready")) shared.value.vb_ready = b->boolean;
        // Ids are appended to the shared list, not substituted for it, which is enough as main
        // publishes once.
        if (const auto* ids = member(*stats, "vector_gpu_allocation_ids"))
            for (const foundation::json::Value& id : ids->elements) shared.value.vector_gpu_allocation_ids.push_back(id.unsigned_integer);
    }
    if (const auto* events = member(state, "pick_events")) {
        auto& shared = qv::viewer::ipc_state::get_pick_events();
        std::lock_guard lock(shared.mutex);
        for (const foundation::json::Value& e : events->elements) shared.value.push_back(pick_event_of(e));
    }
    if (const auto* lasso = member(state, "lasso_state")) {
        auto& shared = qv::viewer::ipc_state::get_lasso_state();
        std::lock_guard lock(shared.mutex);
        shared.value = lasso->string;
    }
    if (const auto* review = member(state, "scene_review")) {
        // The review state is assembled locally and handed over in a single call at the end, so a
        // reader does not meet a half-filled snapshot.
        qv::viewer::ipc_state::SceneReviewSnapshot snapshot;
        if (const auto* variants = member(*review, "variants"))
            for (const foundation::json::Value& v : variants->elements) {
                qv::viewer::ipc_state::SceneVariantSummary s;
                s.id = text_of(member(v, "id"));
                s.name = optional_text(member(v, "name"));
                s.description = optional_text(member(v, "description"));
                s.active_layer_ids = texts_of(member(v, "active_layer_ids"));
                if (const auto* b = member(v, "has_preset")) s.has_preset = b->boolean;
                snapshot.variants.push_back(std::move(s));
            }
        if (const auto* layers = member(*review, "review_layers"))
            for (const foundation::json::Value& v : layers->elements) {
                qv::viewer::ipc_state::ReviewLayerSummary s;
                s.id = text_of(member(v, "id"));
                s.name = optional_text(member(v, "name"));
                s.description = optional_text(member(v, "description"));
                s.raster_overlay_count = count_of(member(v, "raster_overlay_count"));
                s.vector_overlay_count = count_of(member(v, "vector_overlay_count"));
                s.label_count = count_of(member(v, "label_count"));
                s.scatter_batch_count = count_of(member(v, "scatter_batch_count"));
                snapshot.review_layers.push_back(std::move(s));
            }
        snapshot.active_variant_id = optional_text(member(*review, "active_variant_id"));
        qv::viewer::ipc_state::update_scene_review_state(std::move(snapshot));
    }
    // A save without a name passes nullopt for it, while a missing path becomes an empty string.
    if (const auto* save = member(state, "bundle_save"))
        qv::viewer::ipc_state::set_pending_bundle_save(text_of(member(*save, "path")), optional_text(member(*save, "name")));
    if (const auto* load = member(state, "bundle_load")) qv::viewer::ipc_state::set_pending_bundle_load(load->string);
}

// One scripted answer. The default is Ok, and the loop relies on that once the script has run out;
// error and delay_ms matter just for the kinds they belong to.
struct Outcome {
    enum Kind { Ok, Error, Drop, Delay } kind = Ok;
    std::string error;
    long long delay_ms = 0;
};

std::deque<Outcome> outcomes_of(const foundation::json::Value& state) {
    std::deque<Outcome> out;
    const auto* list = member(state, "outcomes");
    if (!list) return out;
    for (const foundation::json::Value& v : list->elements) {
        // "ok" matches no branch below and stays at the default, as does any entry not recognised.
        // member returns null for a string, so the chain may probe it freely. An object with both
        // "error" and "delay_ms" counts as an error.
        Outcome o;
        if (v.kind == foundation::json::Kind::String && v.string == "drop") {
            o.kind = Outcome::Drop;
        } else if (const auto* error = member(v, "error")) {
            o.kind = Outcome::Error;
            o.error = error->string;
        } else if (const auto* delay = member(v, "delay_ms")) {
            o.kind = Outcome::Delay;
            o.delay_ms = static_cast<long long>(count_of(delay));
        }
        out.push_back(std::move(o));
    }
    return out;
}

// The stand-in window loop: answers queued commands until "close".
void stand_in_loop(std::deque<Outcome> outcomes, ipc::server::StopSender stop) {
    for (;;) {
        std::deque<qv::viewer::ipc_state::QueuedIpcCommand> batch;
        {
            auto& queue = qv::viewer::ipc_state::get_ipc_queue();
            std::lock_guard lock(queue.mutex);
            // The batch is taken under the lock and answered without it, so the server can go on
            // queueing while an answer is delayed.
            batch.swap(queue.value);
        }
        for (qv::viewer::ipc_state::QueuedIpcCommand& queued : batch) {
            const std::string name(viewer::commands::command_name(queued.command));
            // Printed and flushed before the answer is sent, so the line is already out when a
            // client sees the reply.
            std::cout << "[harness] drained " << name << std::endl;
            // The "close" request arrives as the command named Quit and uses up no scripted
            // outcome. The reply goes out before the stop signal because a waiting forward_command
            // also watches the stop channel and could otherwise report a closed viewer. Commands
            // behind it in the batch are destroyed unanswered.
            if (name == "Quit") {
                queued.reply.send(std::nullopt);
                stop.signal();
                return;
            }
            // With an empty script this default stays in place, so further commands succeed. For
            // the script ["drop"], the first command loses its channel and the second gets
            // success.
            Outcome outcome;
            if (!outcomes.empty()) {
                outcome = std::move(outcomes.front());
                outcomes.pop_front();
            }
            switch (outcome.kind) {
                case Outcome::Ok: queued.reply.send(std::nullopt); break;
                case Outcome::Error: queued.reply.send(outcome.error); break;
                // The sender has to move into a local that dies at once. Left in queued, it would
                // live until the whole batch is finished, and the caller would keep waiting
                // meanwhile.
                case Outcome::Drop: { qv::viewer::ipc_state::ReplySender gone = std::move(queued.reply); } break;
                case Outcome::Delay:
                    // The sleep holds up the whole loop, so later commands wait as well. With
                    // --deadline-ms 100 and a delay of 300, the caller gives up long before this
                    // success is sent.
                    std::this_thread::sleep_for(std::chrono::milliseconds(outcome.delay_ms));
                    queued.reply.send(std::nullopt);
                    break;
            }
        }
        // The queue is polled, and the short pause keeps an idle loop from spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Reads the value after an option and moves i onto it, so the caller's loop does not treat it as
// another option. Text that is not a number becomes 0, as atoll reports no error.
long long milliseconds_arg(int& i, int argc, char** argv) {
    if (i + 1 >= argc) fail(std::string("missing value for ") + argv[i]);
    return std::atoll(argv[++i]);
}

}  // namespace

int main(int argc, char** argv) {
    ipc::server::IpcEndpointRequest request;
    std::optional<std::string> state_path;
    std::chrono::milliseconds deadline = ipc::server::kForwardDeadline;
    // Left empty unless given on the command line, so the endpoint's own timeouts apply by
    // default.
    std::optional<std::chrono::milliseconds> idle, read_timeout, write_timeout;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // With no value after it, --state falls through the chain and is reported as an unknown
        // argument; the millisecond options report a missing value instead.
        if (arg == "--state" && i + 1 < argc) state_path = argv[++i];
        else if (arg == "--deadline-ms") deadline = std::chrono::milliseconds(milliseconds_arg(i, argc, argv));
        else if (arg == "--idle-timeout-ms") idle = std::chrono::milliseconds(milliseconds_arg(i, argc, argv));
        else if (arg == "--read-timeout-ms") read_timeout = std::chrono::milliseconds(milliseconds_arg(i, argc, argv));
        else if (arg == "--write-timeout-ms") write_timeout = std::chrono::milliseconds(milliseconds_arg(i, argc, argv));
        else if (arg == "--host" && i + 1 < argc) request.host = argv[++i];
        else if (arg == "--allow-remote") request.allow_remote = true;
        else if (arg == "--token-file" && i + 1 < argc) request.token_file = argv[++i];
        else fail("unknown argument " + arg);
    }

    // Without a state file this stays an empty object. Every lookup then finds nothing, so no
    // state is published and all commands succeed.
    foundation::json::Value state;
    state.kind = foundation::json::Kind::Object;
    if (state_path) {
        std::ifstream in(*state_path);
        std::stringstream text;
        text << in.rdbuf();
        auto parsed = foundation::json::parse(text.str());
        if (!parsed.ok()) fail("state file: " + parsed.error().text());
        state = std::move(*parsed);
    }
    // Published before the server starts, so the first request already sees the described state.
    publish_state(state);

    auto endpoint = ipc::server::open_ipc_endpoint(request);
    if (!endpoint.ok()) fail(endpoint.error().message());
    if (idle) endpoint->options.idle_timeout = *idle;
    if (read_timeout) endpoint->options.read_timeout = *read_timeout;
    if (write_timeout) endpoint->options.write_timeout = *write_timeout;
    // The port is read now because the listener is moved into the server below.
    const auto port = endpoint->listener.local_port();
    if (!port.ok()) fail(port.error().message());

    auto stop = ipc::server::make_stop_channel();
    ipc::server::start_ipc_server(std::move(endpoint->listener), stop.receiver,
                          ipc::server::make_forwarding_sink(stop.receiver, deadline), endpoint->options);
    std::cout << "HARNESS_READY port=" << *port << std::endl;

    // The sender moves into the thread, so the run also counts as ended if the loop finishes. The
    // script is parsed here, on the main thread, before the loop begins.
    std::thread stand_in(stand_in_loop, outcomes_of(state), std::move(stop.sender));
    // The process lives on after the stand-in ends, as the viewer's does
    // after its window closed; the test ends it by closing standard input.
    std::string ignored;
    // Input lines are discarded; the loop ends when standard input closes.
    while (std::getline(std::cin, ignored)) {
    }
    // Joining could block forever, since the loop returns just on Quit and a test may close
    // standard input without sending "close".
    stand_in.detach();
    // The server thread still runs: leave without tearing down what it uses,
    // but remove the token file as a run does at its end.
    endpoint->token_file.reset();
    // _Exit runs no destructors and does not promise to flush streams. That is why the token file
    // is released by hand above, and why the output lines end with std::endl.
    std::_Exit(0);
}
