// Making, moving and destroying a command: compiled alone, apart from the
// copies, so the two build in parallel (see viewer_cmd.hpp). A move picks the
// source's alternative (or the moved value's position) from a table of one
// small function each.
#include <array>
#include <cstddef>
#include <utility>

#include "viewer/commands/viewer_cmd.hpp"
#include "viewer/commands/viewer_cmd_valueless.hpp"

namespace qv::viewer::commands {

namespace {

using MoveAlternative = void (*)(ViewerCmdVariant& to, ViewerCmdVariant& from);
using MoveValue = void (*)(ViewerCmdVariant& to, void* value);

template <std::size_t Position>
void move_construct_value(ViewerCmdVariant& to, void* value) {
    to.emplace<Position>(std::move(*static_cast<ViewerCmdAt<Position>*>(value)));
}

template <std::size_t Position>
void move_construct_alternative(ViewerCmdVariant& to, ViewerCmdVariant& from) {
    move_construct_value<Position>(to, std::get_if<Position>(&from));
}

template <std::size_t... Positions>
constexpr std::array<MoveAlternative, sizeof...(Positions)> move_constructors(std::index_sequence<Positions...>) {
    return {&move_construct_alternative<Positions>...};
}

template <std::size_t... Positions>
constexpr std::array<MoveValue, sizeof...(Positions)> value_moves(std::index_sequence<Positions...>) {
    return {&move_construct_value<Positions>...};
}

constexpr auto kMoveConstructors = move_constructors(std::make_index_sequence<kViewerCmdCount>{});
constexpr auto kValueMoves = value_moves(std::make_index_sequence<kViewerCmdCount>{});

}  // namespace

ViewerCmd::ViewerCmd() = default;
ViewerCmd::ViewerCmd(MovedFrom from) : ViewerCmdVariant() { kValueMoves[from.position](*this, from.value); }
ViewerCmd::ViewerCmd(ViewerCmd&& other) noexcept(std::is_nothrow_move_constructible_v<ViewerCmdVariant>)
    : ViewerCmdVariant() {
    if (other.valueless_by_exception()) {
        detail::become_valueless(*this, other);
        return;
    }
    kMoveConstructors[other.index()](*this, other);
}
ViewerCmd& ViewerCmd::operator=(ViewerCmd&& other) noexcept(std::is_nothrow_move_assignable_v<ViewerCmdVariant>) =
    default;
ViewerCmd::~ViewerCmd() = default;

}  // namespace qv::viewer::commands
