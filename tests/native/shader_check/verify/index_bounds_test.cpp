// Bounds proofs of run-time indices and texel coordinates: which ranges,
// branch facts and contract invariants prove an access in bounds, the
// alarm an unproved one raises, and the value the run goes on with.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "run_support.hpp"

namespace qv::shader_check::verify::ir::index_bounds_test {
namespace {

using namespace run_support;
using Invariant = contract::InvariantContract;

// Runs small shaders through the evaluator and compares the alarms raised and the values returned
// with table rows. Most tests run a whole function and look for its first possible_oob alarm.
// Direct and LoadAgain run a function once to get a frame, then ask dynamic_access or image_load
// again on that frame with chosen values or facts; alarms of the first run are cleared in between
// so that they are not taken for the second answer. An unproved access does not stop the run, so
// values are checked beside alarms.
const ProofAlarm* first_of_kind(const std::vector<ProofAlarm>& alarms, std::string_view kind) {
    for (const ProofAlarm& a : alarms)
        if (a.kind == kind) return &a;
    return nullptr;
}

// Gives an empty string when there is no such alarm, so a row can check both the presence and the
// wording of an alarm with one comparison.
std::string oob_detail(const Runner& r) {
    const ProofAlarm* a = first_of_kind(r.alarms(), "possible_oob");
    return a ? a->detail : "";
}

struct VectorRow {
    Value index;
    bool alarm;
};

TEST(DynamicAccess, AVectorIndexIsProvedByItsRangeAndYieldsEveryLane) {
    constexpr const char* kSource = "fn f(i: i32, v: vec4<f32>) -> f32 {\n    return v[i];\n}\n";
    const Value v = Value::of_composite({flt(0, 1), flt(2, 3), flt(-1, 0), flt(5, 5)});
    // A vec4 has lanes 0 to 3, so a proof needs a low end of at least 0 and a high end of at most
    // 3. (0, 4) fails at the top and (-1, 2) at the bottom, though both also hold valid indices.
    const VectorRow table[] = {{integer(0, 3), false}, {integer(2, 2), false}, {integer(0, 4), true},
                               {integer(-1, 2), true}};
    for (const VectorRow& row : table) {
        SCOPED_TRACE(row.index.render());
        // The join runs from the least low end, -1 of lane 2, to the greatest high end, 5 of lane
        // 3. Even the index (2, 2) gives this and not lane 2 alone, which would be (-1, 0).
        Runner r(kSource);
        // Whatever the index, the value is the join of the four lanes.
        EXPECT_TRUE(same_value(r.returned("f", {row.index, v}), flt(-1, 5)));
        EXPECT_EQ(oob_detail(r), row.alarm ? "dynamic vector index is not proved in bounds" : "");
        if (row.alarm) {
            EXPECT_EQ(first_of_kind(r.alarms(), "possible_oob")->line, 2u);
        }
    }
}

// A run of the one-access function, then the access asked again with
// values the shader cannot spell.
struct Direct {
    Runner r{"fn f(i: i32, v: vec4<f32>) -> f32 {\n    return v[i];\n}\n"};
    Frame frame;
    wgsl::ExpressionHandle access = wgsl::kNoExpression, index = wgsl::kNoExpression;
    Direct() {
        // The index range (0, 3) fits the vec4, and the frame is copied out of the temporary flow
        // so that it outlives this statement.
        frame = r.run("f", {integer(0, 3), Value::splat(flt(0, 1), 4)}).returns.at(0).frame;
        const wgsl::Function& fn = r.body("f");
        // The comma puts both assignments under the one condition, so the index handle always
        // belongs to the access found.
        for (wgsl::ExpressionHandle e = 0; e < fn.expressions.size(); ++e)
            if (fn.expressions[e].kind == wgsl::ExpressionKind::Access) access = e, index = fn.expressions[e].index_expression;
    }
    // The handles come from the shader, but the values are the caller's and need not have the
    // types the shader declares. That is how an array, a bool or an empty composite can reach this
    // access.
    Value access_with(const Value& base, const Value& index_value) {
        auto v = r.evaluator().dynamic_access(r.function("f"), frame, access, base, index, index_value);
        // A failed evaluation becomes an exception, so the test fails with the evaluator's message
        // instead of reading a value that is not there.
        if (!v) throw std::runtime_error(v.error().message);
        return *v;
    }
};

TEST(DynamicAccess, ArrayValuesOtherBasesAndNonIntegerIndices) {
    struct Row {
        const char* what;
        Value base;
        Value index;
        const char* kind;  // "" for no alarm
        const char* detail;
        Value expected;
    };
    // An array value holds one range for all its elements, so an index past the end still yields
    // that range, (0, 2). With length 8 the index (0, 7) is proved and (0, 8) is not; without a
    // length even index 0 is unproved. A float index, an unsupported base and a composite with no
    // lanes to join leave nothing to return but an opaque value.
    const Row table[] = {
        {"an array of known length", Value::of_array(flt(0, 2), 8), integer(0, 7), "", "", flt(0, 2)},
        {"an array index past its length", Value::of_array(flt(0, 2), 8), integer(0, 8), "possible_oob",
         "dynamic array index is not proved in bounds", flt(0, 2)},
        {"an array without length", Value::of_array(flt(0, 2), std::nullopt), integer(0, 0), "possible_oob",
         "dynamic array index is not proved in bounds", flt(0, 2)},
        {"a float index", Value::splat(flt(0, 1), 4), flt(0, 1), "possible_oob", "dynamic index has no integer range",
         Value::opaque()},
        {"a bool base", Value::of_bool(true, true), integer(0, 0), "unsupported_ir", "dynamic access base is unsupported",
         Value::opaque()},
        {"an empty composite", Value::of_composite({}), integer(0, 0), "possible_oob",
         "dynamic vector index is not proved in bounds", Value::opaque()},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        Direct d;
        d.r.evaluator().alarms.clear();
        EXPECT_TRUE(same_value(d.access_with(row.base, row.index), row.expected));
        // kind is a C string, so its first character is tested; comparing the pointer with ""
        // would not compare the text.
        if (*row.kind == '\0') {
            EXPECT_TRUE(d.r.alarms().empty());
            continue;
        }
        // Exactly one alarm is required before element 0 is read: the access must not report the
        // same problem twice or under a second kind.
        ASSERT_EQ(d.r.alarms().size(), 1u);
        EXPECT_EQ(d.r.alarms()[0].kind, row.kind);
        EXPECT_EQ(d.r.alarms()[0].detail, row.detail);
    }
}

// One access per function, each with another kind of bound: a product of two sizes in either
// factor order, a count kept in another buffer, the runtime length, no bound, and a fixed length.
constexpr const char* kBuffers = R"(struct U {
    width: u32,
    height: u32,
}
struct Header {
    capacity: u32,
}
@group(0) @binding(0) var<uniform> uniforms: U;
@group(0) @binding(1) var<storage, read_write> accum_hdr: array<f32>;
@group(0) @binding(2) var<storage, read> hit_queue_header: Header;
@group(0) @binding(3) var<storage, read_write> hit_queue: array<f32>;
var<private> table: array<f32, 4>;
fn rows(x: u32, y: u32) -> f32 {
    if x < uniforms.width && y < uniforms.height {
        accum_hdr[y * uniforms.width + x] = 1.0;
    }
    return 0.0;
}
fn columns(x: u32, y: u32) -> f32 {
    if x < uniforms.width && y < uniforms.height {
        accum_hdr[uniforms.width * y + x] = 1.0;
    }
    return 0.0;
}
fn queued(i: u32) -> f32 {
    if i < hit_queue_header.capacity {
        hit_queue[i] = 1.0;
    }
    return 0.0;
}
fn sized(i: u32) -> f32 {
    if i < arrayLength(&hit_queue) {
        hit_queue[i] = 1.0;
    }
    return 0.0;
}
fn unbounded(i: u32) -> f32 {
    hit_queue[i] = 1.0;
    return 0.0;
}
fn fixed(i: u32) -> f32 {
    return table[i];
}
)";

