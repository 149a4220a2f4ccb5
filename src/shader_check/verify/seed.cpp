/*
 * Turns a contract's declared ranges into the abstract value an analysis starts from. A recursive
 * walk follows the type and builds a dotted name as it descends, looking that name up in the
 * entry's inputs at each level. A range found on an outer part is handed down as the fallback for
 * inner parts that have none of their own. Textures take their texel range and dimensions from the
 * contract, and written storage textures take theirs from the outputs and invariants. Types too
 * large to expand become opaque before the walk begins.
 */
#include "shader_check/verify/seed.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <variant>
#include <vector>

namespace qv::shader_check::verify::ir {

namespace {

using contract::DimensionContract;
using contract::EntryContract;
using contract::InputContract;
using contract::InvariantContract;
using contract::RangeContract;
using value::Value;
using domain::Interval;
using domain::InternalError;
using Range = std::optional<std::pair<float, float>>;
using Dimensions = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// The largest 32-bit unsigned value, used as the upper bound of a count the contract leaves open.
constexpr std::uint64_t kAnyCount = 4294967295u;

// Truncation toward zero into an unsigned count, saturating at both ends.
std::uint64_t seed_count(float x) {
    // Written as a negated comparison so that NaN also gives 0. The upper test is needed because
    // converting a float beyond the integer's range is undefined in C++.
    if (!(x > 0.0f)) return 0;
    if (x >= 18446744073709551616.0f) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(x);
}

// Truncation toward zero into a signed 64-bit bound; NaN is 0.
std::int64_t seed_int(float x) {
    if (std::isnan(x)) return 0;
    if (x >= 9223372036854775808.0f) return std::numeric_limits<std::int64_t>::max();
    if (x <= -9223372036854775808.0f) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(x);
}

// Empty both for a missing input and for an input that carries no range of its own, so callers
// treat the two alike.
Range seed_range_of(const InputContract* input) {
    if (!input) return std::nullopt;
    const RangeContract* range = input->range();
    if (!range) return std::nullopt;
    return std::pair{range->min, range->max};
}

// A symbolic count: the named input's range, each bound raised to `floor`;
// the widest count from 1 when no ranged input has that name.
std::pair<std::uint64_t, std::uint64_t> seed_symbolic_count(const EntryContract& entry, const std::string& name,
                                                            float floor) {
    // The floor acts on both bounds. A width declared 0 to 4096 becomes 1 to 4096 with floor 1 and
    // stays 0 to 4096 with floor 0.
    const Range range = seed_range_of(entry.input(name));
    if (!range) return {1, kAnyCount};
    return {seed_count(std::max(range->first, floor)), seed_count(std::max(range->second, floor))};
}

// Produces one count range per declared dimension, in contract order. A minimum of 256 texels
// gives 256 up to the widest count, while a symbolic dimension takes the range of the input it
// names. The walk passes floor 0 for contracted textures; written textures use floor 1.
Dimensions seed_texture_dimensions(const EntryContract& entry, const InputContract::Texture& texture, float floor) {
    Dimensions dims;
    for (const DimensionContract& d : texture.dimensions) {
        if (const auto* minimum = std::get_if<DimensionContract::Minimum>(&d.form))
            dims.emplace_back(minimum->texels, kAnyCount);
        else
            dims.push_back(seed_symbolic_count(entry, std::get<DimensionContract::Symbolic>(d.form).name, floor));
    }
    return dims;
}

// A range from which no interval can be made is returned as an error here, unlike in seed_lane,
// which widens to the full interval.
Result<Value, InternalError> seed_image(const shader_check::wgsl::Type& type, const std::string& name, const RangeContract& range,
                                        Dimensions dimensions) {
    auto texel = Interval::make(range.min, range.max);
    if (!texel) return unexpected(texel.error());
    Value sample = Value::of_float(*texel);
    // Sampling a depth texture gives one number, so its sample stays scalar; other images get four
    // lanes with the same range.
    const bool depth = type.kind == shader_check::wgsl::TypeKind::Image && type.image.image_class == shader_check::wgsl::ImageClass::Depth;
    return Value::of_image(name, depth ? std::move(sample) : Value::splat(std::move(sample), 4),
                           std::move(dimensions));
}

// The dimensions of a written storage texture: from the first invariant
// that ties it to a contracted texture or to a width and a height, else one
// unknown count per coordinate.
Dimensions seed_output_dimensions(const EntryContract& entry, const shader_check::wgsl::Type& type, const std::string& name) {
    for (const InvariantContract& invariant : entry.invariants) {
        if (const auto* same = std::get_if<InvariantContract::SameDimensions>(&invariant.form)) {
            // The relation is symmetric, so the name may stand on either side, and the opposite
            // side is the one to look up. An invariant about two other textures is skipped.
            const std::string* other = same->a == name ? &same->b : same->b == name ? &same->a : nullptr;
            if (!other) continue;
            const InputContract* input = entry.input(*other);
            const auto* texture = input ? std::get_if<InputContract::Texture>(&input->form) : nullptr;
            // When the partner is not a contracted texture the search goes on, since a later
            // invariant may still fix the size.
            if (texture) return seed_texture_dimensions(entry, *texture, 1.0f);
        } else if (const auto* cover = std::get_if<InvariantContract::DimensionsCover>(&invariant.form)) {
            if (cover->texture == name)
                return {seed_symbolic_count(entry, cover->width, 1.0f), seed_symbolic_count(entry, cover->height, 1.0f)};
        }
    }
    // One range is needed per coordinate: a 2D image has two, and an arrayed 2D image has three
    // because the layer is checked like a coordinate.
    std::size_t axes = 2;
    if (type.kind == shader_check::wgsl::TypeKind::Image) {
        switch (type.image.dimension) {
            case shader_check::wgsl::ImageDimension::D1: axes = 1; break;
            case shader_check::wgsl::ImageDimension::D2: axes = 2; break;
            case shader_check::wgsl::ImageDimension::D3:
            case shader_check::wgsl::ImageDimension::Cube: axes = 3; break;
        }
        if (type.image.arrayed) ++axes;
    }
    return Dimensions(axes, {1, kAnyCount});
}

// Gives one scalar its range in the domain of its kind. Kinds other than floats and 32-bit
// integers, such as booleans, become opaque even when a range is supplied.
Value seed_lane(shader_check::wgsl::ScalarKind kind, Range range) {
    switch (kind) {
        case shader_check::wgsl::ScalarKind::Float:
        case shader_check::wgsl::ScalarKind::AbstractFloat:
            if (range) {
                // If no interval can be made from the declared bounds, the lane falls through to
                // the full interval, which loses precision but excludes no value.
                if (auto lane = Interval::make(range->first, range->second)) return Value::of_float(*lane);
            }
            return Value::of_float(Interval::full());
        case shader_check::wgsl::ScalarKind::Uint:
            if (!range) return Value::of_int(0, 4294967295);
            // A float cannot hold 4294967295 exactly, so the bound is first clamped to 4294967296
            // as a float and then lowered by one as an integer. A declared maximum of 1e12 thus
            // ends at 4294967295. Fractions are cut: 0.5 to 3.7 becomes 0 to 3.
            return Value::of_int(std::min<std::int64_t>(seed_int(std::max(range->first, 0.0f)), 4294967295),
                                 std::min<std::int64_t>(seed_int(std::min(range->second, 4294967296.0f)), 4294967295));
        case shader_check::wgsl::ScalarKind::Sint:
            if (!range) return Value::of_int(-2147483648LL, 2147483647);
            // The lower limit is exact as a float, but the upper one is not, so 2147483648 is
            // again brought down to 2147483647 after conversion.
            return Value::of_int(std::min<std::int64_t>(seed_int(std::max(range->first, -2147483648.0f)), 2147483647),
                                 std::min<std::int64_t>(seed_int(std::min(range->second, 2147483648.0f)), 2147483647));
        default:
            return Value::opaque();
    }
}

// Leaves out the dot when either side is empty, so that an unnamed parent or member does not
// produce a name like ".width" that no input would match.
std::string seed_member_name(const std::string& parent, const std::string& member) {
    if (member.empty()) return parent;
    if (parent.empty()) return member;
    return parent + "." + member;
}

// Tries the most specific description first: texture, sampler or buffer input, then a declared
// output, then structure by structure with the inherited range. An error in any part ends the
// whole walk.
Result<Value, InternalError> seed_walk(const shader_check::wgsl::TypeArena& types, shader_check::wgsl::TypeHandle handle, const std::string& name,
                                       const EntryContract& entry, Range fallback) {
    const shader_check::wgsl::Type& type = types[handle];
    const InputContract* input = entry.input(name);
    if (input) {
        if (const auto* texture = std::get_if<InputContract::Texture>(&input->form))
            return seed_image(type, name, texture->range, seed_texture_dimensions(entry, *texture, 0.0f));
        if (std::holds_alternative<InputContract::Sampler>(input->form)) return Value::sampler();
        const auto* buffer = std::get_if<InputContract::Buffer>(&input->form);
        if (buffer && type.kind == shader_check::wgsl::TypeKind::Array) {
            std::optional<std::uint64_t> length;
            // A length in the type wins over the contract's. When neither gives a fixed one, the
            // length stays empty, meaning unknown.
            if (type.count) {
                length = *type.count;
            } else if (const auto* fixed = std::get_if<contract::BufferLength::Fixed>(&buffer->length.form)) {
                length = fixed->count;
            }
            // One element value stands for the whole array, named with "[]". The buffer's range
            // becomes its fallback, so a struct element's fields get it unless an input names
            // them, for instance "items[].weight".
            auto element = seed_walk(types, type.base, name + "[]", entry, std::pair{buffer->range.min, buffer->range.max});
            if (!element) return element;
            return Value::of_array(std::move(*element), length);
        }
    }
    if (type.kind == shader_check::wgsl::TypeKind::Image) {
        for (const RangeContract& output : entry.outputs) {
            if (output.name != name) continue;
            return seed_image(type, name, output, seed_output_dimensions(entry, type, name));
        }
    }
    const Range range = input ? seed_range_of(input) : Range{};
    // The nearest range wins. If "uniforms" declares 0 to 1 and "uniforms.width" declares 1 to
    // 4096, width gets 1 to 4096 and its siblings without an input get 0 to 1.
    const Range effective = range ? range : fallback;
    if (type.kind == shader_check::wgsl::TypeKind::Struct) {
        std::vector<Value> members;
        members.reserve(type.members.size());
        for (const shader_check::wgsl::StructMember& member : type.members) {
            auto seeded = seed_walk(types, member.type, seed_member_name(name, member.name), entry, effective);
            if (!seeded) return seeded;
            members.push_back(std::move(*seeded));
        }
        return Value::of_composite(std::move(members));
    }
    if (type.kind == shader_check::wgsl::TypeKind::Vector) {
        static constexpr char kLaneNames[] = {'x', 'y', 'z', 'w'};
        std::vector<Value> lanes;
        for (std::uint8_t lane = 0; lane < type.lanes && lane < 4; ++lane) {
            // A single lane can have its own contract, so "in.pos.y" may narrow y while x and z
            // keep the range of "in.pos".
            const Range own = seed_range_of(entry.input(name + "." + kLaneNames[lane]));
            lanes.push_back(seed_lane(type.scalar.kind, own ? own : effective));
        }
        return Value::of_composite(std::move(lanes));
    }
    return Value::from_inner(types, handle, effective);
}

}  // namespace

Result<Value, InternalError> seed_value(const shader_check::wgsl::TypeArena& types, shader_check::wgsl::TypeHandle type, const std::string& name,
                                        const EntryContract& entry, Range fallback) {
    // The walk follows the type, whose depth and size the bound keeps small.
    if (!value::expandable(types, type)) return Value::opaque();
    return seed_walk(types, type, name, entry, fallback);
}

}  // namespace qv::shader_check::verify::ir
