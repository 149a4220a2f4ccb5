/*
 * Refuses or applies a batch of viewer commands, in the order of a priority table built at compile
 * time from the command list.
 */
#include "viewer/core/command_batch.hpp"

#include <algorithm>
#include <array>
#include <variant>

#include "viewer/core/viewer.hpp"

namespace qv::viewer {

namespace {

// Each command's QV_BATCH_ORDER from the command list, by its position there;
// a command without one sorts after every command that has one.
constexpr std::uint8_t kUnordered = 5;
constexpr auto kBatchOrder = [] {
    std::array<std::uint8_t, commands::kViewerCmdCount> order{};
    order.fill(kUnordered);
    std::size_t position = 0;
#define QV_COMMAND(Name, Route, Layout) ++position;
// The position has already moved past the command, hence the - 1: the third command's order lands
// at index 2, which the variant's index must match.
#define QV_BATCH_ORDER(n) order[position - 1] = n;
#include "viewer/commands/command_list.inc"
    return order;
}();
static_assert(std::all_of(kBatchOrder.begin(), kBatchOrder.end(), [](std::uint8_t n) { return n <= kUnordered; }));

}  // namespace

std::uint8_t command_priority(const commands::ViewerCmd& cmd) { return kBatchOrder[cmd.index()]; }

std::optional<std::string> apply_command_batch(Viewer& viewer, std::vector<commands::ViewerCmd> batch) {
    // Comes before the sort and the first command, so a refusal here has applied nothing.
    if (auto refused = viewer.preflight_command_batch(batch)) return refused;
    // Stability keeps commands of equal priority in the caller's order.
    std::stable_sort(batch.begin(), batch.end(),
                     [](const commands::ViewerCmd& a, const commands::ViewerCmd& b) { return command_priority(a) < command_priority(b); });
    for (commands::ViewerCmd& cmd : batch)
        if (auto refused = viewer.handle_cmd(std::move(cmd))) return refused;
    return std::nullopt;
}

}  // namespace qv::viewer