struct PointerRow {
    const char* what;
    const char* function;
    std::vector<Invariant> invariants;
    std::vector<Value> arguments;
    bool alarm;
};

TEST(DynamicAccess, AnIndexThroughAPointerIsProvedByALengthARootOrAnInvariant) {
    // With x < width and y < height, y * width + x is at most (height - 1) * width + width - 1,
    // one less than the product. For width 4 and height 3 that is 2 * 4 + 3 = 11, below 12. The
    // proof goes by the form of the index: width * y + x has the same value but stays unproved.
    const Invariant product{Invariant::LengthProduct{"accum_hdr", "uniforms.width", "uniforms.height"}};
    const Invariant count{Invariant::CountWithin{"hit_queue_header.capacity", "hit_queue"}};
    const Invariant misspelt{Invariant::CountWithin{"hit_queue_header.capacity", "hit_queues"}};
    // These ranges alone say nothing of the buffer's length, so any proof has to come from the
    // branch conditions together with the invariants.
    const std::vector<Value> xy{integer(0, 100), integer(0, 100)};
    const PointerRow table[] = {
        {"row * width + column with the length product", "rows", {product}, xy, false},
        {"row * width + column without it", "rows", {}, xy, true},
        {"width * row + column: the factors in the other order", "columns", {product}, xy, true},
        {"below a count the buffer holds", "queued", {count}, {integer(0, 100)}, false},
        {"below a count without the invariant", "queued", {}, {integer(0, 100)}, true},
        {"below a count of another buffer", "queued", {misspelt}, {integer(0, 100)}, true},
        {"below the buffer's runtime length", "sized", {}, {integer(0, 100)}, false},
        // The length bounds the index from above only.
        {"below the runtime length but maybe negative", "sized", {}, {integer(-1, 100)}, true},
        {"a runtime array with no fact", "unbounded", {}, {integer(0, 0)}, true},
        {"a fixed array within its length", "fixed", {}, {integer(0, 3)}, false},
        {"a fixed array past its length", "fixed", {}, {integer(0, 4)}, true},
    };
    for (const PointerRow& row : table) {
        SCOPED_TRACE(row.what);
        Runner r(kBuffers);
        r.contract().invariants = row.invariants;
        r.run(row.function, row.arguments);
        EXPECT_EQ(oob_detail(r), row.alarm ? "dynamic buffer/array index is not proved in bounds" : "");
    }
}

