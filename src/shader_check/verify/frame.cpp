/*
 * Combines and compares abstract frames where control flow meets. Joining and widening follow the
 * same pattern: value lists are combined slot by slot, while fact maps shrink to what both frames
 * support. `join` changes its own frame, whereas `widened` works on a copy and leaves both inputs
 * as they were. The helpers come in pairs, one for ordinary maps and one for `ExpressionMap`, so
 * both functions read the same for either kind. A field added to `Frame` needs handling in `join`,
 * `widened` and `operator==` alike.
 */
#include "shader_check/verify/frame.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace qv::shader_check::verify::ir {

namespace {

using value::Place;
using value::PlaceHash;
using value::RootKind;
using value::Value;

// The index is compared at full width before it is narrowed to `size_t`, so an oversized one gives
// null instead of wrapping round to a real slot.
template <class List>
auto* slot_in(List& list, std::uint64_t index) noexcept {
    return index < list.size() ? &list[static_cast<std::size_t>(index)] : nullptr;
}

// Looks up exactly this place; a fact recorded for an enclosing or nested place is not considered.
bool records_nonzero_norm(const Frame& frame, const Place& place) {
    const auto it = frame.place_relations.find(place);
    return it != frame.place_relations.end() && std::holds_alternative<relation::NonZeroNorm>(it->second);
}

// A recorded fact is enough by itself; otherwise the value now held at the place must prove it. A
// root out of range or a path that cannot be read counts as not proven.
bool holds_nonzero(const Frame& frame, const Place& place) {
    if (records_nonzero_norm(frame, place)) return true;
    const Value* slot = frame.root(place.root);
    if (!slot) return false;
    const std::optional<Value> at = slot->read_path(place.path);
    return at && at->definitely_nonzero_norm();
}

void join_values(std::vector<Value>& mine, const std::vector<Value>& theirs) {
    const std::size_t common = std::min(mine.size(), theirs.size());
    for (std::size_t i = 0; i < common; ++i) mine[i] = mine[i].join(theirs[i]);
}

// The lesser bound, a NaN on either side giving way to the other side.
float lesser_magnitude(float mine, float theirs) noexcept {
    // Two NaNs give NaN. The tests come first because `std::min` compares with `<`, which is false
    // for NaN, so its answer would depend on the order of the arguments.
    if (std::isnan(theirs)) return mine;
    if (std::isnan(mine)) return theirs;
    return std::min(mine, theirs);
}

// A key missing from the other side has no bound on that flow, so it goes. For a shared key the
// weaker bound is the one true on both: 0.5 here and 0.2 there leave 0.2.
template <class Map>
void keep_lesser_common(Map& mine, const Map& theirs) {
    for (auto it = mine.begin(); it != mine.end();) {
        const auto found = theirs.find(it->first);
        if (found == theirs.end()) {
            // `erase` returns the next entry, so the iterator must not be advanced again on this
            // branch.
            it = mine.erase(it);
        } else {
            it->second = lesser_magnitude(it->second, found->second);
            ++it;
        }
    }
}

// More specialised than the template above, so overload resolution picks it for expression maps.
template <class V>
void keep_lesser_common(ExpressionMap<V>& mine, const ExpressionMap<V>& theirs) {
    mine.merge_common(theirs, [](float a, float b) { return lesser_magnitude(a, b); });
}

// The combiner answers `nullopt` for two entries that differ, as neither fact holds on both flows.
template <class V>
void keep_equal_common(ExpressionMap<V>& mine, const ExpressionMap<V>& theirs) {
    mine.merge_common(theirs, [](const V& a, const V& b) { return a == b ? std::optional<V>(a) : std::nullopt; });
}

template <class Map>
void keep_equal_common(Map& mine, const Map& theirs) {
    std::erase_if(mine, [&](const auto& entry) {
        const auto found = theirs.find(entry.first);
        return found == theirs.end() || !(found->second == entry.second);
    });
}

// The direction matters: `mine` is the earlier state and `theirs` the later one, so swapping them
// would widen the wrong way.
void widen_values(std::vector<Value>& mine, const std::vector<Value>& theirs) {
    const std::size_t common = std::min(mine.size(), theirs.size());
    for (std::size_t i = 0; i < common; ++i) mine[i] = mine[i].widen(theirs[i]);
}

// With equal sizes, finding every key of `a` in `b` proves the key sets equal, so no second pass
// from `b` is needed.
template <class Map>
bool same_bounds(const Map& a, const Map& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [key, bound] : a) {
        const auto found = b.find(key);
        if (found == b.end() || !(found->second == bound)) return false;
    }
    return true;
}

template <class V>
bool same_bounds(const ExpressionMap<V>& a, const ExpressionMap<V>& b) {
    return a.equal(b, [](const V& x, const V& y) { return x == y; });
}

template <class V>
bool same_entries(const ExpressionMap<V>& a, const ExpressionMap<V>& b) {
    return a.equal(b, [](const V& x, const V& y) { return x == y; });
}

template <class Map>
bool same_entries(const Map& a, const Map& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [key, entry] : a) {
        const auto found = b.find(key);
        if (found == b.end() || !(found->second == entry)) return false;
    }
    return true;
}

}  // namespace

