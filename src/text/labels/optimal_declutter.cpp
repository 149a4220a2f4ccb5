#include "text/labels/optimal_declutter.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace qv::text::labels {

namespace {

using Int = __int128;

constexpr double kTwoPow63 = 9223372036854775808.0;
constexpr std::int64_t kCoordinateScale = 16;
constexpr std::int64_t kWeightScale = 1024;
constexpr Int kPartsPerBillion = 1000000000;

// Half away from zero, saturating at the ends of the signed 64-bit range.
std::int64_t saturating_round(double value) {
    const double r = std::round(value);
    if (r >= kTwoPow63) return std::numeric_limits<std::int64_t>::max();
    if (r <= -kTwoPow63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

CandidateError candidate_error(CandidateErrorKind kind, const DeclutterCandidate& c) {
    return {kind, c.label_id, c.candidate_index, {}};
}

CandidateError candidate_error(CandidateErrorKind kind, const SolverCandidate& c) {
    return {kind, c.label_id, c.candidate_index, {}};
}

Result<SolverCandidate, CandidateError> quantize(const DeclutterCandidate& c) {
    for (const float v : c.box)
        if (!std::isfinite(v)) return unexpected(candidate_error(CandidateErrorKind::NonFiniteBounds, c));
    if (!std::isfinite(c.weight)) return unexpected(candidate_error(CandidateErrorKind::NonFiniteWeight, c));
    if (c.weight < 0.0) return unexpected(candidate_error(CandidateErrorKind::NegativeWeight, c));
    for (const float v : c.box)
        if (std::fabs(static_cast<double>(v) * kCoordinateScale) > kTwoPow63)
            return unexpected(candidate_error(CandidateErrorKind::QuantizedOutOfRange, c));
    if (std::fabs(c.weight * kWeightScale) > kTwoPow63)
        return unexpected(candidate_error(CandidateErrorKind::QuantizedOutOfRange, c));
    const auto scaled = [](float v) { return saturating_round(static_cast<double>(v) * kCoordinateScale); };
    SolverCandidate q;
    q.label_id = c.label_id;
    q.candidate_index = c.candidate_index;
    q.visible = c.visible;
    q.min_x = scaled(std::min(c.box[0], c.box[2]));
    q.min_y = scaled(std::min(c.box[1], c.box[3]));
    q.max_x = scaled(std::max(c.box[0], c.box[2]));
    q.max_y = scaled(std::max(c.box[1], c.box[3]));
    if (q.min_x >= q.max_x || q.min_y >= q.max_y)
        return unexpected(candidate_error(CandidateErrorKind::DegenerateBounds, c));
    q.weight = saturating_round(c.weight * kWeightScale);
    return q;
}

struct Frame {
    bool applied = false;
    std::size_t candidate = 0;
    std::size_t next = 0;
};

struct Incumbent {
    Int objective = 0;
    Int count = 0;
    std::vector<std::int64_t> choices;
    std::vector<RationaleRecord> records;
};

Result<std::vector<RationaleRecord>, CandidateError> committed(const std::vector<LabelGroup>& groups,
                                                              const std::vector<std::int64_t>& choices,
                                                              const std::vector<SolverCandidate>& all,
                                                              std::int64_t margin) {
    auto records = record_committed_selection(groups, choices, all, margin);
    if (!records) return unexpected(CandidateError::overflow(records.error()));
    return std::move(records).value();
}

Result<Incumbent, CandidateError> greedy_incumbent(const std::vector<LabelGroup>& groups,
                                                   const std::vector<SolverCandidate>& all, std::int64_t margin) {
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t g = 0; g < groups.size(); ++g)
        for (std::size_t i = 0; i < groups[g].candidates.size(); ++i) pairs.emplace_back(g, i);
    const auto of = [&](const std::pair<std::size_t, std::size_t>& p) -> const SolverCandidate& {
        return groups[p.first].candidates[p.second];
    };
    std::stable_sort(pairs.begin(), pairs.end(), [&](const auto& a, const auto& b) {
        const SolverCandidate& x = of(a);
        const SolverCandidate& y = of(b);
        return std::make_tuple(-static_cast<Int>(x.weight), x.label_id, x.candidate_index) <
               std::make_tuple(-static_cast<Int>(y.weight), y.label_id, y.candidate_index);
    });
    Incumbent best;
    best.choices.assign(groups.size(), -1);
    std::vector<const SolverCandidate*> chosen;
    for (const auto& p : pairs) {
        if (best.choices[p.first] >= 0) continue;
        const SolverCandidate& c = of(p);
        if (std::any_of(chosen.begin(), chosen.end(),
                        [&](const SolverCandidate* other) { return boxes_conflict(c, *other, margin); }))
            continue;
        best.choices[p.first] = static_cast<std::int64_t>(p.second);
        chosen.push_back(&c);
        if (__builtin_add_overflow(best.count, Int{1}, &best.count))
            return unexpected(CandidateError::overflow("greedy incumbent cardinality"));
        if (__builtin_add_overflow(best.objective, Int{c.weight}, &best.objective))
            return unexpected(CandidateError::overflow("greedy incumbent objective"));
    }
    auto records = committed(groups, best.choices, all, margin);
    if (!records) return unexpected(std::move(records).error());
    best.records = std::move(records).value();
    return best;
}

}  // namespace

std::string CandidateError::message() const {
    switch (kind) {
        case CandidateErrorKind::InvalidConfiguration: return "invalid solver configuration: " + what;
        case CandidateErrorKind::ArithmeticOverflow: return "solver arithmetic overflow: " + what;
        default: break;
    }
    const char* reason = "";
    switch (kind) {
        case CandidateErrorKind::NonFiniteBounds: reason = "bounds must be finite"; break;
        case CandidateErrorKind::NonFiniteWeight: reason = "weight must be finite"; break;
        case CandidateErrorKind::NegativeWeight: reason = "weight must be non-negative"; break;
        case CandidateErrorKind::QuantizedOutOfRange: reason = "quantized value is out of range"; break;
        case CandidateErrorKind::DegenerateBounds: reason = "bounds must remain non-degenerate after quantization"; break;
        case CandidateErrorKind::DuplicateIdentity: reason = "candidate identity is duplicated"; break;
        default: break;
    }
    return "candidate (" + std::to_string(label_id) + ", " + std::to_string(candidate_index) + "): " + reason;
}

std::optional<std::string> declutter_argument_error(double gap_tolerance, float margin) {
    if (!(gap_tolerance >= 0.0 && gap_tolerance <= 1.0)) return "gap_tolerance must be within [0.0, 1.0]";
    if (!std::isfinite(margin) || margin < 0.0f) return "margin must be finite and >= 0";
    return std::nullopt;
}

Result<DeclutterResult, CandidateError> declutter_optimal(std::span<const DeclutterCandidate> input,
                                                          double gap_tolerance,
                                                          std::optional<std::uint64_t> node_budget, float margin) {
    std::vector<SolverCandidate> all;
    all.reserve(input.size());
    for (const DeclutterCandidate& c : input) {
        auto q = quantize(c);
        if (!q) return unexpected(std::move(q).error());
        all.push_back(*q);
    }
    const double scaled_margin = static_cast<double>(margin) * kCoordinateScale;
    if (scaled_margin > kTwoPow63)
        return unexpected(CandidateError{CandidateErrorKind::InvalidConfiguration, 0, 0,
                                         "margin exceeds the quantized coordinate range"});
    std::stable_sort(all.begin(), all.end(), [](const SolverCandidate& a, const SolverCandidate& b) {
        return std::tie(a.label_id, a.candidate_index) < std::tie(b.label_id, b.candidate_index);
    });
    for (std::size_t i = 1; i < all.size(); ++i)
        if (all[i].label_id == all[i - 1].label_id && all[i].candidate_index == all[i - 1].candidate_index)
            return unexpected(candidate_error(CandidateErrorKind::DuplicateIdentity, all[i]));

    DeclutterResult result;
    for (const SolverCandidate& c : all)
        if (!c.visible) result.records.emplace_back(VisibilityFilteredRecord{c.label_id, c.candidate_index});

    std::vector<LabelGroup> groups;
    for (const SolverCandidate& c : all) {
        if (!c.visible) continue;
        if (groups.empty() || groups.back().label_id != c.label_id) groups.push_back({c.label_id, {}, c.weight});
        groups.back().candidates.push_back(c);
        groups.back().best_weight = std::max(groups.back().best_weight, Int{c.weight});
    }
    std::stable_sort(groups.begin(), groups.end(), [](const LabelGroup& a, const LabelGroup& b) {
        if (a.best_weight != b.best_weight) return a.best_weight > b.best_weight;
        return a.label_id < b.label_id;
    });
    const std::size_t n = groups.size();
    std::vector<Int> ub(n + 1, 0);
    for (std::size_t k = n; k-- > 0;)
        if (__builtin_add_overflow(ub[k + 1], groups[k].best_weight, &ub[k]))
            return unexpected(CandidateError::overflow("objective upper bound"));
    const Int gap_ppb = static_cast<Int>(std::floor(gap_tolerance * 1e9));
    const std::int64_t m = saturating_round(scaled_margin);

    SolverRecord solver;
    solver.gap_tolerance = gap_tolerance;
    if (n == 0) {
        solver.certified = true;
        result.records.emplace_back(solver);
        return result;
    }

    auto greedy = greedy_incumbent(groups, all, m);
    if (!greedy) return unexpected(std::move(greedy).error());
    Incumbent best = std::move(greedy).value();

    std::vector<std::int64_t> choice(n, -1);
    Int objective = 0;
    Int count = 0;
    std::uint64_t nodes = 0;
    Int largest_pruned = 0;
    bool exhausted = false;
    std::vector<Frame> stack;
    stack.reserve(n);
    stack.push_back({});
    while (!stack.empty()) {
        const std::size_t d = stack.size() - 1;
        Frame& frame = stack.back();
        const LabelGroup& group = groups[d];
        if (frame.applied) {
            if (__builtin_sub_overflow(objective, Int{group.candidates[frame.candidate].weight}, &objective))
                return unexpected(CandidateError::overflow("search backtrack objective"));
            if (count <= 0) return unexpected(CandidateError::overflow("search backtrack cardinality"));
            --count;
            choice[d] = -1;
            frame.applied = false;
        }
        if (frame.next > group.candidates.size()) {
            stack.pop_back();
            continue;
        }
        if (node_budget && nodes >= *node_budget) {
            exhausted = true;
            break;
        }
        const std::size_t option = frame.next++;
        ++nodes;
        const bool is_candidate = option < group.candidates.size();
        Int added = 0;
        Int chosen = 0;
        if (is_candidate) {
            const SolverCandidate& c = group.candidates[option];
            bool conflicts = false;
            for (std::size_t k = 0; k < d && !conflicts; ++k)
                conflicts = stack[k].applied &&
                            boxes_conflict(c, groups[k].candidates[stack[k].candidate], m);
            if (conflicts) continue;
            added = c.weight;
            chosen = 1;
        }
        Int next_objective = 0;
        Int bound = 0;
        if (__builtin_add_overflow(objective, added, &next_objective) ||
            __builtin_add_overflow(ub[d + 1], next_objective, &bound))
            return unexpected(CandidateError::overflow("branch upper bound"));
        Int count_bound = 0;
        if (__builtin_add_overflow(count, chosen, &count_bound) ||
            __builtin_add_overflow(count_bound, static_cast<Int>(n - d - 1), &count_bound))
            return unexpected(CandidateError::overflow("cardinality upper bound"));
        bool prune = false;
        if (best.objective < bound) {
            Int allowed = 0;
            Int difference = 0;
            Int improvement = 0;
            if (__builtin_mul_overflow(bound, gap_ppb, &allowed) ||
                __builtin_sub_overflow(bound, best.objective, &difference) ||
                __builtin_mul_overflow(difference, kPartsPerBillion, &improvement))
                return unexpected(CandidateError::overflow("relative gap comparison"));
            prune = allowed >= improvement;
        } else if (bound < best.objective) {
            prune = true;
        } else {
            prune = count_bound <= best.count;
        }
        if (prune) {
            largest_pruned = std::max(largest_pruned, bound);
            continue;
        }
        if (is_candidate) {
            if (__builtin_add_overflow(count, Int{1}, &count))
                return unexpected(CandidateError::overflow("search cardinality"));
            choice[d] = static_cast<std::int64_t>(option);
            frame.applied = true;
            frame.candidate = option;
        }
        objective = next_objective;
        if (d + 1 == n) {
            if (objective > best.objective || (objective == best.objective && count > best.count)) {
                auto records = committed(groups, choice, all, m);
                if (!records) return unexpected(std::move(records).error());
                best.choices = choice;
                best.records = std::move(records).value();
                best.objective = objective;
                best.count = count;
            }
        } else {
            stack.push_back({});  // `frame` is not used past this point
        }
    }

    const Int upper_bound = exhausted ? ub[0] : std::max(best.objective, largest_pruned);
    solver.certified = !exhausted;
    solver.budget_exhausted = exhausted;
    solver.nodes_explored = nodes;
    solver.objective = best.objective;
    solver.upper_bound = upper_bound;
    solver.gap = upper_bound <= 0 ? 0.0
                                  : (static_cast<double>(upper_bound) - static_cast<double>(best.objective)) /
                                        static_cast<double>(upper_bound);
    for (std::size_t g = 0; g < n; ++g)
        if (best.choices[g] >= 0)
            result.placements.emplace_back(groups[g].label_id,
                                           groups[g].candidates[static_cast<std::size_t>(best.choices[g])].candidate_index);
    std::sort(result.placements.begin(), result.placements.end());
    for (auto& record : best.records) result.records.push_back(std::move(record));
    result.records.emplace_back(solver);
    result.gap = solver.gap;
    return result;
}

}  // namespace qv::text::labels
