// Copying a command: compiled alone, since over the command set's many
// alternatives these are the slowest members of the viewer to compile (see
// viewer_cmd.hpp). Each alternative has its own small copy function, and the
// source's index() (or, for a command made from a value, the value's
// position) picks one from a table.
#include <array>
#include <cstddef>
#include <utility>

#include "viewer/commands/viewer_cmd.hpp"
#include "viewer/commands/viewer_cmd_valueless.hpp"

namespace qv::viewer::commands {

namespace {

using CopyAlternative = void (*)(ViewerCmdVariant& to, const ViewerCmdVariant& from);
using CopyValue = void (*)(ViewerCmdVariant& to, const void* value);

template <std::size_t Position>
void copy_construct_value(ViewerCmdVariant& to, const void* value) {
    to.emplace<Position>(*static_cast<const ViewerCmdAt<Position>*>(value));
}

template <std::size_t Position>
void copy_construct_alternative(ViewerCmdVariant& to, const ViewerCmdVariant& from) {
    copy_construct_value<Position>(to, std::get_if<Position>(&from));
}

// As the variant's own copy assignment: the same alternative is assigned; any
// other is copied first and then moved in, so a copy that throws leaves the
// target as it was.
template <std::size_t Position>
void copy_assign_alternative(ViewerCmdVariant& to, const ViewerCmdVariant& from) {
    const ViewerCmdAt<Position>& value = *std::get_if<Position>(&from);
    if (to.index() == Position) {
        *std::get_if<Position>(&to) = value;
        return;
    }
    ViewerCmdAt<Position> copy(value);
    to.emplace<Position>(std::move(copy));
}

template <std::size_t... Positions>
constexpr std::array<CopyAlternative, sizeof...(Positions)> copy_constructors(std::index_sequence<Positions...>) {
    return {&copy_construct_alternative<Positions>...};
}

template <std::size_t... Positions>
constexpr std::array<CopyValue, sizeof...(Positions)> value_copies(std::index_sequence<Positions...>) {
    return {&copy_construct_value<Positions>...};
}

template <std::size_t... Positions>
constexpr std::array<CopyAlternative, sizeof...(Positions)> copy_assignments(std::index_sequence<Positions...>) {
    return {&copy_assign_alternative<Positions>...};
}

constexpr auto kCopyConstructors = copy_constructors(std::make_index_sequence<kViewerCmdCount>{});
constexpr auto kCopyAssignments = copy_assignments(std::make_index_sequence<kViewerCmdCount>{});
constexpr auto kValueCopies = value_copies(std::make_index_sequence<kViewerCmdCount>{});

}  // namespace

ViewerCmd::ViewerCmd(CopiedFrom from) : ViewerCmdVariant() { kValueCopies[from.position](*this, from.value); }

ViewerCmd::ViewerCmd(const ViewerCmd& other) : ViewerCmdVariant() {
    if (other.valueless_by_exception()) {
        detail::become_valueless(*this, other);
        return;
    }
    kCopyConstructors[other.index()](*this, other);
}

ViewerCmd& ViewerCmd::operator=(const ViewerCmd& other) {
    if (other.valueless_by_exception()) {
        detail::become_valueless(*this, other);
        return *this;
    }
    kCopyAssignments[other.index()](*this, other);
    return *this;
}

}  // namespace qv::viewer::commands
