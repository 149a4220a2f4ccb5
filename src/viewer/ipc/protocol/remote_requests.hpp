// The member table of a remote command of the command list (see
// remote_commands.hpp): its fields, in declaration order, are the members of
// its request record (remote_records.hpp), which is also the array form's
// order. An optional field may be left out; a field with a default
// (QV_DEFAULT) keeps it when left out; every other field is required. A
// field is sent under its own name or the one its entry gives (QV_WIRE_NAME),
// and may also be matched under a second one (QV_WIRE_ALSO_NAMED); its entry
// may also keep it from being left out of the array form
// (QV_WIRE_POSITION_REQUIRED) or read it as a usize count (QV_WIRE_USIZE).
// Failure texts name the record by its alternative (the command's
// kRemoteRecord, "variant IpcRequest::<Alternative>").
#pragma once

#include <iterator>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

#include "viewer/commands/viewer_cmd.hpp"
#include "viewer/ipc/protocol/remote_commands.hpp"
#include "viewer/ipc/protocol/remote_records.hpp"
#include "viewer/ipc_records/record_decoding.hpp"

namespace qv::viewer::ipc::protocol::remote {

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

// How a field decodes: the field type's own decoder, or the count decoder
// whose failure texts say "usize".
template <auto Ptr, bool Usize>
constexpr auto field_decoder() {
    if constexpr (Usize) {
        return &ipc_records::decode_usize;
    } else if constexpr (kIsOptional<ipc_records::detail::FieldOf<Ptr>>) {
        return &ipc_records::Decoder<ipc_records::detail::InnerOf<Ptr>>::decode;
    } else {
        return &ipc_records::Decoder<ipc_records::detail::FieldOf<Ptr>>::decode;
    }
}

template <auto Ptr, bool Defaulted, bool PositionRequired, bool Usize>
constexpr ipc_records::MemberDecl<ipc_records::detail::RecordOf<Ptr>> field_member(std::string_view name) {
    constexpr auto decode = field_decoder<Ptr, Usize>();
    if constexpr (PositionRequired) {
        return ipc_records::position_required_member<Ptr, decode>(name);
    } else if constexpr (kIsOptional<ipc_records::detail::FieldOf<Ptr>>) {
        return ipc_records::optional_member<Ptr, decode>(name);
    } else if constexpr (Defaulted) {
        return ipc_records::defaulted_member<Ptr, decode>(name);
    } else {
        return ipc_records::required_member<Ptr, decode>(name);
    }
}

// One specialisation per command. Its parts are templates, so only the
// remote commands' member tables are ever made: the other commands' fields
// need no wire decoder. A table ends with an empty declaration, dropped, so
// that a command without fields still has an array. The member pointers are
// the record's; what the entry says of a field is the command's.
template <class Command>
struct Record;

#define QV_COMMAND(Name, Route, Layout)                                                     \
    template <>                                                                             \
    struct Record<commands::cmd::Name> {                                                    \
        template <class C = commands::cmd::Name, class R = RecordOf<C>>                     \
        static std::span<const ipc_records::MemberDecl<R>> members() {                      \
            static constexpr ipc_records::MemberDecl<R> kMembers[] = {
#define QV_FIELD(member, ...)                                                                   \
    [] {                                                                                        \
        constexpr auto declared =                                                               \
            field_member<&R::member, (requires { C::default_##member(); }),                     \
                         (requires { C::wire_position_required_##member(); }),                  \
                         (requires { C::wire_usize_##member(); })>([] {                         \
                if constexpr (requires { C::wire_name_##member(); }) return C::wire_name_##member(); \
                else return std::string_view(#member);                                          \
            }());                                                                               \
        if constexpr (requires { C::wire_alias_##member(); })                                   \
            return ipc_records::also_named(declared, C::wire_alias_##member());                 \
        else return declared;                                                                   \
    }(),
#define QV_COMMAND_END                                  \
    ipc_records::MemberDecl<R>{}                                     \
    };                                                  \
    return {kMembers, std::size(kMembers) - 1};         \
    }                                                   \
    };
#include "viewer/commands/command_list.inc"

// The record a request starts from: every field at zero but the defaulted
// ones. A field sent as another type starts at that type's zero value.
template <class Command>
RecordOf<Command> blank() {
    RecordOf<Command> out{};
#define QV_COMMAND(Name, Route, Layout) if constexpr (std::is_same_v<Command, commands::cmd::Name>) {
// The reference lists a field's default as its entry states it, so a field
// sent as another type may only default to nothing, which its zero value is.
#define QV_DEFAULT(member, ...)                                                                          \
    static_assert(std::is_same_v<decltype(out.member), decltype(Command::default_##member())> ||          \
                      sizeof(#__VA_ARGS__) == 1,                                                          \
                  "a field sent as another type starts at that type's zero value: its QV_DEFAULT is bare"); \
    if constexpr (std::is_same_v<decltype(out.member), decltype(Command::default_##member())>)           \
        out.member = Command::default_##member();
#define QV_COMMAND_END }
#include "viewer/commands/command_list.inc"
    return out;
}

}  // namespace qv::viewer::ipc::protocol::remote
