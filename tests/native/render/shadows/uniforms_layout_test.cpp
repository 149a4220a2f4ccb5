// The cascaded-shadow block the host writes (CsmUniforms) against the WGSL
// block the shadow-sampling programs read: the same members in the same
// order at the same offsets, the same size, and one text that declares it.
#include "render/shadows/uniforms.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "shaders/library.hpp"
#include "support/wgsl_layout.hpp"

namespace qv::render::shadows {
namespace {

// One member as the C++ compiler lays it out, to be compared by position with the parsed WGSL
// member.
struct HostMember {
    std::string name;
    std::size_t offset;
};

// Takes the name and the offset from the same token, so the two cannot drift apart. The C++ member
// must therefore be spelled exactly as in WGSL, padding included.
#define QV_HOST_MEMBER(record, member) HostMember{#member, offsetof(record, member)}

// Parses the named struct out of the shared include and compares it with the host list index by
// index, so the list must follow declaration order.
void expect_same_layout(const std::string& wgsl_name, const std::vector<HostMember>& host, std::size_t host_size) {
    const testing::WgslStructLayout wgsl =
        testing::wgsl_struct_layout(shaders::required_text(shaders::kCsmUniformsPath), wgsl_name);
    // Stops before the loop, which would otherwise index past the shorter list. It also catches a
    // member added to the WGSL struct but not to the list.
    ASSERT_EQ(wgsl.members.size(), host.size()) << wgsl_name;
    for (std::size_t i = 0; i < host.size(); ++i) {
        EXPECT_EQ(wgsl.members[i].name, host[i].name) << wgsl_name << " member " << i;
        EXPECT_EQ(wgsl.members[i].offset, host[i].offset) << wgsl_name << "." << host[i].name;
    }
    // Offsets alone would miss a difference in trailing padding, which shifts later elements when
    // the struct sits in an array.
    EXPECT_EQ(wgsl.size, host_size) << wgsl_name;
}

// The block test below sees the cascades as one member and checks only where they start, so the
// offsets inside a cascade are covered here alone.
TEST(CsmUniformsLayout, TheCascadeRecordMatchesTheWgslCascade) {
    expect_same_layout("ShadowCascade",
                       {QV_HOST_MEMBER(CsmCascadeData, light_projection), QV_HOST_MEMBER(CsmCascadeData, light_view_proj),
                        QV_HOST_MEMBER(CsmCascadeData, near_distance), QV_HOST_MEMBER(CsmCascadeData, far_distance),
                        QV_HOST_MEMBER(CsmCascadeData, texel_size), QV_HOST_MEMBER(CsmCascadeData, _padding)},
                       sizeof(CsmCascadeData));
}

TEST(CsmUniformsLayout, TheUniformRecordMatchesTheWgslBlock) {
    // The padding members are listed too, because the WGSL struct declares them and the counts
    // must agree.
    expect_same_layout("CsmUniforms",
                       {QV_HOST_MEMBER(CsmUniforms, light_direction),
                        QV_HOST_MEMBER(CsmUniforms, light_view),
                        QV_HOST_MEMBER(CsmUniforms, cascades),
                        QV_HOST_MEMBER(CsmUniforms, cascade_count),
                        QV_HOST_MEMBER(CsmUniforms, pcf_kernel_size),
                        QV_HOST_MEMBER(CsmUniforms, depth_bias),
                        QV_HOST_MEMBER(CsmUniforms, slope_bias),
                        QV_HOST_MEMBER(CsmUniforms, shadow_map_size),
                        QV_HOST_MEMBER(CsmUniforms, debug_mode),
                        QV_HOST_MEMBER(CsmUniforms, evsm_positive_exp),
                        QV_HOST_MEMBER(CsmUniforms, evsm_negative_exp),
                        QV_HOST_MEMBER(CsmUniforms, peter_panning_offset),
                        QV_HOST_MEMBER(CsmUniforms, enable_unclipped_depth),
                        QV_HOST_MEMBER(CsmUniforms, depth_clip_factor),
                        QV_HOST_MEMBER(CsmUniforms, technique),
                        QV_HOST_MEMBER(CsmUniforms, technique_flags),
                        QV_HOST_MEMBER(CsmUniforms, _pad1a),
                        QV_HOST_MEMBER(CsmUniforms, _pad1b),
                        QV_HOST_MEMBER(CsmUniforms, _pad1c),
                        QV_HOST_MEMBER(CsmUniforms, technique_params),
                        QV_HOST_MEMBER(CsmUniforms, technique_reserved),
                        QV_HOST_MEMBER(CsmUniforms, cascade_blend_range),
                        QV_HOST_MEMBER(CsmUniforms, _pad2a),
                        QV_HOST_MEMBER(CsmUniforms, _pad2b),
                        QV_HOST_MEMBER(CsmUniforms, _pad2c),
                        QV_HOST_MEMBER(CsmUniforms, _pad2d)},
                       sizeof(CsmUniforms));
}

// A second declaration would be a second copy to keep in step with the host.
TEST(CsmUniformsLayout, OnlyTheSharedIncludeDeclaresTheBlock) {
    for (const shaders::EmbeddedText& text : shaders::library_texts()) {
        if (text.path == shaders::kCsmUniformsPath) continue;
        // This is a plain substring search, so the phrase also counts inside a comment or as the
        // start of a longer struct name.
        for (const char* declaration : {"struct CsmUniforms", "struct ShadowCascade"})
            EXPECT_EQ(std::string_view(text.text).find(declaration), std::string_view::npos)
                << text.path << " declares " << declaration;
    }
}

// The layout rules the check above relies on, on blocks whose layout WGSL
// fixes by hand: vec3 alignment, matrix columns, array strides, nested
// structs and f16.
TEST(WgslStructLayout, FollowsWgslAlignmentAndSizeRules) {
    // In A the vec3 takes 12 bytes, so b fits at 12; in B the vec3 must start at a multiple of 16,
    // and its end at 28 rounds up to 32. C has three 16-byte columns, putting x at 48. D's array
    // stride is 16, so b follows at 32. E aligns the nested struct to 16. F ends at 6 and rounds
    // up to 8. G's matrix spans 16 to 80, and three A of 16 bytes end at 128.
    constexpr std::string_view kBlocks = R"(
        struct A { a: vec3<f32>, b: f32 }
        struct B { a: f32, b: vec3f, }
        struct C { m: mat3x3<f32>, x: f32 }  // columns padded to 16 bytes
        struct D { a: array<vec3<f32>, 2>, b: u32 }
        struct E { x: f32, inner: A, y: f32 }
        struct F { h: vec2<f16>, x: f16 }
        /* struct Hidden { x: f32 } */
        struct G { a: vec2f, b: vec2<u32>, c: mat4x4f, d: array<A, 3> }
    )";
    // Offsets are in declaration order; size is already rounded up to align.
    struct Case {
        const char* name;
        std::vector<std::uint64_t> offsets;
        std::uint64_t size;
        std::uint64_t align;
    };
    const std::vector<Case> cases = {
        {"A", {0, 12}, 16, 16},      {"B", {0, 16}, 32, 16},       {"C", {0, 48}, 64, 16},
        {"D", {0, 32}, 48, 16},      {"E", {0, 16, 32}, 48, 16},   {"F", {0, 4}, 8, 4},
        {"G", {0, 8, 16, 80}, 128, 16},
    };
    for (const Case& c : cases) {
        const testing::WgslStructLayout layout = testing::wgsl_struct_layout(kBlocks, c.name);
        std::vector<std::uint64_t> offsets;
        for (const testing::WgslMember& member : layout.members) offsets.push_back(member.offset);
        // Comparing whole vectors also catches a missing or extra member.
        EXPECT_EQ(offsets, c.offsets) << c.name;
        EXPECT_EQ(layout.size, c.size) << c.name;
        EXPECT_EQ(layout.align, c.align) << c.name;
    }
    // Hidden exists only within a block comment, so finding it would mean that comments are parsed
    // as code.
    EXPECT_THROW(testing::wgsl_struct_layout(kBlocks, "Hidden"), std::invalid_argument);
    // A runtime-sized array has no fixed size to report.
    EXPECT_THROW(testing::wgsl_struct_layout("struct R { a: array<f32> }", "R"), std::invalid_argument);
    // The parser must refuse an explicit alignment attribute instead of returning offsets that
    // ignore it.
    EXPECT_THROW(testing::wgsl_struct_layout("struct S { @align(16) a: f32 }", "S"), std::invalid_argument);
}

}  // namespace
}  // namespace qv::render::shadows
