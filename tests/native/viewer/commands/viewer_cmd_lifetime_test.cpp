// Making, copying, moving and assigning commands: each keeps the source's
// alternative and every field of it.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>

#include "viewer/commands/viewer_cmd.hpp"

namespace qv::viewer::commands {
namespace {

// The command at a declaration position, every field at its zero value.
ViewerCmd zero_command_at(std::size_t position) {
    ViewerCmd out;
    [&]<std::size_t... P>(std::index_sequence<P...>) {
        ((P == position ? (out.emplace<P>(), true) : false) || ...);
    }(std::make_index_sequence<kViewerCmdCount>{});
    return out;
}

cmd::AddLabel sample_label() {
    cmd::AddLabel label;
    label.id = 42;
    label.text = "a label long enough to live on the heap, not in the string";
    label.world_pos = {1.0, -2.0, 3.5};
    label.size = 14.0f;
    label.color = std::array<float, 4>{1.0f, 0.5f, 0.25f, 1.0f};
    label.priority = -3;
    return label;
}

TEST(ViewerCmdLifetime, AnAlternativeValueBecomesTheCommandAtItsPosition) {
    static_assert(kViewerCmdPosition<cmd::GiToggle> == 0);
    static_assert(kViewerCmdPosition<cmd::LoadObj> == 7);
    static_assert(kViewerCmdPosition<cmd::SetTaaParams> == kViewerCmdCount - 1);
    static_assert(kViewerCmdPosition<int> == kViewerCmdCount);
    static_assert(!std::is_constructible_v<ViewerCmd, int>);
    static_assert(!std::is_constructible_v<ViewerCmd, std::string>);

    const cmd::LoadObj load{"meshes/a.obj"};
    const ViewerCmd copied = load;  // from an lvalue: the value is copied
    EXPECT_EQ(copied.index(), 7u);
    EXPECT_EQ(std::get<cmd::LoadObj>(copied).path, "meshes/a.obj");
    EXPECT_EQ(load.path, "meshes/a.obj");

    cmd::AddLabel label = sample_label();
    const std::string expected = diagnostic_text(ViewerCmd{label});
    const ViewerCmd moved = std::move(label);
    EXPECT_EQ(moved.index(), kViewerCmdPosition<cmd::AddLabel>);
    EXPECT_EQ(diagnostic_text(moved), expected);
    EXPECT_EQ(std::get<cmd::AddLabel>(moved).text, "a label long enough to live on the heap, not in the string");
}

TEST(ViewerCmdLifetime, CopiesAndMovesKeepTheAlternativeAndItsFields) {
    const ViewerCmd source = sample_label();
    const std::string text = diagnostic_text(source);

    const ViewerCmd copy(source);
    EXPECT_EQ(copy.index(), source.index());
    EXPECT_EQ(diagnostic_text(copy), text);
    EXPECT_EQ(diagnostic_text(source), text);

    ViewerCmd from = source;
    const ViewerCmd moved(std::move(from));
    EXPECT_EQ(moved.index(), source.index());
    EXPECT_EQ(diagnostic_text(moved), text);
}

TEST(ViewerCmdLifetime, AssignmentsReplaceAnotherAlternativeOrAssignTheSameOne) {
    const ViewerCmd label = sample_label();
    const ViewerCmd load = cmd::LoadObj{"b.obj"};

    ViewerCmd target = cmd::Quit{};
    target = label;  // another alternative: replaced
    EXPECT_EQ(target.index(), label.index());
    EXPECT_EQ(diagnostic_text(target), diagnostic_text(label));

    cmd::AddLabel other = sample_label();
    other.text = "other";
    other.size.reset();
    target = ViewerCmd{other};  // the same alternative, moved in
    EXPECT_EQ(std::get<cmd::AddLabel>(target).text, "other");
    EXPECT_FALSE(std::get<cmd::AddLabel>(target).size);

    target = label;  // the same alternative, copied
    EXPECT_EQ(diagnostic_text(target), diagnostic_text(label));

    const ViewerCmd& same = target;
    target = same;  // onto itself
    EXPECT_EQ(diagnostic_text(target), diagnostic_text(label));

    ViewerCmd moved_from = load;
    target = std::move(moved_from);
    EXPECT_EQ(target.index(), load.index());
    EXPECT_EQ(std::get<cmd::LoadObj>(target).path, "b.obj");

    target = cmd::SetFov{45.0f};  // a plain value, assigned through a command
    EXPECT_EQ(target.index(), kViewerCmdPosition<cmd::SetFov>);
}

TEST(ViewerCmdLifetime, EveryAlternativeCopiesMovesAndAssignsToItsOwnPosition) {
    for (std::size_t position = 0; position < kViewerCmdCount; ++position) {
        SCOPED_TRACE(position);
        const ViewerCmd source = zero_command_at(position);
        const std::string text = diagnostic_text(source);

        const ViewerCmd copy(source);
        EXPECT_EQ(copy.index(), position);
        EXPECT_EQ(diagnostic_text(copy), text);

        ViewerCmd from = source;
        const ViewerCmd moved(std::move(from));
        EXPECT_EQ(moved.index(), position);

        // Onto a command of another alternative, and onto one of its own.
        ViewerCmd assigned = zero_command_at((position + 1) % kViewerCmdCount);
        assigned = source;
        EXPECT_EQ(assigned.index(), position);
        EXPECT_EQ(diagnostic_text(assigned), text);
        assigned = copy;
        EXPECT_EQ(assigned.index(), position);
    }
}

// A command made from a copy and one made from a move of the same value.
void expect_made_at(std::size_t position, const ViewerCmd& copied, const ViewerCmd& moved) {
    SCOPED_TRACE(position);
    EXPECT_EQ(copied.index(), position);
    EXPECT_EQ(moved.index(), position);
    EXPECT_EQ(diagnostic_text(moved), diagnostic_text(copied));
}

TEST(ViewerCmdLifetime, EveryAlternativeValueIsCopiedOrMovedToItsOwnPosition) {
    const auto make = [](std::size_t position, auto value) {
        const ViewerCmd copied = std::as_const(value);
        expect_made_at(position, copied, ViewerCmd(std::move(value)));
    };
    [&]<std::size_t... P>(std::index_sequence<P...>) {
        (make(P, ViewerCmdAt<P>{}), ...);
    }(std::make_index_sequence<kViewerCmdCount>{});

    // A value that holds something: the copy keeps the source, the move
    // takes what it holds.
    cmd::LoadObj source{std::string(64, 'p') + ".obj"};
    const ViewerCmd copied = std::as_const(source);
    EXPECT_EQ(std::get<cmd::LoadObj>(copied).path, source.path);
    const ViewerCmd moved(std::move(source));
    EXPECT_EQ(std::get<cmd::LoadObj>(moved).path, std::get<cmd::LoadObj>(copied).path);
    EXPECT_TRUE(source.path.empty()) << "the move copied";
}

// A path whose making throws: emplacing a command from it leaves the
// command without a value.
struct ThrowingPath {
    operator std::string() const { throw std::runtime_error("no path"); }
};

ViewerCmd valueless_command() {
    ViewerCmd out = cmd::LoadObj{"a.obj"};
    EXPECT_THROW(out.emplace<kViewerCmdPosition<cmd::LoadObj>>(ThrowingPath{}), std::runtime_error);
    return out;
}

TEST(ViewerCmdLifetime, ACommandWithoutAValueCopiesAndMovesAsOneWithoutAValue) {
    const ViewerCmd empty = valueless_command();
    ASSERT_TRUE(empty.valueless_by_exception());

    const ViewerCmd copy(empty);
    EXPECT_TRUE(copy.valueless_by_exception());
    ViewerCmd from = valueless_command();
    const ViewerCmd moved(std::move(from));
    EXPECT_TRUE(moved.valueless_by_exception());

    // Assigned over a command with a value, either way, the value goes.
    ViewerCmd copied_over = sample_label();
    copied_over = empty;
    EXPECT_TRUE(copied_over.valueless_by_exception());
    ViewerCmd moved_over = sample_label();
    moved_over = valueless_command();
    EXPECT_TRUE(moved_over.valueless_by_exception());

    // And a command without a value takes one again from a copy.
    ViewerCmd refilled = valueless_command();
    refilled = ViewerCmd{cmd::LoadObj{"b.obj"}};
    ASSERT_FALSE(refilled.valueless_by_exception());
    EXPECT_EQ(std::get<cmd::LoadObj>(refilled).path, "b.obj");
    const ViewerCmd source = cmd::LoadObj{"c.obj"};
    refilled = valueless_command();
    refilled = source;
    EXPECT_EQ(std::get<cmd::LoadObj>(refilled).path, "c.obj");
}

}  // namespace
}  // namespace qv::viewer::commands
