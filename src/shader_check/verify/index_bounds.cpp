// The evaluator's bounds checks: an index computed at run time must be
// shown inside what it indexes (a vector, an array value, or the memory
// behind a pointer) and a texel coordinate inside its image, from the
// index's range, the facts branches recorded on it and the contract's
// invariants. An unproved access raises an alarm and the run goes on with
// a value that covers every element.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shader_check/verify/evaluator_site.hpp"

namespace qv::shader_check::verify::ir::engine {

namespace {

using Invariant = contract::InvariantContract;
using ExtentPairs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// Null when the expression named no place or the frame records nothing about it. The result points
// into frame.place_relations, so don't hold it across a change to that map.
const Relation* place_relation(const Frame& frame, const std::optional<Place>& place) {
    if (!place) return nullptr;
    const auto found = frame.place_relations.find(*place);
    return found == frame.place_relations.end() ? nullptr : &found->second;
}

// Accepts null so that it can wrap place_relation directly. A null result therefore covers a
// missing place, a missing fact and a fact of another form alike.
const Place* less_than_bound(const Relation* relation) {
    const auto* less = relation ? std::get_if<relation::LessThan>(relation) : nullptr;
    return less ? &less->place : nullptr;
}

// Both names must match one and the same invariant, compared as plain strings. Without a contract
// nothing is known about the count, so the answer is false.
bool counted_within(const contract::EntryContract* contract, std::string_view count, std::string_view buffer) {
    if (!contract) return false;
    for (const Invariant& invariant : contract->invariants)
        if (const auto* within = std::get_if<Invariant::CountWithin>(&invariant.form))
            if (within->count == count && within->buffer == buffer) return true;
    return false;
}

// Used for the alarm text: extents {256, 256} and {4, 8} print as [(256, 256), (4, 8)], and an
// empty list as [].
std::string pairs_text(const ExtentPairs& pairs) {
    std::string out = "[";
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (i) out += ", ";
        out += "(" + std::to_string(pairs[i].first) + ", " + std::to_string(pairs[i].second) + ")";
    }
    return out + "]";
}

std::string signed_pairs_text(const std::vector<std::pair<std::int64_t, std::int64_t>>& pairs) {
    std::string out = "[";
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (i) out += ", ";
        out += "(" + std::to_string(pairs[i].first) + ", " + std::to_string(pairs[i].second) + ")";
    }
    return out + "]";
}

// "0b" and the binary digits, at least three of them.
std::string mask_text(std::uint8_t mask) {
    // Leading zeros are skipped because nothing is appended until the first set bit; the padding
    // then restores the minimum width. Mask 5 gives 0b101, mask 1 gives 0b001 and mask 0 gives
    // 0b000.
    std::string digits;
    for (int bit = 7; bit >= 0; --bit)
        if (!digits.empty() || (mask >> bit & 1u)) digits += (mask >> bit & 1u) ? '1' : '0';
    while (digits.size() < 3) digits.insert(digits.begin(), '0');
    return "0b" + digits;
}

std::string optional_text(const std::optional<std::string>& text) { return text ? "Some(" + *text + ")" : "None"; }

}  // namespace

