// A command built from any record that holds members named as its fields,
// each copied as it stands. The remote requests whose command carries just
// what was sent translate through it, so a field added to a command and to
// its request's members needs no copy written out.
#pragma once

#include <type_traits>

#include "viewer/commands/viewer_cmd.hpp"

namespace qv::viewer::commands {

namespace detail {

// One specialisation per command, from the command list: a command finds
// its copy by its type alone, not among an overload of every command.
template <class Command>
struct FieldsFrom;

#define QV_COMMAND(Name, Route, Layout)                                        \
    template <>                                                                \
    struct FieldsFrom<cmd::Name> {                                             \
        template <class Source>                                                \
        static void take([[maybe_unused]] cmd::Name& out, [[maybe_unused]] const Source& from) {
// Each field and its source member have one type, so an assignment never
// converts: a source member that became wider, narrower or of another kind
// fails to compile here rather than being copied through a conversion.
// Checked by hand: a SetOverlayOpacity built from a record whose `opacity` is a
// double, not the field's float, stops the build with this message.
#define QV_FIELD(member, ...)                                                                      \
    static_assert(std::is_same_v<decltype(out.member), decltype(from.member)>,                     \
                  "fields_from: the source member " #member " differs in type from the field"); \
    out.member = from.member;
#define QV_COMMAND_END \
    }                  \
    };
#include "viewer/commands/command_list.inc"

}  // namespace detail

template <class Command, class Source>
Command fields_from(const Source& from) {
    Command out;
    detail::FieldsFrom<Command>::take(out, from);
    return out;
}

}  // namespace qv::viewer::commands