TEST(DynamicAccess, AStoreThroughADynamicIndexJoinsWithWhatWasThere) {
    Runner r(kBuffers);
    const std::uint32_t queue = r.global_index("hit_queue");
    // The stored 1.0 joins the earlier range (0, 0.5) to give (0, 1). Replacing the range with 1.0
    // would lose the elements the store did not touch.
    Flow flow = r.run("unbounded", {integer(2, 2)}, {{"hit_queue", Value::of_array(flt(0, 0.5f), std::nullopt)}});
    // Even a single index writes weakly: any element may be the one stored.
    EXPECT_TRUE(same_value(flow.returns.at(0).frame.globals.at(queue), Value::of_array(flt(0, 1), std::nullopt)));
}

// textureLoad of a two-axis texture, of an arrayed one by a converted
// layer, and at a level given by the caller.
constexpr const char* kTextures = R"(@group(0) @binding(0) var t: texture_2d<f32>;
@group(0) @binding(1) var layers: texture_2d_array<f32>;
fn plain(c: vec2<i32>) -> vec4<f32> {
    return textureLoad(t, c, 0);
}
fn layered(c: vec2<i32>, l: i32) -> vec4<f32> {
    return textureLoad(layers, c, u32(l), 0);
}
fn leveled(c: vec2<i32>, level: i32) -> vec4<f32> {
    return textureLoad(t, c, level);
}
@group(0) @binding(2) var out_tex: texture_storage_2d<rgba8unorm, write>;
fn stored(c: vec2<i32>) -> f32 {
    textureStore(out_tex, vec2<i32>(c.x, c.y), vec4<f32>(0.5));
    return 0.0;
}
)";