namespace {

// Each container counts as one beside its contents: a composite of three scalar lanes weighs 1 + 3
// = 4, and an array summary of such composites weighs 1 + 4 = 5, whatever the array's length.
std::uint64_t scalar_count(const Value& v) {
    if (const value::Composite* c = v.as_composite()) {
        std::uint64_t n = 1;
        for (const Value& lane : c->lanes) n += scalar_count(lane);
        return n;
    }
    if (const value::ArraySummary* a = v.as_array()) return 1 + scalar_count(*a->element);
    if (const value::ImageValue* i = v.as_image()) return 1 + scalar_count(*i->sample);
    return 1;
}

}  // namespace

std::uint64_t Frame::scalar_weight() const {
    std::uint64_t n = 0;
    for (const std::vector<Value>* list : {&arguments, &globals, &locals})
        for (const Value& v : *list) n += scalar_count(v);
    for (const auto& alias : aliases) n += scalar_count(alias.second);
    return n;
}

Frame Frame::widened(const Frame& later) const {
    Frame out = *this;
    widen_values(out.arguments, later.arguments);
    widen_values(out.globals, later.globals);
    widen_values(out.locals, later.locals);
    // Values written through pointer parameters widen like the other roots:
    // kept as the head's list, a write made inside the loop would be lost.
    const std::size_t common_aliases = std::min(out.aliases.size(), later.aliases.size());
    // Slots are paired by index, but two values are widened together only if both stand for the
    // same caller place.
    for (std::size_t i = 0; i < common_aliases; ++i)
        if (out.aliases[i].first == later.aliases[i].first)
            out.aliases[i].second = out.aliases[i].second.widen(later.aliases[i].second);
    keep_lesser_common(out.place_abs_min, later.place_abs_min);
    keep_lesser_common(out.expr_abs_min, later.expr_abs_min);
    keep_equal_common(out.expr_relations, later.expr_relations);
    keep_equal_common(out.place_relations, later.place_relations);
    keep_equal_common(out.place_roots, later.place_roots);
    out.values.merge_common(later.values, [](const Value& mine, const Value& theirs) { return mine.widen(theirs); });
    return out;
}

bool operator==(const Frame& a, const Frame& b) {
    return a.arguments == b.arguments && a.globals == b.globals && a.locals == b.locals && a.aliases == b.aliases &&
           same_entries(a.values, b.values) && same_bounds(a.place_abs_min, b.place_abs_min) &&
           same_bounds(a.expr_abs_min, b.expr_abs_min) && same_entries(a.expr_relations, b.expr_relations) &&
           same_entries(a.place_relations, b.place_relations) && same_entries(a.place_roots, b.place_roots);
}

// Reuses the const lookup. Casting const away is well defined because this overload runs on a
// non-const frame. The pointer lasts only until its list reallocates.
Value* Frame::root_mut(const Root& root) noexcept {
    return const_cast<Value*>(std::as_const(*this).root(root));
}

const Value* Frame::root(const Root& root) const noexcept {
    switch (root.kind) {
        case RootKind::Argument: return slot_in(arguments, root.index);
        case RootKind::Global: return slot_in(globals, root.index);
        case RootKind::Local: return slot_in(locals, root.index);
        case RootKind::Alias: {
            const auto* alias = slot_in(aliases, root.index);
            return alias ? &alias->second : nullptr;
        }
    }
    return nullptr;
}

void Frame::join(const Frame& other) {
    // Decided on both frames as they arrive, before any value is joined.
    std::vector<Place> nonzero;
    // Run over both frames, since the fact may be recorded on either one. Say one flow records it
    // for `n` and the other merely holds n = (0, 0, 1): the record proves the first side and the
    // value the second, so `n` is collected. The joined value alone might no longer exclude zero.
    const auto collect = [&](const Frame& from) {
        for (const auto& [place, rel] : from.place_relations) {
            if (!std::holds_alternative<relation::NonZeroNorm>(rel)) continue;
            if (std::find(nonzero.begin(), nonzero.end(), place) != nonzero.end()) continue;
            if (holds_nonzero(*this, place) && holds_nonzero(other, place)) nonzero.push_back(place);
        }
    };
    collect(*this);
    collect(other);

    join_values(arguments, other.arguments);
    join_values(globals, other.globals);
    join_values(locals, other.locals);
    // The values behind aliases join like the other roots where both flows
    // reach the same caller place through the alias, so that a write through
    // a pointer parameter on any one flow is kept.
    const std::size_t common_aliases = std::min(aliases.size(), other.aliases.size());
    for (std::size_t i = 0; i < common_aliases; ++i)
        if (aliases[i].first == other.aliases[i].first)
            aliases[i].second = aliases[i].second.join(other.aliases[i].second);

    keep_lesser_common(place_abs_min, other.place_abs_min);
    keep_lesser_common(expr_abs_min, other.expr_abs_min);
    keep_equal_common(expr_relations, other.expr_relations);
    keep_equal_common(place_relations, other.place_relations);
    // Must follow `keep_equal_common`, which drops every fact recorded on one side only and would
    // remove these again. The collected places are moved out, so `nonzero` is spent afterwards.
    for (Place& place : nonzero) place_relations.insert_or_assign(std::move(place), Relation{relation::NonZeroNorm{}});
    keep_equal_common(place_roots, other.place_roots);

    values.merge_common(other.values, [](const Value& mine, const Value& theirs) { return mine.join(theirs); });
}

}  // namespace qv::shader_check::verify::ir
