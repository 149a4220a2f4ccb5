// The one command type of the interactive viewer: every console line, start-up
// text and remote request ends as one of these values. The alternatives stand
// in the order the command set declares them, so `index()` is a command's
// position; each carries its fields as plain owned values so a command can be
// built on one thread and applied on the window thread.
//
// Each command names itself (`kName`), says how its diagnostic form lays out
// its fields (`kLayout`) and lists them in declaration order (`each_field`),
// which is all the diagnostic form needs. All of it comes from one entry per
// command in command_list.inc.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "viewer/commands/config_records.hpp"
#include "viewer/commands/field_layout.hpp"
#include "viewer/commands/gi_viz_mode.hpp"
#include "viewer/commands/scene_review_records.hpp"

namespace qv::viewer::commands {

namespace cmd {

// The command structs, from the command list: the fields, the name and the
// layout, with `each_field` declared here and defined below, once every
// struct is complete. A field's default, where a request or a typed line
// leaves it out, is `default_<field>()`; a command sent under its own remote
// name holds it as `kRemoteName`, with the name of its request alternative
// and its place in the table of remote commands, and a field sent under
// another member name holds that as `wire_name_<field>()`, one also matched
// under a second name as `wire_alias_<field>()` (and one that the array form
// may not leave out, or a count read as usize, says so).
#define QV_COMMAND(Name, Route, Layout)                  \
    struct Name {                                        \
        static constexpr std::string_view kName = #Name; \
        static constexpr FieldLayout kLayout = FieldLayout::Layout;
#define QV_FIELD(member, ...) __VA_ARGS__ member{};
#define QV_DEFAULT(member, ...) \
    static decltype(member) default_##member() { return decltype(member){__VA_ARGS__}; }
#define QV_REMOTE(name, Alternative, position)                                           \
    static constexpr std::string_view kRemoteName = name;                                \
    static constexpr std::string_view kRemoteAlternative = #Alternative;                 \
    static constexpr std::string_view kRemoteRecord = "variant IpcRequest::" #Alternative; \
    static constexpr std::size_t kRemotePosition = position;
#define QV_WIRE_NAME(member, name) \
    static constexpr std::string_view wire_name_##member() { return name; }
#define QV_WIRE_POSITION_REQUIRED(member) \
    static constexpr bool wire_position_required_##member() { return true; }
#define QV_WIRE_USIZE(member) \
    static constexpr bool wire_usize_##member() { return true; }
#define QV_WIRE_ALSO_NAMED(member, name) \
    static constexpr std::string_view wire_alias_##member() { return name; }
#define QV_COMMAND_END                    \
    template <class Visit>                \
    void each_field(Visit&& visit) const; \
    };
#include "viewer/commands/command_list.inc"

#define QV_COMMAND(Name, Route, Layout) \
    template <class Visit>              \
    void Name::each_field([[maybe_unused]] Visit&& visit) const {
#define QV_FIELD(member, ...) visit(#member, member);
#define QV_COMMAND_END }
#include "viewer/commands/command_list.inc"

}  // namespace cmd

namespace detail {

// The list's entries, each written as ", cmd::Name", follow this marker,
// which is dropped.
struct CommandListStart;

template <class Start, class... Commands>
struct CommandVariant {
    using type = std::variant<Commands...>;
};

}  // namespace detail

#define QV_COMMAND(Name, Route, Layout) , cmd::Name
using ViewerCmdVariant = detail::CommandVariant<detail::CommandListStart
#include "viewer/commands/command_list.inc"
                                                >::type;

inline constexpr std::size_t kViewerCmdCount = std::variant_size_v<ViewerCmdVariant>;

namespace detail {

// The position of a command type in the variant, found by one comparison per
// alternative; kViewerCmdCount when the type is no alternative (or, which the
// set never does, stands in it twice).
template <class Command, class Variant>
struct CommandPosition;

template <class Command, class... Alternatives>
struct CommandPosition<Command, std::variant<Alternatives...>> {
    static constexpr std::size_t find() {
        constexpr bool matches[] = {std::is_same_v<Command, Alternatives>...};
        std::size_t found = sizeof...(Alternatives);
        for (std::size_t position = 0; position < sizeof...(Alternatives); ++position) {
            if (!matches[position]) continue;
            if (found != sizeof...(Alternatives)) return sizeof...(Alternatives);
            found = position;
        }
        return found;
    }
    static constexpr std::size_t value = find();
};

}  // namespace detail

// The declaration position of a command type ("SetFov" -> its index()).
template <class Command>
inline constexpr std::size_t kViewerCmdPosition = detail::CommandPosition<Command, ViewerCmdVariant>::value;

// A command is the variant itself (visit it, `std::get_if` it, compare
// `index()`). Over this many alternatives the standard library's own
// constructors cost the compiler dearly: each picks its alternative through
// an overload set of every alternative, or builds it through a nested union
// as deep as its position, and commands are built, queued and batched all
// over the viewer. So a command is made from one of its alternatives by
// position (`emplace`), and its copy, move and destruction are compiled once,
// in viewer_cmd_copy.cpp and viewer_cmd_lifetime.cpp. Making one from a
// command value is compiled there too: even one `emplace` of the variant
// instantiates its destruction over every alternative, which costs each file
// that builds a command several seconds.
struct ViewerCmd : ViewerCmdVariant {
    ViewerCmd();
    // Any command value, copied or moved in (`ViewerCmd{cmd::Quit{}}`, or
    // `return cmd::SetFov{45.0f};` where a command is expected).
    template <class Command>
        requires(kViewerCmdPosition<std::remove_cvref_t<Command>> < kViewerCmdCount)
    ViewerCmd(Command&& command)
        : ViewerCmd(made_from(kViewerCmdPosition<std::remove_cvref_t<Command>>, std::forward<Command>(command))) {}
    ViewerCmd(const ViewerCmd& other);
    ViewerCmd(ViewerCmd&& other) noexcept(std::is_nothrow_move_constructible_v<ViewerCmdVariant>);
    ViewerCmd& operator=(const ViewerCmd& other);
    ViewerCmd& operator=(ViewerCmd&& other) noexcept(std::is_nothrow_move_assignable_v<ViewerCmdVariant>);
    ~ViewerCmd();

private:
    // The alternative at `position`, which `value` points to, to be copied
    // (or moved) into the new command.
    struct CopiedFrom {
        std::size_t position;
        const void* value;
    };
    struct MovedFrom {
        std::size_t position;
        void* value;
    };
    template <class Command>
    static CopiedFrom made_from(std::size_t position, const Command& value) {
        return {position, &value};
    }
    template <class Command>
        requires(!std::is_lvalue_reference_v<Command> && !std::is_const_v<Command>)
    static MovedFrom made_from(std::size_t position, Command&& value) {
        return {position, &value};
    }
    explicit ViewerCmd(CopiedFrom from);
    explicit ViewerCmd(MovedFrom from);
};

// The command type at a declaration position.
template <std::size_t Position>
using ViewerCmdAt = std::variant_alternative_t<Position, ViewerCmdVariant>;

// The variant name ("SetFov").
std::string_view command_name(const ViewerCmd& command);

// A command of the named variant with every field at its zero value (empty
// texts and lists, absent optionals); nothing for an unknown name. Test
// drivers and tables build commands by name with it.
std::optional<ViewerCmd> default_command_named(std::string_view name);

// The text a person reads in logs: the name alone, the name with its fields in
// parentheses, or the name with "{ field: value, ... }".
std::string diagnostic_text(const ViewerCmd& command);

}  // namespace qv::viewer::commands

