#include "shader_check/verify/frame.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace qv::verify::ir {

namespace {

using value::Place;
using value::PlaceHash;
using value::RootKind;
using value::Value;

template <class List>
auto* slot_in(List& list, std::uint64_t index) noexcept {
    return index < list.size() ? &list[static_cast<std::size_t>(index)] : nullptr;
}

bool records_nonzero_norm(const Frame& frame, const Place& place) {
    const auto it = frame.place_relations.find(place);
    return it != frame.place_relations.end() && std::holds_alternative<relation::NonZeroNorm>(it->second);
}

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
    if (std::isnan(theirs)) return mine;
    if (std::isnan(mine)) return theirs;
    return std::min(mine, theirs);
}

template <class Map>
void keep_lesser_common(Map& mine, const Map& theirs) {
    for (auto it = mine.begin(); it != mine.end();) {
        const auto found = theirs.find(it->first);
        if (found == theirs.end()) {
            it = mine.erase(it);
        } else {
            it->second = lesser_magnitude(it->second, found->second);
            ++it;
        }
    }
}

template <class Map>
void keep_equal_common(Map& mine, const Map& theirs) {
    std::erase_if(mine, [&](const auto& entry) {
        const auto found = theirs.find(entry.first);
        return found == theirs.end() || !(found->second == entry.second);
    });
}

}  // namespace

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
    for (Place& place : nonzero) place_relations.insert_or_assign(std::move(place), Relation{relation::NonZeroNorm{}});
    keep_equal_common(place_roots, other.place_roots);

    for (auto it = values.begin(); it != values.end();) {
        const auto found = other.values.find(it->first);
        if (found == other.values.end()) {
            it = values.erase(it);
        } else {
            it->second = it->second.join(found->second);
            ++it;
        }
    }
}

}  // namespace qv::verify::ir
