/*
 * Tests the code that ties names in a contract to the lowered shader, in both directions: from an
 * expression back to the global or argument it reads, and from a dotted name forward to a type.
 * Most tests lower a short source, pick an expression by the name of its `let` and compare the
 * result with an AccessPath, which holds the index of the root followed by the indices applied to
 * it, outermost first. The statement walk is tested for its order. Where source text cannot give
 * the wanted shape, types, blocks and expressions are put together by hand.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lowered_shader.hpp"
#include "shader_check/contract/name_resolution.hpp"

namespace qv::shader_check::contract {
namespace {

using testing::function_named;
using testing::let_named;
using testing::lowered;

// Member order matters, because the expected paths are positions: contour_color is 0 and scale is
// 1 in Uniforms, pos is 0 and world_pos is 1 in VertexOut.
const char* const kFragment = R"(
struct VertexOut {
    @builtin(position) pos: vec4<f32>,
    @location(0) world_pos: vec3<f32>,
}
struct FragOut {
    @location(0) color: vec4<f32>,
}
struct Uniforms {
    contour_color: vec4<f32>,
    scale: f32,
}
@group(0) @binding(0) var<uniform> U: Uniforms;

@fragment
fn fs_main(in: VertexOut) -> FragOut {
    var copy = U;
    let from_local = copy.scale;
    let lane = U.contour_color.y;
    let scale = U.scale;
    let world_x = in.world_pos.x;
    let summed = lane + scale;
    var out: FragOut;
    out.color = vec4<f32>(from_local + world_x + summed);
    return out;
}
)";

TEST(ContractNames, AccessWalksFindTheVariableAnExpressionReadsThrough) {
    const shader_check::wgsl::Module m = lowered(kFragment);
    const shader_check::wgsl::Function& f = function_named(m, "fs_main");
    struct Case {
        const char* let;
        std::optional<AccessPath> global;
        // At most one of the two is set in a case, as an expression cannot start from both a
        // global and an argument.
        std::optional<AccessPath> argument;
    };
    // For `lane`, U.contour_color.y is global 0, then member 0, then lane 1, which gives {0, {0,
    // 1}}. For `world_x`, in.world_pos.x is argument 0, then member 1, then lane 0. Lanes count as
    // indices here, unlike in symbol names.
    const Case cases[] = {
        {"from_local", std::nullopt, std::nullopt},  // a local, though initialised from a global
        {"lane", AccessPath{0, {0, 1}}, std::nullopt},
        {"scale", AccessPath{0, {1}}, std::nullopt},
        {"world_x", std::nullopt, AccessPath{0, {1, 0}}},
        {"summed", std::nullopt, std::nullopt},  // a computed value
    };
    for (const Case& c : cases) {
        EXPECT_EQ(global_access(f, let_named(f, c.let)), c.global) << c.let;
        EXPECT_EQ(argument_access(f, let_named(f, c.let)), c.argument) << c.let;
    }
    // The marker for "no expression" gives an empty result and is not used as an index into the
    // arena.
    EXPECT_EQ(global_access(f, shader_check::wgsl::kNoExpression), std::nullopt);
}

TEST(ContractNames, SymbolsResolveThroughArgumentsGlobalsAndTheResult) {
    const shader_check::wgsl::Module m = lowered(kFragment);
    const shader_check::wgsl::Function& f = function_named(m, "fs_main");
    // An unresolved symbol becomes "-", which no rendered type can be mistaken for.
    const auto rendered = [&](const char* symbol) -> std::string {
        const auto type = known_symbol_type(m, f, symbol);
        return type ? m.types.render(*type) : "-";
    };
    EXPECT_EQ(rendered("in.world_pos"), "vec3<f32>");
    EXPECT_EQ(rendered("in"), "VertexOut");
    EXPECT_EQ(rendered("in."), "VertexOut");  // an empty rest is no rest
    EXPECT_EQ(rendered("U.contour_color"), "vec4<f32>");
    EXPECT_EQ(rendered("U.scale"), "f32");
    EXPECT_EQ(rendered("color"), "vec4<f32>");  // a member of the result
    // `out` is a local variable, and locals are not among the roots a symbol can start from. The
    // result's member is reached by its bare name, as above.
    EXPECT_EQ(rendered("out.color"), "-");
    EXPECT_EQ(rendered("in.world_pos.x"), "-");  // lanes are not members
    // An empty part in the middle is an error; only a single trailing dot is forgiven.
    EXPECT_EQ(rendered("in..pos"), "-");
    EXPECT_EQ(rendered("V.scale"), "-");
}

TEST(ContractNames, AnArgumentHidesAGlobalOfTheSameName) {
    const shader_check::wgsl::Module m = lowered(R"(
@group(0) @binding(0) var<uniform> level: vec4<f32>;
fn helper(level: f32) -> f32 { return level; }
)");
    // The two declarations differ in type on purpose, so the rendered type tells which one was
    // found: vec4<f32> would mean the global.
    const auto type = known_symbol_type(m, function_named(m, "helper"), "level");
    ASSERT_TRUE(type);
    EXPECT_EQ(m.types.render(*type), "f32");
}

TEST(ContractNames, MemberPathsNameStructureMembersAndSkipArrayLevels) {
    const shader_check::wgsl::Module m = lowered(R"(
struct Bucket { lod: u32, first: u32, count: u32, }
struct Pages { header: u32, buckets: array<Bucket, 4>, }
@group(0) @binding(0) var<storage, read> pages: Pages;
)");
    const shader_check::wgsl::TypeHandle pages = m.globals.at(0).type;
    struct Case {
        std::vector<std::uint32_t> indices;
        std::optional<std::string> path;
    };
    // The path {1, 0, 2} takes member 1, buckets, then element 0 of the array, which adds no name,
    // then member 2, count. Shorter paths end at the last member that was named.
    const Case cases[] = {
        {{1, 0, 2}, "buckets.count"},
        {{1, 2}, "buckets"},  // the 2 is the array's
        {{0}, "header"},
        {{0, 5}, "header"},  // a scalar ends the walk
        {{}, std::nullopt},
        {{2}, std::nullopt},  // past the last member
    };
    for (const Case& c : cases) EXPECT_EQ(named_member_path(m, pages, c.indices), c.path);
    // Starting at the array itself shows that skipping a level does not depend on having passed a
    // member before it.
    const shader_check::wgsl::TypeHandle bucket_array = m.types[pages].members[1].type;
    EXPECT_EQ(named_member_path(m, bucket_array, {3}), std::nullopt);  // an array level alone names nothing
    EXPECT_EQ(named_member_path(m, bucket_array, {3, 0}), "lod");
}

TEST(ContractNames, AnUnnamedMemberOnThePathNamesNothing) {
    shader_check::wgsl::TypeArena types;
    const shader_check::wgsl::TypeHandle f32 = types.scalar(shader_check::wgsl::kF32).value();
    // Built by hand because a WGSL structure member must have a name.
    const shader_check::wgsl::TypeHandle inner = types.structure("Inner", {{"", f32, {}, {}, {}}}).value();
    const shader_check::wgsl::TypeHandle outer = types.structure("Outer", {{"inner", inner, {}, {}, {}}}).value();
    shader_check::wgsl::Module m;
    // The handles made above are from here on resolved through the module's arena, which has taken
    // over the types.
    m.types = std::move(types);
    EXPECT_EQ(named_member_path(m, outer, {0}), "inner");
    // The named part before the gap is not returned on its own: {0, 0} yields nothing rather than
    // "inner".
    EXPECT_EQ(named_member_path(m, outer, {0, 0}), std::nullopt);
}

TEST(ContractNames, TraversalFollowsMembersByName) {
    const shader_check::wgsl::Module m = lowered(R"(
struct Header { atlas_width: u32, }
struct Pages { header: Header, data: array<u32>, }
@group(0) @binding(0) var<storage, read> height_pages: Pages;
)");
    const shader_check::wgsl::TypeHandle pages = m.globals.at(0).type;
    const auto rendered = [&](const char* path) -> std::string {
        const auto type = traverse_named_members(m, pages, path);
        return type ? m.types.render(*type) : "-";
    };
    // An empty path stays at the starting type.
    EXPECT_EQ(rendered(""), "Pages");
    EXPECT_EQ(rendered("header.atlas_width"), "u32");
    EXPECT_EQ(rendered("data"), "array<u32>");
    // Stricter than symbol lookup, where a trailing dot is accepted: here the empty part is looked
    // up as a member and not found.
    EXPECT_EQ(rendered("header."), "-");
    EXPECT_EQ(rendered("header.atlas_width.x"), "-");
    // Members match by their own name and exact case, so the name of the member's type does not
    // count.
    EXPECT_EQ(rendered("Header"), "-");
}

TEST(ContractNames, TheStatementWalkVisitsEachStatementBeforeItsBlocks) {
    const shader_check::wgsl::Module m = lowered(R"(
fn walk(x: i32) -> i32 {
    var y = x;
    if (y > 0) { y = 1; } else { y = 2; }
    switch (y) {
        case 1: { y = 3; }
        default: { return 4; }
    }
    loop {
        if (y > 9) { break; }
        continuing { y = y + 1; }
    }
    { y = 5; }
    return y;
}
)");
    const shader_check::wgsl::Function& f = function_named(m, "walk");
    std::string order;
    walk_statements(f, 0, [&](const shader_check::wgsl::Statement& s) {
        // Emit statements mark where expressions are evaluated and match no statement in the
        // source, so they are left out to keep the expected order readable.
        if (s.kind == shader_check::wgsl::StatementKind::Emit) return;
        if (!order.empty()) order += " ";
        order += shader_check::wgsl::statement_kind_name(s.kind);
    });
    // The else branch is a block of its own; `var y = x` is the local's
    // initialiser, not a statement.
    EXPECT_EQ(order, "If Store Block Store Switch Store Return Loop If Break Store Block Store Return");
}

TEST(ContractNames, DeepNestingAndMalformedLinksEndTheWalks) {
    // A body nested a hundred thousand blocks deep, whose innermost block
    // names the body again: walked without the native stack, each block once.
    constexpr std::uint32_t kDepth = 100000;
    shader_check::wgsl::Function f;
    // One block more than the depth: block b holds a single statement that opens block b + 1, and
    // the last one links back to block 0, which closes a cycle.
    f.blocks.resize(kDepth + 1);
    for (std::uint32_t b = 0; b < kDepth; ++b) {
        shader_check::wgsl::Statement nested;
        nested.kind = shader_check::wgsl::StatementKind::Block;
        nested.body = b + 1;
        f.blocks[b].push_back(nested);
    }
    shader_check::wgsl::Statement back;
    back.kind = shader_check::wgsl::StatementKind::Block;
    back.body = 0;
    f.blocks[kDepth].push_back(back);
    std::size_t visited = 0;
    walk_statements(f, 0, [&](const shader_check::wgsl::Statement&) { ++visited; });
    // Each of the 100001 blocks holds one statement and is walked once. The closing link is itself
    // counted, but block 0 is not entered again.
    EXPECT_EQ(visited, kDepth + 1);

    // A constant index chain as long, and links that point forward or out of
    // the arena: the access walks end on each.
    shader_check::wgsl::Expression global;
    // The global takes handle 0, so the access made in round i gets handle i + 1 and rests on
    // handle i. The last handle is therefore kDepth.
    global.kind = shader_check::wgsl::ExpressionKind::GlobalVariable;
    global.index = 3;
    ASSERT_TRUE(f.expressions.append(global, {}).ok());
    for (std::uint32_t i = 0; i < kDepth; ++i) {
        shader_check::wgsl::Expression member;
        member.kind = shader_check::wgsl::ExpressionKind::AccessIndex;
        member.base = i;
        // Varying the index makes the order of the result visible.
        member.index = i % 7;
        ASSERT_TRUE(f.expressions.append(member, {}).ok());
    }
    const auto deep = global_access(f, kDepth);
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->root, 3u);
    EXPECT_EQ(deep->indices.size(), kDepth);
    // Indices run from the root outwards, so entry 8 comes from round 8, and 8 % 7 = 1. In reverse
    // order it would come from round 99991 and be 3.
    EXPECT_EQ(deep->indices[8], 1u);
    shader_check::wgsl::Expression forward;
    forward.kind = shader_check::wgsl::ExpressionKind::Load;
    // Handles 0 to kDepth are taken, so the next append gets kDepth + 1 and this load reads from
    // its own handle. Without a check that a base lies before its user, the walk would never end.
    forward.base = kDepth + 1;  // itself
    const shader_check::wgsl::ExpressionHandle loop = f.expressions.append(forward, {}).value();
    EXPECT_EQ(global_access(f, loop), std::nullopt);
    // One past the last handle, which is outside the arena.
    EXPECT_EQ(global_access(f, loop + 1), std::nullopt);
}

}  // namespace
}  // namespace qv::shader_check::contract
