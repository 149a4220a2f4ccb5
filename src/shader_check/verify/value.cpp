/*
 * Walks, merges and compares trees of abstract values. Reads follow a path one index at a time and
 * hand back copies, while writes recurse to the target and replace it only where exactly one
 * location is meant; an array summary or an unknown index turns the write into a join with what
 * was there. Join and widen descend two trees in step and fall back to Opaque where their shapes
 * disagree. The range predicates answer true only for what the tree proves, so Opaque fails each
 * of them.
 */
#include "shader_check/verify/value.hpp"

#include <algorithm>
#include <functional>

namespace qv::shader_check::verify::ir::value {

namespace {

// One pair of thresholds covers signed and unsigned 32-bit integers, because IntRange does not
// record signedness: the lowest signed value and the highest unsigned one.
constexpr std::int64_t kIntWidenLow = -2147483648LL;
constexpr std::int64_t kIntWidenHigh = 4294967295LL;

// Bounds compare numerically, so 0.0 and -0.0 match there and only may_neg_zero tells the two
// apart.
bool same_bounds(const Interval& a, const Interval& b) noexcept {
    return a.lo == b.lo && a.hi == b.hi && a.may_nan == b.may_nan && a.may_pos_inf == b.may_pos_inf &&
           a.may_neg_inf == b.may_neg_inf && a.may_neg_zero == b.may_neg_zero;
}

// A bound that moved outward since the old value jumps straight to the largest finite float, and a
// bound that held or shrank keeps its old value. Old [0, 1] with new [0, 2] gives lo 0 and hi the
// largest finite float. When one side is empty there is no movement to measure, so the other
// side's bounds are taken unchanged.
Interval widen_interval(const Interval& old_value, const Interval& new_value) noexcept {
    Interval r;
    if (!old_value.is_empty() && !new_value.is_empty()) {
        r.lo = new_value.lo < old_value.lo ? -domain::kLargestFinite : old_value.lo;
        r.hi = new_value.hi > old_value.hi ? domain::kLargestFinite : old_value.hi;
    } else if (!old_value.is_empty()) {
        r.lo = old_value.lo;
        r.hi = old_value.hi;
    } else if (!new_value.is_empty()) {
        r.lo = new_value.lo;
        r.hi = new_value.hi;
    }
    // Flags only accumulate: one that either value carries survives widening, since the finite
    // bounds say nothing about NaN or infinities.
    r.may_nan = old_value.may_nan || new_value.may_nan;
    r.may_pos_inf = old_value.may_pos_inf || new_value.may_pos_inf;
    r.may_neg_inf = old_value.may_neg_inf || new_value.may_neg_inf;
    // The hull before widening: the bounds above may have jumped past zero.
    const Interval hull = old_value.join(new_value);
    r.may_neg_zero = old_value.may_neg_zero || new_value.may_neg_zero || hull.contains_zero();
    return r;
}

}  // namespace

std::size_t RootHash::operator()(const Root& root) const noexcept {
    // The four root kinds are numbered 0 to 3, so multiplying the index by 4 leaves room for the
    // kind: Local 5 gives 22 and Global 5 gives 21. A fifth kind would need a larger factor.
    return std::hash<std::uint64_t>{}(root.index * 4u + static_cast<std::uint64_t>(root.kind));
}

std::size_t PlaceHash::operator()(const Place& place) const noexcept {
    std::size_t h = RootHash{}(place.root);
    // Each step mixes in the hash so far, which makes the order of the indices count, as it does
    // in Place equality.
    for (const std::uint64_t index : place.path)
        h ^= std::hash<std::uint64_t>{}(index) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h;
}

// The members that create, copy or destroy the held value are defined here because Value is still
// incomplete where the header declares BoxedValue.
BoxedValue::BoxedValue(Value value) : held_(std::make_unique<Value>(std::move(value))) {}
// The source must still hold a value: a moved-from box has a null pointer, which this would
// dereference.
BoxedValue::BoxedValue(const BoxedValue& other) : held_(std::make_unique<Value>(*other.held_)) {}
BoxedValue& BoxedValue::operator=(const BoxedValue& other) {
    // The copy is complete before the old value is released, so a source nested inside the tree
    // being replaced is still alive while it is read.
    if (this != &other) held_ = std::make_unique<Value>(*other.held_);
    return *this;
}
BoxedValue::~BoxedValue() = default;

Value Value::of_array(Value element, std::optional<std::uint64_t> length) {
    return Value(Payload(ArraySummary{BoxedValue(std::move(element)), length}));
}

Value Value::of_image(std::string name, Value sample,
                      std::vector<std::pair<std::uint64_t, std::uint64_t>> dimensions) {
    return Value(Payload(ImageValue{std::move(name), BoxedValue(std::move(sample)), std::move(dimensions)}));
}

Value Value::splat(Value v, std::uint8_t lanes) { return splat_n(std::move(v), lanes); }

// A count of zero gives a Composite without lanes, not an Opaque.
Value Value::splat_n(Value v, std::uint64_t lanes) {
    std::vector<Value> copies(lanes, v);
    return of_composite(std::move(copies));
}

// One step down the tree. An array answers any index with its single element and does not test the
// length. A pointer reads no memory: the result is a longer pointer, so index 2 on a path [1]
// gives the path [1, 2].
std::optional<Value> Value::access_index(std::uint64_t index) const {
    if (const Composite* c = as_composite()) {
        if (index < c->lanes.size()) return c->lanes[index];
        return std::nullopt;
    }
    if (const ArraySummary* a = as_array()) return *a->element;
    if (const Place* p = as_pointer()) {
        Place place = *p;
        place.path.push_back(index);
        return pointer(std::move(place));
    }
    return std::nullopt;
}

std::optional<Value> Value::read_path(std::span<const std::uint64_t> path) const {
    Value current = *this;
    for (const std::uint64_t index : path) {
        // The unknown index is handled before access_index, which would treat it as an ordinary
        // number too large for any Composite. The result must cover whichever lane is meant, so
        // lanes [0, 1] and [4, 5] read as their join, [0, 5].
        if (index == kUnknownIndex) {
            if (const Composite* c = current.as_composite()) {
                if (c->lanes.empty()) return std::nullopt;
                Value joined = c->lanes.front();
                for (std::size_t i = 1; i < c->lanes.size(); ++i) joined = joined.join(c->lanes[i]);
                current = std::move(joined);
            } else if (const ArraySummary* a = current.as_array()) {
                // The element is owned by current, so it is copied out first; assigning it
                // directly would overwrite the tree it lives in.
                Value element = *a->element;
                current = std::move(element);
            } else {
                return std::nullopt;
            }
            continue;
        }
        std::optional<Value> next = current.access_index(index);
        if (!next) return std::nullopt;
        current = std::move(*next);
    }
    return current;
}

// An empty path replaces the whole value, whatever kind it had. Otherwise the first index picks
// the child and the rest of the path is applied to that child.
bool Value::write_path(std::span<const std::uint64_t> path, Value v) {
    if (path.empty()) {
        *this = std::move(v);
        return true;
    }
    const std::uint64_t index = path.front();
    const std::span<const std::uint64_t> rest = path.subspan(1);
    if (index != kUnknownIndex) {
        if (Composite* c = as_composite(); c && index < c->lanes.size())
            return c->lanes[index].write_path(rest, std::move(v));
        // The element stands for all elements, so even a known index can only add possibilities:
        // writing [5, 5] at index 2 of a four-element array holding [0, 1] leaves [0, 5]. Index 4
        // is refused there, while an array without a known length accepts any index.
        if (ArraySummary* a = as_array(); a && (!a->length || *a->length > index))
            return a->element->weak_write_path(rest, std::move(v));
        return false;
    }
    // Any lane may be the target, so each one keeps its old range as well: writing [1, 1] over
    // lanes [0, 0] and [3, 3] gives [0, 1] and [1, 3].
    if (Composite* c = as_composite()) {
        bool written = true;
        for (Value& lane : c->lanes) {
            written = lane.weak_write_path(rest, v);
            if (!written) break;
        }
        return written;
    }
    if (ArraySummary* a = as_array()) return a->element->weak_write_path(rest, std::move(v));
    return false;
}

bool Value::weak_write_path(std::span<const std::uint64_t> path, Value v) {
    // The strong write runs on a copy, so a path that does not apply leaves this value untouched.
    // Joining the copy back adds the new possibility at the target; a written value of another
    // kind turns the target Opaque.
    Value copy = *this;
    if (!copy.write_path(path, std::move(v))) return false;
    *this = join(copy);
    return true;
}

Value Value::join(const Value& other) const {
    // No variant covers two kinds at once, so a mismatch loses everything known. The dereferences
    // below rely on this test, as both sides then have the same payload.
    if (kind() != other.kind()) return opaque();
    switch (kind()) {
        case Kind::Float: return of_float(as_float()->join(*other.as_float()));
        case Kind::Int: {
            const IntRange& a = *as_int();
            const IntRange& b = *other.as_int();
            return of_int(std::min(a.lo, b.lo), std::max(a.hi, b.hi));
        }
        case Kind::Bool: {
            const Truths& a = *as_bool();
            const Truths& b = *other.as_bool();
            return of_bool(a.can_false || b.can_false, a.can_true || b.can_true);
        }
        case Kind::Composite: {
            const auto& a = as_composite()->lanes;
            const auto& b = other.as_composite()->lanes;
            // Lanes are matched by position, which has no meaning between different counts.
            if (a.size() != b.size()) return opaque();
            std::vector<Value> lanes;
            lanes.reserve(a.size());
            for (std::size_t i = 0; i < a.size(); ++i) lanes.push_back(a[i].join(b[i]));
            return of_composite(std::move(lanes));
        }
        case Kind::Array: {
            const ArraySummary& a = *as_array();
            const ArraySummary& b = *other.as_array();
            // Lengths 4 and 8 join to no length, and so does a known length with an unknown one;
            // the elements are joined in either case.
            const bool same_length = a.length && b.length && *a.length == *b.length;
            return of_array(a.element->join(*b.element), same_length ? a.length : std::nullopt);
        }
        case Kind::Image: {
            const ImageValue& a = *as_image();
            const ImageValue& b = *other.as_image();
            return of_image(a.name, a.sample->join(*b.sample), a.dimensions);
        }
        case Kind::Sampler: return sampler();
        // A pointer names exactly one place, so two different targets cannot be kept side by side.
        case Kind::Pointer: return *as_pointer() == *other.as_pointer() ? *this : opaque();
        case Kind::Opaque: return opaque();
    }
    return opaque();
}

// Used in place of join so that a range growing at each pass does not creep: an integer range [0,
// 3] followed by [0, 4] becomes [0, 4294967295] at once, with the unmoved low bound kept at 0.
Value Value::widen(const Value& later) const {
    if (kind() != later.kind()) return join(later);
    switch (kind()) {
        case Kind::Float: return of_float(widen_interval(*as_float(), *later.as_float()));
        case Kind::Int: {
            const IntRange& a = *as_int();
            const IntRange& b = *later.as_int();
            // Each bound that moves jumps to its threshold at once; one
            // already past the threshold is kept, never pulled back inside.
            const std::int64_t lo = b.lo < a.lo ? std::min(kIntWidenLow, b.lo) : a.lo;
            const std::int64_t hi = b.hi > a.hi ? std::max(kIntWidenHigh, b.hi) : a.hi;
            return of_int(lo, hi);
        }
        case Kind::Composite: {
            const auto& a = as_composite()->lanes;
            const auto& b = later.as_composite()->lanes;
            if (a.size() != b.size()) return join(later);
            std::vector<Value> lanes;
            lanes.reserve(a.size());
            for (std::size_t i = 0; i < a.size(); ++i) lanes.push_back(a[i].widen(b[i]));
            return of_composite(std::move(lanes));
        }
        case Kind::Array: {
            const ArraySummary& a = *as_array();
            const ArraySummary& b = *later.as_array();
            return of_array(a.element->widen(*b.element), a.length);
        }
        // A Bool has just two flags to gain, so a plain join cannot keep growing.
        default: return join(later);
    }
}

// An empty float range counts as unproven, not as trivially finite. Integers and booleans have no
// NaN or infinity, and a Composite passes when each lane does, including one without lanes.
bool Value::finite_only() const {
    switch (kind()) {
        case Kind::Float: return !as_float()->is_empty() && !as_float()->has_non_finite_flag();
        case Kind::Int:
        case Kind::Bool: return true;
        case Kind::Composite:
            return std::all_of(as_composite()->lanes.begin(), as_composite()->lanes.end(),
                               [](const Value& lane) { return lane.finite_only(); });
        case Kind::Array: return as_array()->element->finite_only();
        case Kind::Image: return as_image()->sample->finite_only();
        default: return false;
    }
}

bool Value::within(float low, float high) const {
    switch (kind()) {
        case Kind::Float: {
            const Interval& a = *as_float();
            return !a.is_empty() && !a.has_non_finite_flag() && low <= a.lo && a.hi <= high;
        }
        case Kind::Int:
            // Both sides are compared as double because float would round the integer: 16777217
            // becomes 16777216 in single precision and would wrongly pass a high bound of
            // 16777216.
            return static_cast<double>(low) <= static_cast<double>(as_int()->lo) &&
                   static_cast<double>(as_int()->hi) <= static_cast<double>(high);
        case Kind::Composite:
            return std::all_of(as_composite()->lanes.begin(), as_composite()->lanes.end(),
                               [&](const Value& lane) { return lane.within(low, high); });
        case Kind::Array: return as_array()->element->within(low, high);
        case Kind::Image: return as_image()->sample->within(low, high);
        default: return false;
    }
}

// The may_nan flag is deliberately not read, so a caller that cannot accept NaN needs within
// instead. A possible infinity still fails, and kinds without a case here get the answer of
// within.
bool Value::within_allow_nan(float low, float high) const {
    switch (kind()) {
        case Kind::Float: {
            const Interval& a = *as_float();
            return !a.may_pos_inf && !a.may_neg_inf && low <= a.lo && a.hi <= high;
        }
        case Kind::Composite:
            return std::all_of(as_composite()->lanes.begin(), as_composite()->lanes.end(),
                               [&](const Value& lane) { return lane.within_allow_nan(low, high); });
        case Kind::Array: return as_array()->element->within_allow_nan(low, high);
        case Kind::Image: return as_image()->sample->within_allow_nan(low, high);
        default: return within(low, high);
    }
}

// Squares cannot cancel, so one lane that excludes zero is enough: lanes [-1, 1] and [0.5, 2]
// pass, while [0, 1] alone fails because it touches zero.
bool Value::definitely_nonzero_norm() const {
    if (const Interval* a = as_float())
        return !a->is_empty() && !a->has_non_finite_flag() && (a->lo > 0.0f || a->hi < 0.0f);
    if (const Composite* c = as_composite())
        return std::any_of(c->lanes.begin(), c->lanes.end(),
                           [](const Value& lane) { return lane.definitely_nonzero_norm(); });
    return false;
}

// Equality is between what is known, not between runtime values: two Opaque values are equal
// although they may stand for different results.
bool operator==(const Value& a, const Value& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case Value::Kind::Float: return same_bounds(*a.as_float(), *b.as_float());
        case Value::Kind::Int: return *a.as_int() == *b.as_int();
        case Value::Kind::Bool: return *a.as_bool() == *b.as_bool();
        case Value::Kind::Composite: return a.as_composite()->lanes == b.as_composite()->lanes;
        case Value::Kind::Array:
            return a.as_array()->length == b.as_array()->length && *a.as_array()->element == *b.as_array()->element;
        case Value::Kind::Image:
            return a.as_image()->name == b.as_image()->name && a.as_image()->dimensions == b.as_image()->dimensions &&
                   *a.as_image()->sample == *b.as_image()->sample;
        case Value::Kind::Pointer: return *a.as_pointer() == *b.as_pointer();
        case Value::Kind::Sampler:
        case Value::Kind::Opaque: return true;
    }
    return false;
}

// The rule is a plain function pointer, so a lambda passed here cannot capture anything. One lane
// without a bound discards the whole result, and an empty span gives an empty Composite.
std::optional<Value> bounded_lanes(std::span<const Interval> lanes, LaneBound bound) {
    std::vector<Value> out;
    out.reserve(lanes.size());
    for (const Interval& lane : lanes) {
        std::optional<Interval> r = bound(Value::of_float(lane));
        if (!r) return std::nullopt;
        out.push_back(Value::of_float(*r));
    }
    return Value::of_composite(std::move(out));
}

std::optional<Value> nonnegative_sqrt_lanes(std::span<const Interval> lanes) {
    // The dereference holds because bounded_lanes wraps each lane with of_float before calling the
    // rule.
    return bounded_lanes(lanes, [](const Value& lane) { return domain::sqrt_of_nonnegative_part(*lane.as_float()); });
}

}  // namespace qv::shader_check::verify::ir::value