// The base is tried as a composite, then as an array summary, then as a pointer. The first two
// give back an element value, the last a pointer to an unknown element. Failing to prove the index
// only raises an alarm; the error result is kept for a function or expression that cannot be
// found.
Result<Value, InternalError> Evaluator::dynamic_access(FunctionRef ref, Frame& frame, shader_check::wgsl::ExpressionHandle expression,
                                                       const Value& base, shader_check::wgsl::ExpressionHandle index_expression,
                                                       const Value& index) {
    auto info = ref.info(*module);
    if (!info) return unexpected(info.error());
    const shader_check::wgsl::Function& function = **info;
    // Must precede the site, which takes the address of this expression.
    if (expression >= function.expressions.size()) return unexpected(InternalError{"expression out of range"});
    const Site site{ref, &function, expression, &function.expressions[expression]};
    const value::IntRange* range = index.as_int();
    // With no range there is nothing to compare, so even a pointer base ends here as an opaque
    // value.
    if (!range) {
        alarm_at(site, alarm_kind::kPossibleOob, "dynamic index has no integer range");
        return Value::opaque();
    }
    const std::int64_t lo = range->lo, hi = range->hi;
    // Testing lo first keeps a negative bound from turning into a huge unsigned number in the
    // cast. A range of 0 to 3 is below 4 but not below 3, and no range is below 0.
    const auto below = [&](std::uint64_t n) { return lo >= 0 && static_cast<std::uint64_t>(hi) < n; };

    if (const value::Composite* c = base.as_composite()) {
        if (!below(c->lanes.size()))
            alarm_at(site, alarm_kind::kPossibleOob, "dynamic vector index is not proved in bounds");
        // front() needs at least one lane. The alarm has already been raised here, since no index
        // is below 0.
        if (c->lanes.empty()) return Value::opaque();
        // All lanes are joined, not just those between lo and hi, so the result also holds for an
        // index that was not proved. An index of 0 to 1 into three lanes still takes in the third.
        Value joined = c->lanes.front();
        for (std::size_t i = 1; i < c->lanes.size(); ++i) joined = joined.join(c->lanes[i]);
        return joined;
    }
    if (const value::ArraySummary* array = base.as_array()) {
        // A summary without a length cannot bound anything, so even a constant index raises the
        // alarm.
        if (!array->length || !below(*array->length))
            alarm_at(site, alarm_kind::kPossibleOob, "dynamic array index is not proved in bounds");
        // One element value stands for the whole array, so there are no lanes to join.
        return *array->element;
    }
    const Place* place = base.as_pointer();
    if (!place) {
        alarm_at(site, alarm_kind::kUnsupportedIr, "dynamic access base is unsupported");
        return Value::opaque();
    }

    const std::optional<Place> index_place = place_of_expr(function, index_expression);
    // The proofs run in turn and the first that holds ends the search. Those after the first speak
    // only of the upper end, so the caller of this lambda has to rule out a negative index itself.
    const auto proved = [&]() -> bool {
        // What the pointer reaches has a length of its own.
        if (const Value* root = frame.root(place->root))
            if (const std::optional<Value> held = root->read_path(place->path)) {
                if (const value::ArraySummary* array = held->as_array(); array && array->length && below(*array->length))
                    return true;
                if (const value::Composite* c = held->as_composite(); c && below(c->lanes.size())) return true;
            }
        // A branch showed the index below this root's runtime length.
        if (index_place)
            if (const auto found = frame.place_roots.find(*index_place);
                found != frame.place_roots.end() && found->second == place->root)
                return true;
        // The remaining proofs look the buffer up by name in the contract, which only a global of
        // this module can satisfy. The index is checked before it is used on the globals.
        if (place->root.kind != value::RootKind::Global || place->root.index >= module->globals.size()) return false;
        const std::string& buffer = module->globals[place->root.index].name;
        if (buffer.empty()) return false;
        // row * width + column with column < width and row < height, into a
        // buffer at least width * height long.
        if (const shader_check::wgsl::Expression* sum = expression_at(function, index_expression);
            sum && sum->kind == shader_check::wgsl::ExpressionKind::Binary && sum->binary == shader_check::wgsl::BinaryOperator::Add &&
            sum->operands.size() == 2) {
            // The operand count is part of the test because both operands of the product are read
            // below without another check.
            const auto is_product = [&](shader_check::wgsl::ExpressionHandle h) {
                const shader_check::wgsl::Expression* e = expression_at(function, h);
                return e && e->kind == shader_check::wgsl::ExpressionKind::Binary && e->binary == shader_check::wgsl::BinaryOperator::Multiply &&
                       e->operands.size() == 2;
            };
            // The sum may be written either way round. If both sides are products, the left one is
            // taken as the row part and the right one as the addend.
            const bool left_product = is_product(sum->operands[0]);
            if (left_product || is_product(sum->operands[1])) {
                // Direct indexing is fine here: is_product has already found an expression under
                // this handle.
                const shader_check::wgsl::Expression& product = function.expressions[sum->operands[left_product ? 0 : 1]];
                const auto addend = place_of_expr(function, sum->operands[left_product ? 1 : 0]);
                const auto first = place_of_expr(function, product.operands[0]);
                const auto second = place_of_expr(function, product.operands[1]);
                const Place* addend_bound = less_than_bound(place_relation(frame, addend));
                const Place* first_bound = less_than_bound(place_relation(frame, first));
                // The product's second operand must be the very place that bounds the addend,
                // which makes it the width; the bound on the first operand is the height. For
                // width 8 and height 4 the largest index is 3 * 8 + 7 = 31, below 32. Only the
                // order row * width matches, not width * row.
                if (addend && first && second && addend_bound && *addend_bound == *second && first_bound) {
                    // From here on the places are compared by name, so a width or height without
                    // one leaves this proof open.
                    const auto width = place_name(function, *second);
                    const auto height = place_name(function, *first_bound);
                    if (width && height && index_within_product(buffer, *width, *height)) return true;
                }
            }
        }
        // An index below a count the contract bounds by the buffer's length.
        if (const Place* bound = less_than_bound(place_relation(frame, index_place)))
            if (const auto count = place_name(function, *bound); count && counted_within(contract, *count, buffer))
                return true;
        return false;
    };
    // The sign is tested apart from the proofs because a branch such as i < n also lets -1
    // through. A range of -1 to 3 raises the alarm whatever facts are recorded.
    if (lo < 0 || !proved())
        alarm_at(site, alarm_kind::kPossibleOob, "dynamic buffer/array index is not proved in bounds");
    // Any element may be the one reached: a store through it joins.
    Place element = *place;
    // The unknown index is appended even when the range is a single number, so nothing later may
    // assume which element the pointer names.
    element.path.push_back(value::kUnknownIndex);
    return Value::pointer(std::move(element));
}

