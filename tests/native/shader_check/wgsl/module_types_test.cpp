// Type expressions and structure declarations resolved from WGSL text:
// spellings, layouts, declaration order, and refusals with their place.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "shader_check/wgsl/module_types.hpp"
#include "shader_check/wgsl/parser.hpp"
#include "support/time_limits.hpp"
#include "wgsl_corpus.hpp"

namespace qv::shader_check::wgsl {
namespace {

// Keeps a text's syntax tree and the types resolved from it together, so that both live as long as
// the value a test holds. A type is read in two steps: types.named turns a declared name into a
// handle, and types.arena turns the handle into the Type or its rendered spelling.
struct LoweredTypes {
    SyntaxTree tree;
    ModuleTypes types;
};

// The module's types, or the refusal as "L:C: message".
std::variant<LoweredTypes, std::string> lower_types_of(const std::string& source) {
    auto tree = parse(source);
    // Only a syntax error gets the "parse " prefix. A test that expects a bare "L:C: message"
    // therefore also proves that the text parsed and that the type stage was the one to refuse it.
    if (!tree) return "parse " + describe(source, tree.error());
    auto types = lower_module_types(*tree);
    if (!types) return describe(source, types.error());
    // The tree is moved out only here, after lower_module_types has read it and both error paths
    // are behind.
    return LoweredTypes{std::move(*tree), std::move(*types)};
}

// The reference points into the arena of l, so l must outlive it; callers keep the lowered variant
// in a local for the whole test.
const Type& named_type(const LoweredTypes& l, const std::string& name) {
    return l.types.arena[l.types.named.at(name)];
}

// One spelling as written after "alias T = " and the exact text the arena must render for it,
// spaces after commas included.
struct TypeSpellingRow {
    const char* written;
    const char* rendered;
};

class TypeSpelling : public ::testing::TestWithParam<TypeSpellingRow> {};

TEST_P(TypeSpelling, ResolvesToTheCanonicalType) {
    const std::string source = std::string("alias T = ") + GetParam().written + ";";
    auto lowered = lower_types_of(source);
    // The streamed std::get runs only when the assertion fails, that is, when the variant does
    // hold the refusal; on success it is not evaluated and cannot throw. The same pattern recurs
    // in the tests below.
    ASSERT_TRUE(std::holds_alternative<LoweredTypes>(lowered)) << std::get<std::string>(lowered);
    const LoweredTypes& l = std::get<LoweredTypes>(lowered);
    EXPECT_EQ(l.types.arena.render(l.types.named.at("T")), GetParam().rendered);
}

// The shorthands (vec3f, vec2i, mat4x4f) must come out in their long form, as vec3f does as
// vec3<f32>. The other rows are already canonical and must come back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Rows, TypeSpelling,
    ::testing::Values(TypeSpellingRow{"vec3f", "vec3<f32>"}, TypeSpellingRow{"vec4<u32>", "vec4<u32>"},
                      TypeSpellingRow{"vec2i", "vec2<i32>"}, TypeSpellingRow{"mat4x4f", "mat4x4<f32>"},
                      TypeSpellingRow{"mat3x2<f32>", "mat3x2<f32>"}, TypeSpellingRow{"array<vec3<f32>, 4>", "array<vec3<f32>, 4>"},
                      TypeSpellingRow{"array<u32>", "array<u32>"}, TypeSpellingRow{"atomic<u32>", "atomic<u32>"},
                      TypeSpellingRow{"ptr<storage, array<u32>, read_write>", "ptr<storage, array<u32>, read_write>"},
                      TypeSpellingRow{"ptr<function, vec4<u32>>", "ptr<function, vec4<u32>>"},
                      TypeSpellingRow{"texture_2d<f32>", "texture_2d<f32>"},
                      TypeSpellingRow{"texture_depth_2d_array", "texture_depth_2d_array"},
                      TypeSpellingRow{"texture_depth_multisampled_2d", "texture_depth_multisampled_2d"},
                      TypeSpellingRow{"texture_cube_array<f32>", "texture_cube_array<f32>"},
                      TypeSpellingRow{"texture_storage_2d<rgba16float, read>", "texture_storage_2d<rgba16float, read>"},
                      TypeSpellingRow{"texture_storage_3d<r32float, write>", "texture_storage_3d<r32float, write>"},
                      TypeSpellingRow{"sampler_comparison", "sampler_comparison"}));

// Uniforms: dir takes bytes 0 to 12, strength fits right behind it at 12, tint aligns to 8 at 16,
// and kinds aligns to 16, so it moves from 24 to 32 and its two 16-byte elements end at 64.
// Padded: b starts at 4 and its @size(20) pushes c to 24; c ends at 28, which the 16-byte
// alignment of a rounds up to 32.
TEST(ModuleTypes, StructLayoutsFromText) {
    auto lowered = lower_types_of(R"(
        struct Uniforms { dir: vec3<f32>, strength: f32, tint: vec2<f32>, kinds: array<vec4<u32>, 2> }
        struct Padded { @align(16) a: f32, @size(20) b: f32, c: f32 }
        struct Particles { count: u32, items: array<vec3<f32>> }
    )");
    ASSERT_TRUE(std::holds_alternative<LoweredTypes>(lowered)) << std::get<std::string>(lowered);
    const LoweredTypes& l = std::get<LoweredTypes>(lowered);
    const Type& u = named_type(l, "Uniforms");
    std::vector<std::uint32_t> offsets;
    for (const auto& m : u.members) offsets.push_back(m.offset);
    EXPECT_EQ(offsets, (std::vector<std::uint32_t>{0, 12, 16, 32}));
    EXPECT_EQ(u.size, 64u);
    const Type& p = named_type(l, "Padded");
    EXPECT_EQ(p.members[1].offset, 4u);
    EXPECT_EQ(p.members[2].offset, 24u);
    EXPECT_EQ(p.size, 32u);
    const Type& particles = named_type(l, "Particles");
    // count ends at 4, but a vec3<f32> array aligns to 16. Its 12-byte elements are likewise
    // spaced 16 apart, which is the stride checked next.
    EXPECT_EQ(particles.members[1].offset, 16u);
    EXPECT_EQ(l.types.arena[particles.members[1].type].stride, 16u);
}

// Each use comes before what it names: Outs before Out, Out before Inner. A resolver that went
// through the text once from top to bottom would refuse this module.
TEST(ModuleTypes, DeclarationsInAnyOrderAndBindings) {
    auto lowered = lower_types_of(R"(
        alias Outs = Out;
        struct Out { @builtin(position) pos: vec4f, @location(2) uv: vec2f, inner: Inner }
        const N: u32 = 3u;
        struct Inner { @builtin(frag_depth) d: f32, values: array<f32, N> }
    )");
    ASSERT_TRUE(std::holds_alternative<LoweredTypes>(lowered)) << std::get<std::string>(lowered);
    const LoweredTypes& l = std::get<LoweredTypes>(lowered);
    // Equal handles, not just equal renderings: an alias adds a second name for the type, not a
    // second type.
    EXPECT_EQ(l.types.named.at("Outs"), l.types.named.at("Out"));
    const Type& out = named_type(l, "Out");
    ASSERT_TRUE(out.members[0].binding.has_value());
    EXPECT_EQ(out.members[0].binding->builtin, "Position");
    EXPECT_EQ(out.members[1].binding->location, 2u);
    // A member without attributes has an empty binding, which tells it apart from one at location
    // 0.
    EXPECT_FALSE(out.members[2].binding.has_value());
    EXPECT_EQ(out.members[2].offset, 24u);  // Inner aligns to 4
    const Type& inner = named_type(l, "Inner");
    EXPECT_EQ(inner.members[0].binding->builtin, "FragDepth");
    // The count comes from the constant N, so the array is sized with 3 and not runtime-sized.
    EXPECT_EQ(*l.types.arena[inner.members[1].type].count, 3u);
}

// The WGSL spelling on the left, and on the right the name a member's binding carries in its
// builtin field.
TEST(ModuleTypes, BuiltinValueNames) {
    for (const auto& [wgsl, ir] : std::vector<std::pair<std::string, std::string>>{
             {"position", "Position"}, {"frag_depth", "FragDepth"},
             {"global_invocation_id", "GlobalInvocationId"}, {"sample_mask", "SampleMask"}})
        EXPECT_EQ(builtin_value_name(wgsl), ir);
}

struct TypeRefusalRow {
    const char* source;
    const char* error;
};

class TypeRefusal : public ::testing::TestWithParam<TypeRefusalRow> {};

// The whole string is compared, so a row pins the line, the column and the wording together.
TEST_P(TypeRefusal, IsPlacedAtTheDeclaration) {
    auto lowered = lower_types_of(GetParam().source);
    ASSERT_TRUE(std::holds_alternative<std::string>(lowered)) << GetParam().source;
    EXPECT_EQ(std::get<std::string>(lowered), GetParam().error);
}

// Columns count from 1. "alias T = " is ten characters, so a fault of the whole type stands at
// 1:11, and one in the count after "array<f32, " at 1:22. Faults of a structure stand at its
// declaration, but a malformed @size argument stands at the attribute, 1:12. In the cycle of A and
// B it is B, the structure that leads back to A, that is reported, hence 2:1.
INSTANTIATE_TEST_SUITE_P(
    Rows, TypeRefusal,
    ::testing::Values(
        TypeRefusalRow{"struct A { b: B }", "1:1: unknown type B"},
        TypeRefusalRow{"struct A { b: B }\nstruct B { a: A }", "2:1: type B refers to itself"},
        TypeRefusalRow{"struct A { x: f32 }\nstruct A { y: f32 }", "2:1: redeclaration of A"},
        TypeRefusalRow{"alias T = array<f32, 0>;", "1:11: array count must be greater than 0"},
        TypeRefusalRow{"alias T = array<f32, n>;", "1:22: unknown name n"},
        TypeRefusalRow{"var<private> n: u32; alias T = array<f32, n>;", "1:43: array count must be a constant integer"},
        TypeRefusalRow{"alias T = vec3<sampler>;", "1:11: vector components must be scalars"},
        TypeRefusalRow{"alias T = atomic<f32>;", "1:11: atomic<f32> is not a WGSL type"},
        TypeRefusalRow{"alias T = texture_2d<bool>;", "1:11: a sampled texture's type must be f32, i32 or u32"},
        TypeRefusalRow{"alias T = ptr<heap, f32>;", "1:11: unknown address space"},
        TypeRefusalRow{"alias T = foo<f32>;", "1:11: unknown type foo"},
        TypeRefusalRow{"struct A { @align(3) x: f32 }", "1:1: @align of x must be a power of two"},
        TypeRefusalRow{"struct A { @size(k) x: f32 }", "1:12: @size needs one integer argument"},
        TypeRefusalRow{"struct A { r: array<f32>, x: f32 }", "1:1: runtime-sized array r must be the last member of A"},
        TypeRefusalRow{"alias T = array<f32, 4294967295>;", "1:11: array of f32 is larger than 2147483647 bytes"}));

struct ArrayCountRow {
    const char* count;
    const char* outcome;  // the type as rendered, or the refusal
};

class ArrayCountExpression : public ::testing::TestWithParam<ArrayCountRow> {};

// A count written as a constant expression is computed as abstract integers
// are, over their 64 bits; a step that leaves them (the negation or the
// division by -1 of the least, a shift past the width) is no constant.
TEST_P(ArrayCountExpression, IsReadAsAnAbstractInteger) {
    // The count starts at column 22 of this text, which is why the refusals in the rows all read
    // 1:22.
    auto lowered = lower_types_of(std::string("alias T = array<f32, ") + GetParam().count + ">;");
    // The outcome is compared with whichever side the variant holds, so a row that expects a type
    // but is refused fails with the refusal printed.
    if (const auto* refusal = std::get_if<std::string>(&lowered)) {
        EXPECT_EQ(*refusal, GetParam().outcome) << GetParam().count;
        return;
    }
    const LoweredTypes& l = std::get<LoweredTypes>(lowered);
    EXPECT_EQ(l.types.arena.render(l.types.named.at("T")), GetParam().outcome) << GetParam().count;
}

// Division truncates toward zero and the remainder takes the sign of the dividend: -7 / -2 gives
// 3, and 7 % -4 gives 3. The large rows divide by 10^18 to bring a 64-bit value down to a usable
// count: 1 << 62 is 4611686018427387904, which gives 4. 1 - 2 is a valid constant, so it is
// refused for being below 1, while 1 << 63 has no value at all and gets the other message.
// ~0x7FFFFFFFFFFFFFFF is a way to write the least value.
INSTANTIATE_TEST_SUITE_P(
    Rows, ArrayCountExpression,
    ::testing::Values(
        ArrayCountRow{"2 * 3", "array<f32, 6>"}, ArrayCountRow{"(1 << 4) - 1", "array<f32, 15>"},
        ArrayCountRow{"-(-5)", "array<f32, 5>"}, ArrayCountRow{"~(-9)", "array<f32, 8>"},
        ArrayCountRow{"7 % -4", "array<f32, 3>"}, ArrayCountRow{"-7 / -2", "array<f32, 3>"},
        ArrayCountRow{"0x7FFFFFFFFFFFFFFF / 1000000000000000000", "array<f32, 9>"},
        ArrayCountRow{"(1 << 62) / 1000000000000000000", "array<f32, 4>"},
        ArrayCountRow{"1 - 2", "1:22: array count must be greater than 0"},
        ArrayCountRow{"1 << 63", "1:22: array count must be a constant integer"},
        ArrayCountRow{"1 << 64", "1:22: array count must be a constant integer"},
        ArrayCountRow{"0x7FFFFFFFFFFFFFFF + 1", "1:22: array count must be a constant integer"},
        ArrayCountRow{"-(~0x7FFFFFFFFFFFFFFF)", "1:22: array count must be a constant integer"},
        ArrayCountRow{"~0x7FFFFFFFFFFFFFFF / -1", "1:22: array count must be a constant integer"},
        ArrayCountRow{"~(4611686018427387904 | 4611686018427387903) / -1",
                      "1:22: array count must be a constant integer"},
        ArrayCountRow{"0x8000000000000000", "1:22: array count must be a constant integer"},
        // Literals keep their suffix's kind: an abstract one takes the
        // other's, two concrete kinds do not meet, a u32 amount makes an
        // abstract value an i32.
        ArrayCountRow{"2u * 3", "array<f32, 6>"}, ArrayCountRow{"(1 << 31) / 1048576", "array<f32, 2048>"},
        ArrayCountRow{"1i + 1u", "1:22: array count must be a constant integer"},
        ArrayCountRow{"-1u + 3u", "1:22: array count must be a constant integer"},
        ArrayCountRow{"(1 << 31u) / 1048576", "1:22: array count must be a constant integer"},
        ArrayCountRow{"4294967296u", "1:22: array count must be a constant integer"}));

// A long chain of structures declared in reverse order resolves without
// recursion.
TEST(ModuleTypes, LongDeclarationChain) {
    // S0 needs S1, S1 needs S2 and so on, so nothing can be laid out until the last structure in
    // the text is known.
    std::string source;
    const int n = 3000;
    for (int i = 0; i < n; ++i) source += "struct S" + std::to_string(i) + " { a: S" + std::to_string(i + 1) + " }\n";
    // Ends the chain; without it the last S of the loop would name an unknown type.
    source += "struct S" + std::to_string(n) + " { a: f32 }\n";
    auto lowered = lower_types_of(source);
    ASSERT_TRUE(std::holds_alternative<LoweredTypes>(lowered)) << std::get<std::string>(lowered);
    // Each structure wraps one member and adds no padding, so the 4 bytes of the final f32 carry
    // up through all 3000 levels.
    EXPECT_EQ(named_type(std::get<LoweredTypes>(lowered), "S0").size, 4u);
}

// Counts that name constants find them by name, not by a pass over the
// module's declarations for each count: many constants, each named by the
// counts of two arrays (a bare name and an expression), resolve in a
// fraction of a second of processor time, where a pass per count takes
// over ten seconds.
TEST(ModuleTypes, ManyCountsNamingManyConstants) {
    std::string source;
    const int n = 40000;
    for (int i = 0; i < n; ++i) {
        const std::string k = std::to_string(i);
        // The value is i + 1 because a count of 0 is refused.
        source += "const C" + k + " = " + std::to_string(i + 1) + ";\n";
        source += "alias A" + k + " = array<f32, C" + k + ">;\n";
        source += "alias B" + k + " = array<f32, C" + k + " * 2>;\n";
    }
    // Started after the text is built and read right after lowering, so the time covers parsing
    // and type resolution but neither the string building nor the checks.
    const qv::testing::ThreadCpuTimer cpu;
    auto lowered = lower_types_of(source);
    const double seconds = cpu.seconds();
    ASSERT_TRUE(std::holds_alternative<LoweredTypes>(lowered)) << std::get<std::string>(lowered);
    const LoweredTypes& l = std::get<LoweredTypes>(lowered);
    // Both ends and a point between, so that a lookup that finds the wrong constant shows: A12345
    // must have 12346 elements and B12345 24692.
    for (const int i : {0, 1, 12345, n - 1}) {
        const std::string k = std::to_string(i);
        EXPECT_EQ(l.types.arena.render(l.types.named.at("A" + k)), "array<f32, " + std::to_string(i + 1) + ">");
        EXPECT_EQ(l.types.arena.render(l.types.named.at("B" + k)), "array<f32, " + std::to_string(2 * (i + 1)) + ">");
    }
    EXPECT_LT(seconds, 2.0);
}

TEST(ModuleTypes, EveryCorpusTextsTypesResolve) {
    const auto corpus = testing::assembled_corpus();
    // Without this floor an empty or mostly missing corpus would pass, as the loop would have
    // little or nothing to check.
    ASSERT_GT(corpus.size(), 150u);
    // Taken by value, since the source of some entries is replaced below before it is parsed.
    for (auto text : corpus) {
        // The double-float entry texts name the library's types; their host
        // assembles them behind the library.
        if (text.name.rfind("src/shaders/double_float/", 0) == 0)
            text.source = gpu::double_float::assemble_with_entry(gpu::double_float::TwoProdVariant::Fma, text.source);
        auto tree = parse(text.source);
        // A text that does not parse ends the test, since there is no tree to go on with; a type
        // refusal below is only recorded, so one run lists all of them up to that point.
        ASSERT_TRUE(tree.ok()) << text.name;
        auto types = lower_module_types(*tree);
        EXPECT_TRUE(types.ok()) << text.name << ": " << (types.ok() ? "" : render_report(text.source, types.error()));
    }
}

// The volumetric pass's parameter block as its shader text declares it,
// member for member: the vec3 members start at multiples of 16 and each
// takes the f32 after it into its 16 bytes.
TEST(ModuleTypes, VolumetricParamsLayoutFromTheLibraryText) {
    auto lowered = lower_types_of(std::string(*shaders::library_text("src/shaders/viewer/volumetric.wgsl")));
    ASSERT_TRUE(std::holds_alternative<LoweredTypes>(lowered)) << std::get<std::string>(lowered);
    const Type& params = named_type(std::get<LoweredTypes>(lowered), "VolumetricParams");
    std::vector<std::string> offsets;
    // Name and offset go into one string, so a renamed, reordered or shifted member shows up by
    // name in the failure.
    for (const StructMember& m : params.members) offsets.push_back(m.name + "@" + std::to_string(m.offset));
    // The two _align members fill bytes 24 to 32, so scattering_color starts at 32 with no hidden
    // gap; its 12 bytes end at 44, where absorption follows.
    EXPECT_EQ(offsets, (std::vector<std::string>{
                           "density@0", "height_falloff@4", "phase_g@8", "max_steps@12", "start_distance@16",
                           "max_distance@20", "_align0@24", "_align1@28", "scattering_color@32", "absorption@44",
                           "sun_direction@48", "sun_intensity@60", "ambient_color@64", "temporal_alpha@76",
                           "use_shadows@80", "jitter_strength@84", "frame_index@88", "_pad0@92"}));
    // _pad0 at 92 fills the last 4 bytes up to 96, already a multiple of the alignment of 16, so
    // no bytes are added at the end.
    EXPECT_EQ(params.size, 96u);
    EXPECT_EQ(params.align, 16u);
}

}  // namespace
}  // namespace qv::shader_check::wgsl
