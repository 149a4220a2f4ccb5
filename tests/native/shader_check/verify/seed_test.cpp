// Starting values of arguments and globals from their IR types and a
// contract entry: declared ranges down to members and lanes, buffers,
// textures with their dimensions, written storage textures, samplers, and
// the widest values where the contract says nothing.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "shader_check/contract/parser.hpp"
#include "shader_check/verify/seed.hpp"
#include "shader_check/wgsl/diagnostics.hpp"
#include "shader_check/wgsl/lower.hpp"
#include "shader_check/wgsl/parser.hpp"

namespace qv::shader_check::verify::ir {
namespace {

using domain::Interval;
using value::Value;

// One module serves the whole case table. Its globals and the arguments of f are looked up by name
// alone, so a new global must not take the name of an argument. The body of f is empty because
// seeding needs the types and not the statements.
constexpr const char* kSeedShader = R"(
struct In { world_pos: vec3<f32>, other: f32, }
struct Uniforms { width: u32, height: u32, scale: f32, }
struct Lighting { light_dir: vec3<f32>, }
struct Terrain { dims: vec2<u32>, }
struct Accum { a: f32, n: f32, }
@group(0) @binding(0) var<uniform> uniforms: Uniforms;
@group(0) @binding(1) var<uniform> lighting: Lighting;
@group(0) @binding(2) var<uniform> terrain: Terrain;
@group(0) @binding(3) var<storage, read_write> accum_hdr: array<Accum>;
@group(0) @binding(4) var<storage, read> fixed4: array<f32, 4>;
@group(0) @binding(5) var ao_texture: texture_2d<f32>;
@group(0) @binding(6) var terrain_height_tex: texture_2d<f32>;
@group(0) @binding(7) var out_tex: texture_storage_2d<rgba8unorm, write>;
@group(0) @binding(8) var out_arr: texture_storage_2d_array<rgba8unorm, write>;
@group(0) @binding(9) var depth_tex: texture_depth_2d;
@group(0) @binding(10) var overlay_samp: sampler;
fn f(in: In, gid: vec3<u32>, count: u32, offset: i32, x: f32) {}
)";

// Built on the first call and kept for the rest of the run. A type handle has meaning only
// together with the type table of the module it came from, so seed_type_of and the tests must all
// go through this one instance. A shader that fails to parse or lower throws, since a function
// that returns a reference cannot use the ASSERT macros.
const shader_check::wgsl::Module& seed_module() {
    static const shader_check::wgsl::Module module = [] {
        auto tree = shader_check::wgsl::parse(kSeedShader);
        if (!tree) throw std::runtime_error("parse: " + shader_check::wgsl::describe(kSeedShader, tree.error()));
        auto lowered = shader_check::wgsl::lower_module(*tree);
        if (!lowered) throw std::runtime_error("lower: " + shader_check::wgsl::describe(kSeedShader, lowered.error()));
        return std::move(*lowered);
    }();
    return module;
}

// Globals are searched before arguments and the first match wins, so a name used for both would
// give the type of the global. A name found in neither throws, which makes a misspelt table row
// fail loudly instead of testing the wrong type.
shader_check::wgsl::TypeHandle seed_type_of(const std::string& name) {
    const shader_check::wgsl::Module& m = seed_module();
    for (const shader_check::wgsl::GlobalVariable& g : m.globals)
        if (g.name == name) return g.type;
    for (const shader_check::wgsl::Function& f : m.functions)
        for (const shader_check::wgsl::FunctionArgument& a : f.arguments)
            if (a.name == name) return a.type;
    throw std::runtime_error("nothing named " + name);
}

// Gives a list in TOML form: two items a and b become ["a", "b"], and no items become []. Nothing
// is escaped, so an item must not contain a quote or a backslash.
std::string seed_quoted_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", \"" : "\"") + items[i] + "\"";
    return out + "]";
}

// Wraps the lists in a minimal contract text and sends it through the real parser, so the strings
// in the case table are written in contract syntax and a malformed one throws here. The entry is
// named f after the shader function. It is returned by value because the parsed contract ends with
// this call.
contract::EntryContract seed_entry(const std::vector<std::string>& inputs, std::vector<std::string> outputs,
                                   const std::vector<std::string>& invariants) {
    // Cases that are not about outputs pass an empty list and get one harmless output instead.
    // This is why the parameter is taken by value.
    if (outputs.empty()) outputs = {"return:0:1"};
    std::string text = "[module]\npath = \"src/shaders/fixture.wgsl\"\nowner = \"verify\"\nexpiry = \"2027-12-30\"\n\n"
                       "[[entry]]\nname = \"f\"\nproof_status = \"proven\"\ninputs = " +
                       seed_quoted_list(inputs) + "\noutputs = " + seed_quoted_list(outputs) + "\n";
    // Without invariants the key is left out altogether, not written as an empty list.
    if (!invariants.empty()) text += "invariants = " + seed_quoted_list(invariants) + "\n";
    auto parsed = contract::parse_contract(text, 0);
    if (!parsed) throw std::runtime_error("contract: " + parsed.error().message);
    return parsed->entries.front();
}