// Collects one range per coordinate lane, turns the recorded facts into one bit per axis, and then
// asks of each axis that either its range or its bit keeps it inside. The sample is returned
// whether or not that succeeds.
Result<Value, InternalError> Evaluator::image_load(FunctionRef ref, Frame& frame, shader_check::wgsl::ExpressionHandle expression,
                                                   const Value& image, shader_check::wgsl::ExpressionHandle coordinate_expression,
                                                   const Value& coordinate,
                                                   std::optional<shader_check::wgsl::ExpressionHandle> array_index) {
    auto info = ref.info(*module);
    if (!info) return unexpected(info.error());
    const shader_check::wgsl::Function& function = **info;
    if (expression >= function.expressions.size()) return unexpected(InternalError{"expression out of range"});
    const Site site{ref, &function, expression, &function.expressions[expression]};
    const value::ImageValue* texture = image.as_image();
    // Without a texture value there are no extents to check against and no sample to return.
    if (!texture) {
        alarm_at(site, alarm_kind::kUnsupportedIr, "loaded image has no texture contract");
        return Value::opaque();
    }
    // A lane without an integer range adds no pair. For a coordinate with one lane per axis the
    // list then comes out too short, and the size comparison below refuses the proof.
    std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
    if (const value::IntRange* i = coordinate.as_int()) pairs.emplace_back(i->lo, i->hi);
    if (const value::Composite* c = coordinate.as_composite())
        for (const Value& lane : c->lanes)
            if (const value::IntRange* i = lane.as_int()) pairs.emplace_back(i->lo, i->hi);
    const ExtentPairs& extents = texture->dimensions;
    const std::size_t d = extents.size();

    const Relation* coordinate_relation = expression_relation(frame, coordinate_expression);
    // Goes into the alarm text only; the mask is built from the fact on the expression itself.
    const Relation* coordinate_place_relation = place_relation(frame, place_of_expr(function, coordinate_expression));
    // Bit i says that axis i was shown to lie below the image's size: 0b101 speaks for axes 0 and
    // 2. It says nothing about the low end, which is still taken from the range.
    std::uint8_t mask = 0;
    if (coordinate_relation) {
        if (const auto* axes = std::get_if<relation::InImageAxes>(coordinate_relation)) {
            // The fact may have been recorded against a different texture, as long as the two are
            // known to share their dimensions.
            if (same_dimensions(axes->texture, texture->name)) mask = axes->axes;
        } else if (const auto* inside = std::get_if<relation::InImage>(coordinate_relation)) {
            // A fact about the whole image sets the bits of its axes together: with d = 2 the mask
            // becomes (1 << 2) - 1 = 0b11.
            if (same_dimensions(inside->texture, texture->name))
                mask = static_cast<std::uint8_t>((1u << (d % 8)) - 1u);
        }
    }
    if (array_index) {
        // The layer's fact, also through a conversion to the index type.
        const Relation* layer = expression_relation(frame, *array_index);
        // The index's own fact comes first, then that of its place; the operand of a conversion is
        // consulted only when both are absent.
        if (!layer) layer = place_relation(frame, place_of_expr(function, *array_index));
        if (const shader_check::wgsl::Expression* converted = expression_at(function, *array_index);
            !layer && converted && converted->kind == shader_check::wgsl::ExpressionKind::Conversion) {
            layer = expression_relation(frame, converted->operand);
            if (!layer) layer = place_relation(frame, place_of_expr(function, converted->operand));
        }
        // The layer is read as the coordinate's last axis. Zero is handled apart because d - 1
        // would wrap around.
        const std::size_t last_axis = d == 0 ? 0 : d - 1;
        // The layer's bit counts only while the last coordinate range stays from 0 to below 2 to
        // the 31st, where a 32-bit value reads the same signed or unsigned. The test against 8
        // keeps the shift inside the mask. With d = 3, a mask of 0b011 becomes 0b111.
        if (const auto* axes = layer ? std::get_if<relation::InImageAxes>(layer) : nullptr;
            axes && same_dimensions(axes->texture, texture->name) && !pairs.empty() && pairs.back().first >= 0 &&
            pairs.back().second < 2147483648 && last_axis < 8 && (axes->axes >> last_axis & 1u))
            mask = static_cast<std::uint8_t>(mask | 1u << last_axis);
    }

    // The sizes must agree before the loop, which indexes both lists with the same i.
    bool proved = pairs.size() == d;
    for (std::size_t i = 0; proved && i < d; ++i) {
        // An axis past the eighth has no bit in the mask and has to be shown by its range.
        const bool shown = i < 8 && (mask >> i & 1u);
        // The low end comes first, so the cast after it never sees a negative number. For an
        // extent pair starting with 256, a range of 0 to 255 passes by itself, while 0 to 256
        // needs the axis's bit.
        proved = pairs[i].first >= 0 &&
                 (shown || static_cast<std::uint64_t>(pairs[i].second) < extents[i].first);
    }
    // Sizes and size facts are those of the base level: a read of another
    // level may fall outside them.
    if (proved && site.expression->kind == shader_check::wgsl::ExpressionKind::ImageLoad &&
        site.expression->level != shader_check::wgsl::kNoExpression) {
        // Evaluated only once every axis has passed. The level must be exactly 0: a range of 0 to
        // 1, or no integer range at all, undoes the proof.
        auto level = eval_expr(ref, frame, site.expression->level);
        if (!level) return level;
        const value::IntRange* l = level->as_int();
        proved = l && l->lo == 0 && l->hi == 0;
    }
    // The detail carries all that the decision rested on, in a fixed order. Absent facts print as
    // None, so its layout stays the same from alarm to alarm.
    if (!proved) {
        std::optional<std::string> array_text, array_relation;
        if (array_index) {
            if (const shader_check::wgsl::Expression* e = expression_at(function, *array_index))
                array_text = expression_debug_text(module->types, *e);
            if (const Relation* r = expression_relation(frame, *array_index)) array_relation = render(*r);
        }
        const shader_check::wgsl::Expression* coordinate_ir = expression_at(function, coordinate_expression);
        std::string detail = "textureLoad coordinate is not proved in bounds; image=" + debug_quoted(texture->name);
        detail += ", coordinates=" + signed_pairs_text(pairs);
        detail += ", dimensions=" + pairs_text(extents);
        detail += ", relation_mask=" + mask_text(mask);
        detail += ", expr=" + (coordinate_ir ? expression_debug_text(module->types, *coordinate_ir) : std::string());
        detail += ", relation=" + optional_text(coordinate_relation ? std::optional(render(*coordinate_relation))
                                                                     : std::nullopt);
        detail += ", place_relation=" + optional_text(coordinate_place_relation
                                                          ? std::optional(render(*coordinate_place_relation))
                                                          : std::nullopt);
        detail += ", array_index=" + optional_text(array_text);
        detail += ", array_relation=" + optional_text(array_relation);
        alarm_at(site, alarm_kind::kPossibleOob, std::move(detail));
    }
    return *texture->sample;
}

}  // namespace qv::shader_check::verify::ir::engine
