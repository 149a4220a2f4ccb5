// The record a remote command's request decodes into. Most commands are
// their own record: a request carries their fields as they are. A command
// with a field sent as another type (QV_WIRE_FORM in command_list.inc, e.g.
// scatter batches as the wire's batch records) has a record of its own: the
// same fields in the same order, those fields held as sent, which
// translation maps into the command (request_translation.hpp). The wire
// types are those of viewer/ipc_records, included here for the entries that
// name them.
#pragma once

#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "viewer/commands/viewer_cmd.hpp"
#include "viewer/ipc_records/pbr_records.hpp"
#include "viewer/ipc_records/record_decoding.hpp"
#include "viewer/ipc_records/scatter_records.hpp"
#include "viewer/ipc_records/scene_review_state_records.hpp"
#include "viewer/ipc_records/terrain_surface_records.hpp"
#include "viewer/ipc_records/volumetrics_records.hpp"

namespace qv::viewer::ipc::protocol::remote {

template <auto Ptr>
struct FieldKey {};

// Every field is sent as its own type, but those its entry gives a wire
// form: one specialisation per command, whose overloads of form() answer
// for those fields.
struct OwnForms {
    template <auto Ptr>
    static std::type_identity<ipc_records::detail::FieldOf<Ptr>> form(FieldKey<Ptr>);
};

template <class Command>
struct WireForms;

#define QV_COMMAND(Name, Route, Layout)                          \
    template <>                                                  \
    struct WireForms<commands::cmd::Name> : OwnForms {           \
        using C = commands::cmd::Name;                           \
        using OwnForms::form;
#define QV_WIRE_FORM(member, map, ...) static std::type_identity<__VA_ARGS__> form(FieldKey<&C::member>);
#define QV_COMMAND_END \
    };
#include "viewer/commands/command_list.inc"

// The type a field of the command is sent as.
template <class Command, auto Ptr>
using WireFieldOf = typename decltype(WireForms<Command>::form(FieldKey<Ptr>{}))::type;

// Whether any field of the command is sent as another type.
template <class Command>
struct Reshaped;

#define QV_COMMAND(Name, Route, Layout)          \
    template <>                                  \
    struct Reshaped<commands::cmd::Name> {       \
        using C = commands::cmd::Name;           \
        static constexpr bool value = false
#define QV_FIELD(member, ...) || !std::is_same_v<WireFieldOf<C, &C::member>, decltype(C::member)>
#define QV_COMMAND_END \
    ;                  \
    };
#include "viewer/commands/command_list.inc"

// The record of a reshaped command: its fields in order, each of the type
// it is sent as. A template, so that only the reshaped commands' records
// are ever made.
template <class Command>
struct Wire;

#define QV_COMMAND(Name, Route, Layout)                   \
    template <>                                           \
    struct Wire<commands::cmd::Name> {                    \
        template <class C = commands::cmd::Name>          \
        struct Record {                                   \
            using Command = C;
#define QV_FIELD(member, ...) WireFieldOf<C, &C::member> member{};
#define QV_COMMAND_END \
    };                 \
    };
#include "viewer/commands/command_list.inc"

// The record a request of the command decodes into.
template <class Command>
using RecordOf = std::conditional_t<Reshaped<Command>::value, typename Wire<Command>::template Record<>, Command>;

}  // namespace qv::viewer::ipc::protocol::remote