// Bounds in the order low, high. The interval comes from Interval::make, whose result is unwrapped
// at once, so a pair it refuses fails while the table is being built.
Value F(float lo, float hi) { return Value::of_float(Interval::make(lo, hi).value()); }
Value Unbounded() { return Value::of_float(Interval::full()); }
Value I(std::int64_t lo, std::int64_t hi) { return Value::of_int(lo, hi); }
Value C(std::vector<Value> lanes) { return Value::of_composite(std::move(lanes)); }
// Lowest and highest count of a texture dimension of which nothing is known: at least 1 and at
// most 2^32 - 1, the largest u32.
constexpr std::pair<std::uint64_t, std::uint64_t> kAny{1, 4294967295u};

// The name does two jobs: it picks the type out of the shader module and is the name under which
// seed_value looks for contract entries. The three lists are handed to seed_entry as they stand.
struct SeedCase {
    const char* label;
    std::string name;
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    std::vector<std::string> invariants;
    Value expected;
};

// Texture dimensions are whole counts taken from float ranges. A sampled texture whose dimension
// comes from -4 to 2.5 gets 0 to 2: the fraction is dropped and negative counts start at 0. A
// storage texture under dimensions_cover is also raised to at least 1, so 0 to 8 becomes 1 to 8,
// and -2 to 0.5 becomes exactly 1.
std::vector<SeedCase> seed_cases() {
    // The range of scale, which takes the bounds of the whole-uniform entry unchanged. In the same
    // case the u32 height loses its negative half and becomes 0 to 65536, while width has an entry
    // of its own, and that narrower entry wins with 8 to 8.
    const Value wide = F(-65536, 65536);
    // Integer bounds in a contract pass through f32, so some expected limits look off by a little.
    // Floats just below 2^32 are 256 apart, so 4294967000 rounds to 4294967040. A huge upper bound
    // is clamped to 2^32 for u32 and 2^31 for i32, one above the largest integer, because that
    // integer has no f32 of its own. Undeclared integers skip this step and get the exact limits
    // 4294967295 and 2147483647.
    return {
        {"declared member lanes, undeclared member unbounded", "in", {"value:in.world_pos:-10000000:10000000"}, {}, {},
         C({C({F(-1e7f, 1e7f), F(-1e7f, 1e7f), F(-1e7f, 1e7f)}), Unbounded()})},
        {"a whole uniform, one member narrowed", "uniforms",
         {"uniform:uniforms:-65536:65536", "uniform:uniforms.width:8:8"}, {}, {},
         C({I(8, 8), I(0, 65536), wide})},
        {"one lane narrowed", "lighting", {"uniform:lighting.light_dir.x:0.49:0.51"}, {}, {},
         C({C({F(0.49f, 0.51f), Unbounded(), Unbounded()})})},
        {"u32 lanes from a rounded bound", "gid", {"value:gid:0:4294967000"}, {}, {},
         C({I(0, 4294967040), I(0, 4294967040), I(0, 4294967040)})},
        {"u32 clamped at 2^32", "count", {"value:count:-5:3.4e38"}, {}, {}, I(0, 4294967296)},
        {"i32 clamped at both ends", "offset", {"value:offset:-3e9:3e9"}, {}, {}, I(-2147483648LL, 2147483648LL)},
        {"undeclared u32", "count", {"value:x:0:1"}, {}, {}, I(0, 4294967295)},
        {"undeclared i32", "offset", {"value:x:0:1"}, {}, {}, I(-2147483648LL, 2147483647)},
        {"undeclared f32", "x", {"value:count:0:1"}, {}, {}, Unbounded()},
        {"runtime array of structures", "accum_hdr", {"buffer:accum_hdr:0:65504:dynamic"}, {}, {},
         Value::of_array(C({F(0, 65504), F(0, 65504)}), std::nullopt)},
        {"element member narrowed", "accum_hdr", {"buffer:accum_hdr:0:65504:dynamic", "buffer_field:accum_hdr[].a:0:1"},
         {}, {}, Value::of_array(C({F(0, 1), F(0, 65504)}), std::nullopt)},
        {"runtime array with a fixed length", "accum_hdr", {"buffer:accum_hdr:0:65504:1"}, {}, {},
         Value::of_array(C({F(0, 65504), F(0, 65504)}), 1)},
        {"constant-size array keeps its count", "fixed4", {"buffer:fixed4:0:2:9"}, {}, {}, Value::of_array(F(0, 2), 4)},
        {"texture with minimum dimensions", "ao_texture", {"texture:ao_texture:0:1:2:min1:min1"}, {}, {},
         Value::of_image("ao_texture", Value::splat(F(0, 1), 4), {kAny, kAny})},
        {"texture with unknown symbolic dimensions", "ao_texture",
         {"texture:ao_texture:0:1:2:ao_texture.width:ao_texture.height"}, {}, {},
         Value::of_image("ao_texture", Value::splat(F(0, 1), 4), {kAny, kAny})},
        {"texture dimension from a uniform lane", "terrain_height_tex",
         {"texture:terrain_height_tex:0:0:2:terrain.dims.x:terrain.dims.y", "uniform:terrain.dims.x:4:4"}, {}, {},
         Value::of_image("terrain_height_tex", Value::splat(F(0, 0), 4), {{4, 4}, kAny})},
        {"texture dimension below zero counts from 0", "terrain_height_tex",
         {"texture:terrain_height_tex:0:1:2:terrain.dims.x:min3", "uniform:terrain.dims.x:-4:2.5"}, {}, {},
         Value::of_image("terrain_height_tex", Value::splat(F(0, 1), 4), {{0, 2}, {3, 4294967295u}})},
        {"written storage texture covered by uniforms", "out_tex",
         {"uniform:uniforms.width:8:8", "uniform:uniforms.height:8:8"}, {"out_tex:0:1"},
         {"dimensions_cover:out_tex:uniforms.width:uniforms.height"},
         Value::of_image("out_tex", Value::splat(F(0, 1), 4), {{8, 8}, {8, 8}})},
        {"cover raises counts below 1", "out_tex", {"uniform:uniforms.width:0:8", "uniform:uniforms.height:-2:0.5"},
         {"out_tex:0:1"}, {"dimensions_cover:out_tex:uniforms.width:uniforms.height"},
         Value::of_image("out_tex", Value::splat(F(0, 1), 4), {{1, 8}, {1, 1}})},
        {"same dimensions as a contracted texture", "out_tex", {"texture:ao_texture:0:1:2:min2:uniforms.width",
                                                                "uniform:uniforms.width:0:16"},
         {"out_tex:0:1"}, {"same_dimensions:ao_texture:out_tex"},
         Value::of_image("out_tex", Value::splat(F(0, 1), 4), {{2, 4294967295u}, {1, 16}})},
        {"written storage texture, no invariant", "out_tex", {"value:x:0:1"}, {"out_tex:0:1"}, {},
         Value::of_image("out_tex", Value::splat(F(0, 1), 4), {kAny, kAny})},
        {"arrayed storage texture, no invariant", "out_arr", {"value:x:0:1"}, {"out_arr:0:1"}, {},
         Value::of_image("out_arr", Value::splat(F(0, 1), 4), {kAny, kAny, kAny})},
        {"depth texture samples one float", "depth_tex", {"texture:depth_tex:0:1:2:min1:min1"}, {}, {},
         Value::of_image("depth_tex", F(0, 1), {kAny, kAny})},
        {"sampler", "overlay_samp", {"sampler:overlay_samp"}, {}, {}, Value::sampler()},
        {"uncontracted texture", "ao_texture", {"value:x:0:1"}, {}, {}, Value::opaque()},
    };
}