const Value kSample = Value::splat(flt(0, 0.25f), 4);
// Proving this by range alone takes least extents of 16 and 8, as the lanes reach 15 and 7.
const Value kCoordinate = Value::of_composite({integer(0, 15), integer(0, 7)});

// Each pair is the least and the greatest extent of one axis, in axis order. Only the least can
// prove a coordinate, since the texture may be that small.
Value image(const char* name, std::vector<std::pair<std::uint64_t, std::uint64_t>> dimensions) {
    return Value::of_image(name, kSample, std::move(dimensions));
}

TEST(ImageLoad, ACoordinateInsideTheLeastExtentsIsProvedAndTheSampleIsTheResult) {
    struct Row {
        const char* what;
        Value coordinate;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> dimensions;
        bool alarm;
    };
    const Row table[] = {
        {"inside the least extents", kCoordinate, {{16, 16}, {8, 8}}, false},
        {"extents that may be 1", kCoordinate, {{1, 4294967295}, {1, 4294967295}}, true},
        {"a lane at the extent", kCoordinate, {{16, 16}, {7, 7}}, true},
        {"a negative lane", Value::of_composite({integer(-1, 15), integer(0, 7)}), {{16, 16}, {8, 8}}, true},
        {"a lane without integer range", Value::of_composite({integer(0, 15), Value::opaque()}), {{16, 16}, {8, 8}},
         true},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        Runner r(kTextures);
        const Value texel = r.returned("plain", {row.coordinate}, {{"t", image("t", row.dimensions)}});
        EXPECT_TRUE(same_value(texel, kSample));  // the sample, proved or not
        EXPECT_EQ(first_of_kind(r.alarms(), "possible_oob") != nullptr, row.alarm);
    }
}

TEST(ImageLoad, TheAlarmSaysWhatWasKnownOfTheCoordinate) {
    Runner r(kTextures);
    r.run("plain", {kCoordinate}, {{"t", image("t", {{1, 4294967295}, {1, 4294967295}})}});
    const ProofAlarm* a = first_of_kind(r.alarms(), "possible_oob");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->line, 4u);
    // The detail is checked as a fixed head and a fixed tail, with only a search for
    // FunctionArgument in the printed expression between them. A relation_mask of 0b000 says that
    // no axis was proved by a fact.
    const std::string head =
        "textureLoad coordinate is not proved in bounds; image=\"t\", coordinates=[(0, 15), (0, 7)], "
        "dimensions=[(1, 4294967295), (1, 4294967295)], relation_mask=0b000, expr=";
    EXPECT_EQ(a->detail.substr(0, head.size()), head);
    EXPECT_NE(a->detail.find("FunctionArgument"), std::string::npos) << a->detail;
    const std::string tail = ", relation=None, place_relation=None, array_index=None, array_relation=None";
    // Without this check a shorter detail would wrap the unsigned subtraction below, and substr
    // would throw instead of the test reporting a plain failure.
    ASSERT_GE(a->detail.size(), tail.size());
    EXPECT_EQ(a->detail.substr(a->detail.size() - tail.size()), tail);
}

// The load asked again on the run's frame, with facts entered on the
// coordinate or the layer.
struct LoadAgain {
    Runner r{kTextures};
    Frame frame;
    wgsl::ExpressionHandle load = wgsl::kNoExpression;
    // Points into the function body reached through r, so it must not be used once r is gone.
    const wgsl::Expression* load_ir = nullptr;
    Value texture;

