// The typed decision records of a declutter solve and the texts derived
// from them. A record holds only facts of the solution; every text line is
// a mechanical rendering of one record.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "foundation/core/result.hpp"

namespace qv::text::labels {

// A candidate after quantisation: sixteenths of a pixel, min < max, and the
// weight in 1/1024 units.
struct SolverCandidate {
    std::uint64_t label_id = 0;
    std::int64_t min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    std::int64_t weight = 0;
    std::uint32_t candidate_index = 0;
    bool visible = true;
};

// The visible candidates of one label, ascending candidate_index, and the
// largest of their weights.
struct LabelGroup {
    std::uint64_t label_id = 0;
    std::vector<SolverCandidate> candidates;
    __int128 best_weight = 0;
};

// Another candidate in conflict, and the overlap in 1/256 square pixels.
struct ConflictEntry {
    std::uint64_t label_id = 0;
    std::uint32_t candidate_index = 0;
    __int128 overlap_area = 0;
};

struct PlacedRecord {
    std::uint64_t label_id = 0;
    std::uint32_t candidate_index = 0;
    std::int64_t weight = 0;
    std::vector<ConflictEntry> displaced;
};

struct DroppedRecord {
    std::uint64_t label_id = 0;
    std::uint32_t candidate_index = 0;  // the label's representative
    std::int64_t weight = 0;
    bool priority_lost = false;
    std::vector<ConflictEntry> blocking;
};

struct VisibilityFilteredRecord {
    std::uint64_t label_id = 0;
    std::uint32_t candidate_index = 0;
};

struct SolverRecord {
    bool certified = false;
    bool budget_exhausted = false;
    std::uint64_t nodes_explored = 0;
    double gap = 0.0;
    double gap_tolerance = 0.0;
    __int128 objective = 0;
    __int128 upper_bound = 0;
};

using RationaleRecord = std::variant<PlacedRecord, DroppedRecord, VisibilityFilteredRecord, SolverRecord>;

// Closed boxes, grown by the margin: boxes whose gap along every axis is at
// most `margin` conflict, touching ones included.
bool boxes_conflict(const SolverCandidate& a, const SolverCandidate& b, std::int64_t margin) noexcept;

// The overlap of two boxes (the margin plays no part); nullopt when the
// area does not fit in 128 bits.
std::optional<__int128> overlap_area(const SolverCandidate& a, const SolverCandidate& b) noexcept;

// The Placed or Dropped record of every group, ascending label id.
// `choices` holds, per group, the position of the chosen candidate or -1;
// `candidates` is every quantised candidate in identity order, invisible
// ones included. The error is the name of the overflowing operation.
Result<std::vector<RationaleRecord>, std::string> record_committed_selection(
    const std::vector<LabelGroup>& groups, const std::vector<std::int64_t>& choices,
    const std::vector<SolverCandidate>& candidates, std::int64_t margin);

std::string conflicts_to_text(const std::vector<ConflictEntry>& conflicts);
std::string render_record(const RationaleRecord& record);

}  // namespace qv::text::labels