TEST(SeedValue, FromTypesAndContracts) {
    for (const SeedCase& c : seed_cases()) {
        SCOPED_TRACE(c.label);
        const contract::EntryContract entry = seed_entry(c.inputs, c.outputs, c.invariants);
        auto seeded = seed_value(seed_module().types, seed_type_of(c.name), c.name, entry, std::nullopt);
        // The next line dereferences the result, so a failed seed has to stop here. ASSERT leaves
        // the whole test, which means the cases after a failing one do not run.
        ASSERT_TRUE(seeded.ok()) << seeded.error().message;
        EXPECT_EQ(*seeded, c.expected) << seeded->render() << "\nexpected " << c.expected.render();
    }
}

// A declared range rules out NaN and both infinities but still admits -0, as -1e7 to 1e7 spans
// zero. The member without a declaration keeps all four flags.
TEST(SeedValue, DeclaredRangeKeepsOnlyTheNegativeZeroFlag) {
    const contract::EntryContract entry = seed_entry({"value:in.world_pos:-10000000:10000000"}, {}, {});
    const Value in = seed_value(seed_module().types, seed_type_of("in"), "in", entry, std::nullopt).value();
    // lanes[0] is world_pos, the first member of In, and lanes[1] below it is its y component. The
    // contract names the whole vector, so one inner lane shows that the range reached the
    // components.
    const Interval lane = *in.as_composite()->lanes[0].as_composite()->lanes[1].as_float();
    EXPECT_TRUE(lane.may_neg_zero);
    EXPECT_FALSE(lane.may_nan || lane.may_pos_inf || lane.may_neg_inf);
    const Interval other = *in.as_composite()->lanes[1].as_float();
    EXPECT_TRUE(other.may_nan && other.may_pos_inf && other.may_neg_inf && other.may_neg_zero);
}

}  // namespace
}  // namespace qv::shader_check::verify::ir
