#include "viewer/ipc/protocol/request_translation.hpp"

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "viewer/commands/field_layout.hpp"
#include "viewer/ipc/protocol/remote_records.hpp"
#include "viewer/ipc/protocol/request_checks.hpp"
#include "viewer/ipc_records/wire_copy.hpp"
#include "viewer/text_commands/terrain_path_check.hpp"

namespace qv::viewer::ipc::protocol::translate::sent {

namespace {

template <class T>
void copy_field(T& out, const T& sent) {
    out = sent;
}
// A field sent as another type: its mapping fills it.
template <class Field, class Sent>
void copy_field(Field&, const Sent&) {}

template <class T>
void assign(T& out, T value) {
    out = std::move(value);
}
// A record held on the heap, made from the optional record a mapping gives.
template <class T>
void assign(commands::Boxed<T>& out, std::optional<T> value) {
    if (value) out = commands::Boxed<T>(std::move(*value));
}

// A mapping gives the field's value, or a Result whose failure refuses the
// request.
template <class Field, class Mapped>
std::optional<std::string> assign_mapped(Field& out, Mapped mapped) {
    if constexpr (requires { mapped.ok(); mapped.error(); }) {
        if (!mapped.ok()) return std::move(mapped).error();
        assign(out, std::move(mapped).value());
    } else {
        assign(out, std::move(mapped));
    }
    return std::nullopt;
}

// One specialisation per command: the command made from its request record.
// Members are copied as sent, unset ones left unset: the viewer limits,
// checks and defaults them itself.
template <class Command>
struct FromRecord;

#define QV_COMMAND(Name, Route, Layout)                                                                  \
    template <>                                                                                          \
    struct FromRecord<commands::cmd::Name> {                                                             \
        template <class C = commands::cmd::Name>                                                         \
        static Translation take([[maybe_unused]] const remote::RecordOf<C>& sent) {                      \
            constexpr bool kOwnRecord = std::is_same_v<remote::RecordOf<C>, C>;                          \
            C out{};                                                                                     \
            if constexpr (kOwnRecord) out = sent;
#define QV_FIELD(member, ...) \
    if constexpr (!kOwnRecord) copy_field(out.member, sent.member);
#define QV_WIRE_FORM(member, map, ...)                                                              \
    if constexpr (!kOwnRecord) {                                                                     \
        if (auto fault = assign_mapped(out.member, map(sent.member))) return unexpected(std::move(*fault)); \
    }
#define QV_WIRE_CHECK(member, check) \
    if (auto fault = check(out.member)) return unexpected(std::move(*fault));
#define QV_COMMAND_END                                                   \
    return std::optional<commands::ViewerCmd>{commands::ViewerCmd{std::move(out)}}; \
    }                                                                    \
    };
#include "viewer/commands/command_list.inc"

}  // namespace

std::optional<Translation> to_viewer_cmd(const IpcRequest& request) {
    const auto& members = request.members;
#define QV_COMMAND(Name, Route, Layout) { using Command [[maybe_unused]] = commands::cmd::Name;
#define QV_REMOTE(name, Alternative, position)                                       \
    if (const auto* sent = std::get_if<remote::RecordOf<Command>>(&members)) \
        return FromRecord<Command>::take(*sent);
#define QV_COMMAND_END }
#include "viewer/commands/command_list.inc"
    return std::nullopt;
}

}  // namespace qv::viewer::ipc::protocol::translate::sent