    LoadAgain(const std::string& function, std::vector<Value> arguments, Value image_value, const char* global)
        : texture(image_value) {
        // twin and twin_layers are declared in no shader. They exist so that a fact naming them
        // can count for t and layers, while a name without an entry cannot.
        r.contract().invariants = {Invariant{Invariant::SameDimensions{"t", "twin"}},
                                   Invariant{Invariant::SameDimensions{"layers", "twin_layers"}}};
        frame = r.run(function, std::move(arguments), {{global, std::move(image_value)}}).returns.at(0).frame;
        const wgsl::Function& fn = r.body(function);
        for (wgsl::ExpressionHandle e = 0; e < fn.expressions.size(); ++e)
            if (fn.expressions[e].kind == wgsl::ExpressionKind::ImageLoad) load = e, load_ir = &fn.expressions[e];
        // Rows with small least extents already raise possible_oob in the first run. Left in
        // place, that alarm would make each of them look unproved whatever fact is entered later.
        r.evaluator().alarms.clear();
    }
    // function must be the one given to the constructor, because frame, load and load_ir belong to
    // it. Returns whether the repeated load raised possible_oob, and checks on the way that the
    // sample comes back either way.
    bool alarms(const std::string& function, const Value& coordinate) {
        std::optional<wgsl::ExpressionHandle> layer;
        // A texture without layers is marked by kNoExpression in the IR, while image_load takes an
        // empty optional for it.
        if (load_ir->array_index != wgsl::kNoExpression) layer = load_ir->array_index;
        auto v = r.evaluator().image_load(r.function(function), frame, load, texture, load_ir->coordinate, coordinate,
                                          layer);
        EXPECT_TRUE(v.ok());
        if (v) {
            EXPECT_TRUE(same_value(*v, kSample));
        }
        return first_of_kind(r.alarms(), "possible_oob") != nullptr;
    }
};

TEST(ImageLoad, FactsOnTheCoordinateProveAxesOfImagesOfTheSameSize) {
    struct Row {
        const char* what;
        std::optional<Relation> fact;
        bool alarm;
    };
    // A two-axis texture needs bits 0 and 1, so mask 3 is enough and mask 2 leaves axis 0 open.
    // The least extents of 1 in this test keep the ranges from proving anything, so the fact alone
    // decides.
    const Row table[] = {
        {"no fact", std::nullopt, true},
        {"inside this image", relation::InImage{"t"}, false},
        {"inside an image of the same size", relation::InImage{"twin"}, false},
        {"inside an image of another size", relation::InImage{"other"}, true},
        {"both axes of this image", relation::InImageAxes{"t", 3}, false},
        {"only axis 1", relation::InImageAxes{"t", 2}, true},
        {"an unrelated fact", relation::NonZeroNorm{}, true},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        LoadAgain l("plain", {kCoordinate}, image("t", {{1, 4294967295}, {1, 4294967295}}), "t");
        // The fact is keyed by the coordinate's expression handle, the same one that alarms()
        // passes on, and not by the coordinate's value.
        if (row.fact) l.frame.expr_relations.insert_or_assign(l.load_ir->coordinate, *row.fact);
        EXPECT_EQ(l.alarms("plain", kCoordinate), row.alarm);
    }
}

TEST(ImageLoad, ALayerIsProvedByItsExtentOrByAFactOnTheLayerIndex) {
    const Value layered_coordinate = Value::of_composite({integer(0, 15), integer(0, 7), integer(0, 3)});
    struct Row {
        const char* what;
        std::uint64_t least_layers;
        std::optional<Relation> fact;
        bool on_converted;  // the fact is on l, inside u32(l)
        Value coordinate;
        bool alarm;
    };
    // The layer is lane 2 of the coordinate value, and bit 2 of a mask (4) stands for it. A layer
    // of (0, 3) is below a least count of 4 but not of 3. A fact bounds the layer from above only,
    // so (-1, 3) still alarms. The extents 16 and 8 prove the other two lanes in each row.
    const Row table[] = {
        {"the layer below the least layer count", 4, std::nullopt, false, layered_coordinate, false},
        {"the layer may reach the count", 3, std::nullopt, false, layered_coordinate, true},
        {"a fact with bit 2 on the index", 1, relation::InImageAxes{"layers", 4}, false, layered_coordinate, false},
        {"the same fact through the conversion", 1, relation::InImageAxes{"layers", 4}, true, layered_coordinate, false},
        {"a fact of an image of the same size", 1, relation::InImageAxes{"twin_layers", 4}, true, layered_coordinate,
         false},
        {"a fact without bit 2", 1, relation::InImageAxes{"layers", 3}, true, layered_coordinate, true},
        {"a fact of another image", 1, relation::InImageAxes{"t", 4}, true, layered_coordinate, true},
        {"a fact, but the layer may be negative", 1, relation::InImageAxes{"layers", 4}, false,
         Value::of_composite({integer(0, 15), integer(0, 7), integer(-1, 3)}), true},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        LoadAgain l("layered", {Value::of_composite({integer(0, 15), integer(0, 7)}), integer(0, 3)},
                    image("layers", {{16, 16}, {8, 8}, {row.least_layers, 4294967295}}), "layers");
        if (row.fact) {
            const wgsl::ExpressionHandle layer = l.load_ir->array_index;
            // For u32(l) the operand is l itself, so these rows pass only if the check looks
            // through the conversion to find the fact.
            const wgsl::ExpressionHandle target = row.on_converted ? l.r.body("layered").expressions[layer].operand : layer;
            l.frame.expr_relations.insert_or_assign(target, *row.fact);
        }
        EXPECT_EQ(l.alarms("layered", row.coordinate), row.alarm);
    }
}

