// Places of expressions, their contract names, and stores through pointers.
#include <gtest/gtest.h>

#include "evaluator_probe.hpp"
#include "run_support.hpp"

namespace qv::shader_check::verify::ir::place_test {
namespace {

using namespace probe_support;

TEST(Places, PlacesAndTheirNames) {
    Probe p(R"(struct Uniforms { width: u32, height: u32 }
@group(0) @binding(0) var<uniform> uniforms: Uniforms;
@group(0) @binding(1) var<storage, read> table: array<f32, 4>;
fn f(x: f32, i: u32) -> f32 {
    var local = x;
    let from_local = local;
    let width = uniforms.width;
    let element = table[2];
    let negated = -local;
    let dynamic = table[i];
    return x;
})", "f");
    struct Case {
        std::string let;
        std::optional<Place> place;
        std::optional<std::string> name;
    };
    // The path holds member or element numbers, so width is member 0 of its global. Negation keeps
    // the place of its operand, table[2] has a place but no contract name, and table[i] has no
    // place because its index is an argument.
    const std::vector<Case> cases = {
        {"from_local", Place{Root{RootKind::Local, 0}, {}}, std::nullopt},
        {"width", Place{Root{RootKind::Global, p.global_index("uniforms")}, {0}}, "uniforms.width"},
        {"element", Place{Root{RootKind::Global, p.global_index("table")}, {2}}, std::nullopt},
        {"negated", Place{Root{RootKind::Local, 0}, {}}, std::nullopt},
        {"dynamic", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.let);
        const std::optional<Place> place = p.place(c.let);
        EXPECT_EQ(place, c.place);
        // The dynamic row ends here, as there is no place to ask a name for.
        if (place) {
            EXPECT_EQ(p.evaluator().place_name(p.function(), *place), c.name);
        }
    }
    // An alias slot has no name either.
    EXPECT_FALSE(p.evaluator().place_name(p.function(), Place{Root{RootKind::Alias, 0}, {}}));
}

// A contract names what the source names: an argument or a global without
// a name (as a module built another way may hold) names nothing.
TEST(Places, APlaceThroughSomethingNamelessHasNoName) {
    run_support::Runner r("struct In { a: f32, b: vec2<f32> }\n@group(0) @binding(0) var<uniform> u: In;\n"
                          "fn f(x: In) -> f32 {\n    return x.a;\n}\n");
    // Path {1, 0} reads as member 1 of In, which is b, and then lane 0 of that vector, hence
    // "x.b.x".
    const Place member{Root{RootKind::Argument, 0}, {1, 0}};
    const Place global{Root{RootKind::Global, r.global_index("u")}, {0}};
    EXPECT_EQ(r.evaluator().place_name(r.body("f"), member), "x.b.x");
    EXPECT_EQ(r.evaluator().place_name(r.body("f"), global), "u.a");
    // The module is changed in place after the same two places were named above, so a lost name
    // can only come from the cleared root; the member names are still there.
    r.body_mut("f").arguments[0].name.clear();
    EXPECT_EQ(r.evaluator().place_name(r.body("f"), member), std::nullopt);
    r.module_mut().globals[global.root.index].name.clear();
    EXPECT_EQ(r.evaluator().place_name(r.body("f"), global), std::nullopt);
}

TEST(Stores, AKnownPathWritesStronglyAndAnUnknownIndexJoins) {
    Probe p("fn f() { var v = vec2<f32>(1.0, 2.0); }", "f");
    struct Case {
        std::string name;
        std::vector<std::uint64_t> path;
        bool written;
        Value after;
    };
    // The local starts as (1, 2) and 5 is stored. An empty path replaces the whole slot, even a
    // vector by a scalar. An unknown index may hit either lane, so each keeps its old value joined
    // with 5, giving 1..5 and 2..5. Index 2 is past the last lane, so the store reports false and
    // leaves the local as it was.
    const std::vector<Case> cases = {
        {"whole", {}, true, flt(5, 5)},
        {"lane", {1}, true, vec({flt(1, 1), flt(5, 5)})},
        {"any lane", {value::kUnknownIndex}, true, vec({flt(1, 5), flt(2, 5)})},
        {"beyond", {2}, false, vec({flt(1, 1), flt(2, 2)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The store changes the frame itself, so each row needs a fresh one or it would start from
        // the result of the row before.
        Frame frame;
        frame.locals = {vec({flt(1, 1), flt(2, 2)})};
        const Value pointer = Value::pointer(Place{Root{RootKind::Local, 0}, c.path});
        EXPECT_EQ(p.evaluator().store(frame, pointer, flt(5, 5)), c.written);
        EXPECT_TRUE(same_value(frame.locals[0], c.after));
    }
    // This frame has no locals at all, so a pointer to local 3 must be refused and not indexed.
    // The last check passes a plain float where the pointer belongs, which is refused as well.
    Frame frame;
    EXPECT_FALSE(p.evaluator().store(frame, Value::pointer(Place{Root{RootKind::Local, 3}, {}}), flt(1, 1)));
    EXPECT_FALSE(p.evaluator().store(frame, flt(1, 1), flt(1, 1)));
}

}  // namespace
}  // namespace qv::shader_check::verify::ir::place_test
