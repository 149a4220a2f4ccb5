#include "text/labels/declutter_rationale.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>
#include <utility>

namespace qv::text::labels {

namespace {

std::string decimals(double value, int digits) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.*f", digits, value);
    return buffer;
}

const char* truth_text(bool value) { return value ? "true" : "false"; }

void sort_conflicts(std::vector<ConflictEntry>& conflicts) {
    std::sort(conflicts.begin(), conflicts.end(), [](const ConflictEntry& a, const ConflictEntry& b) {
        return std::tie(a.label_id, a.candidate_index, a.overlap_area) <
               std::tie(b.label_id, b.candidate_index, b.overlap_area);
    });
}

__int128 axis_overlap(std::int64_t a_min, std::int64_t a_max, std::int64_t b_min, std::int64_t b_max) {
    const __int128 overlap = static_cast<__int128>(std::min(a_max, b_max)) - std::max(a_min, b_min);
    return overlap < 0 ? 0 : overlap;
}

}  // namespace

bool boxes_conflict(const SolverCandidate& a, const SolverCandidate& b, std::int64_t margin) noexcept {
    // In 128 bits: a margin near the coordinate range cannot wrap.
    const __int128 m = margin;
    return b.max_x >= a.min_x - m && a.max_x + m >= b.min_x && b.max_y >= a.min_y - m && a.max_y + m >= b.min_y;
}

std::optional<__int128> overlap_area(const SolverCandidate& a, const SolverCandidate& b) noexcept {
    __int128 area = 0;
    if (__builtin_mul_overflow(axis_overlap(a.min_x, a.max_x, b.min_x, b.max_x),
                               axis_overlap(a.min_y, a.max_y, b.min_y, b.max_y), &area))
        return std::nullopt;
    return area;
}

Result<std::vector<RationaleRecord>, std::string> record_committed_selection(
    const std::vector<LabelGroup>& groups, const std::vector<std::int64_t>& choices,
    const std::vector<SolverCandidate>& candidates, std::int64_t margin) {
    std::vector<const SolverCandidate*> placed;
    for (std::size_t g = 0; g < groups.size(); ++g)
        if (choices[g] >= 0) placed.push_back(&groups[g].candidates[static_cast<std::size_t>(choices[g])]);
    // Sorted, so that testing every candidate against the chosen ones does not
    // cost a scan of the placed list each.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> chosen_ids;
    chosen_ids.reserve(placed.size());
    for (const SolverCandidate* p : placed) chosen_ids.emplace_back(p->label_id, p->candidate_index);
    std::sort(chosen_ids.begin(), chosen_ids.end());
    const auto is_chosen = [&](const SolverCandidate& c) {
        return std::binary_search(chosen_ids.begin(), chosen_ids.end(), std::make_pair(c.label_id, c.candidate_index));
    };

    std::vector<std::size_t> order(groups.size());
    for (std::size_t g = 0; g < order.size(); ++g) order[g] = g;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return groups[a].label_id < groups[b].label_id; });

    std::vector<RationaleRecord> records;
    records.reserve(groups.size());
    for (const std::size_t g : order) {
        const LabelGroup& group = groups[g];
        if (choices[g] >= 0) {
            const SolverCandidate& chosen = group.candidates[static_cast<std::size_t>(choices[g])];
            PlacedRecord record{chosen.label_id, chosen.candidate_index, chosen.weight, {}};
            for (const SolverCandidate& other : candidates) {
                if (!other.visible || other.label_id == group.label_id || !boxes_conflict(chosen, other, margin) ||
                    is_chosen(other))
                    continue;
                const auto area = overlap_area(chosen, other);
                if (!area) return unexpected(std::string("overlap area"));
                record.displaced.push_back({other.label_id, other.candidate_index, *area});
            }
            sort_conflicts(record.displaced);
            records.emplace_back(std::move(record));
            continue;
        }
        const SolverCandidate* representative = &group.candidates.front();
        for (const SolverCandidate& c : group.candidates)
            if (c.weight > representative->weight) representative = &c;  // ascending index: first of a tie stays
        DroppedRecord record{representative->label_id, representative->candidate_index, representative->weight, false, {}};
        for (const SolverCandidate* blocker : placed) {
            if (!boxes_conflict(*representative, *blocker, margin)) continue;
            const auto area = overlap_area(*representative, *blocker);
            if (!area) return unexpected(std::string("overlap area"));
            record.blocking.push_back({blocker->label_id, blocker->candidate_index, *area});
            if (blocker->weight > representative->weight) record.priority_lost = true;
        }
        sort_conflicts(record.blocking);
        records.emplace_back(std::move(record));
    }
    return records;
}

std::string conflicts_to_text(const std::vector<ConflictEntry>& conflicts) {
    std::string text;
    for (const ConflictEntry& c : conflicts) {
        if (!text.empty()) text += ", ";
        text += "label " + std::to_string(c.label_id) + " candidate " + std::to_string(c.candidate_index) +
                " (overlap " + decimals(static_cast<double>(c.overlap_area) * (1.0 / 256.0), 2) + " px^2)";
    }
    return text;
}

std::string render_record(const RationaleRecord& record) {
    struct Render {
        std::string operator()(const PlacedRecord& r) const {
            std::string line = "placed label " + std::to_string(r.label_id) + " at candidate " +
                               std::to_string(r.candidate_index) + " (weight " +
                               decimals(static_cast<double>(r.weight) / 1024.0, 3) + ")";
            if (!r.displaced.empty()) line += "; displaced " + conflicts_to_text(r.displaced);
            return line;
        }
        std::string operator()(const DroppedRecord& r) const {
            return "dropped label " + std::to_string(r.label_id) + " candidate " + std::to_string(r.candidate_index) +
                   " (" + (r.priority_lost ? "priority_lost" : "collision") + "): blocked by " +
                   conflicts_to_text(r.blocking);
        }
        std::string operator()(const VisibilityFilteredRecord& r) const {
            return "label " + std::to_string(r.label_id) + " candidate " + std::to_string(r.candidate_index) +
                   " excluded by the caller-supplied visibility gate";
        }
        std::string operator()(const SolverRecord& r) const {
            return "solver: " + std::to_string(r.nodes_explored) + " nodes explored, certified=" +
                   truth_text(r.certified) + ", budget_exhausted=" + truth_text(r.budget_exhausted) +
                   ", objective=" + decimals(static_cast<double>(r.objective) / 1024.0, 3) +
                   ", upper_bound=" + decimals(static_cast<double>(r.upper_bound) / 1024.0, 3) +
                   ", gap=" + decimals(r.gap, 6) + " (tolerance " + decimals(r.gap_tolerance, 6) + ")";
        }
    };
    return std::visit(Render{}, record);
}

}  // namespace qv::text::labels