TEST(ImageLoad, SizesProveOnlyReadsOfTheBaseLevel) {
    struct Row {
        Value level;
        bool alarm;
    };
    // The extents are those of level 0, and deeper levels are smaller: level 1 of a 16 by 8
    // texture is 8 by 4, so x = 15 would be outside. A level of (0, 2) may be 0 but is not known
    // to be, so it is unproved too.
    const Row table[] = {{integer(0, 0), false}, {integer(0, 2), true}, {integer(1, 1), true}};
    for (const Row& row : table) {
        SCOPED_TRACE(row.level.render());
        Runner r(kTextures);
        r.run("leveled", {kCoordinate, row.level}, {{"t", image("t", {{16, 16}, {8, 8}})}});
        EXPECT_EQ(first_of_kind(r.alarms(), "possible_oob") != nullptr, row.alarm);
    }
}

TEST(ImageLoad, ATexelWrittenIsCheckedAsARead) {
    struct Row {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> dimensions;
        bool alarm;
    };
    // The second extent (7, 8) may be 7, and the lane reaches 7, so the row alarms although the
    // greatest extent would fit.
    const Row table[] = {{{{16, 16}, {8, 8}}, false}, {{{16, 16}, {7, 8}}, true}};
    for (const Row& row : table) {
        SCOPED_TRACE(row.dimensions[1].first);
        Runner r(kTextures);
        r.run("stored", {kCoordinate}, {{"out_tex", image("out_tex", row.dimensions)}});
        const ProofAlarm* a = first_of_kind(r.alarms(), "possible_oob");
        ASSERT_EQ(a != nullptr, row.alarm);
        if (a) {
            EXPECT_EQ(a->line, 14u);
            // rfind from position 0 tests for a prefix. A store shares the check of a load, and so
            // its wording: the detail says textureLoad here too.
            EXPECT_EQ(a->detail.rfind("textureLoad coordinate is not proved in bounds; image=\"out_tex\"", 0), 0u);
        }
    }
}

TEST(ImageLoad, AValueThatIsNotAnImageHasNoTextureContract) {
    LoadAgain l("plain", {kCoordinate}, image("t", {{16, 16}, {8, 8}}), "t");
    // Called directly, as alarms() would pass the real texture and expect its sample. The
    // coordinate fits the extents of t, so the missing image is the only reason for an alarm, and
    // it comes with its own kind and an opaque result.
    auto v = l.r.evaluator().image_load(l.r.function("plain"), l.frame, l.load, Value::opaque(), l.load_ir->coordinate,
                                        kCoordinate, std::nullopt);
    ASSERT_TRUE(v.ok());
    EXPECT_TRUE(same_value(*v, Value::opaque()));
    ASSERT_EQ(l.r.alarms().size(), 1u);
    EXPECT_EQ(l.r.alarms()[0].kind, "unsupported_ir");
    EXPECT_EQ(l.r.alarms()[0].detail, "loaded image has no texture contract");
}

}  // namespace
}  // namespace qv::shader_check::verify::ir::index_bounds_test
