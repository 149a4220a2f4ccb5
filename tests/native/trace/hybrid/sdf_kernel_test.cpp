// SDF scenes compiled into kernel text: the checks in their order with
// their messages, the bound of the root (smooth-union growth included), the
// body lines, the number form, and the splice over the kernel's four
// declarations.
#include "trace/hybrid/sdf_kernel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace qv::trace::hybrid::sdf_scene {
namespace {

using mesh::sdf::CsgNode;
using mesh::sdf::CsgOperation;
using mesh::sdf::SdfPrimitive;
using mesh::sdf::SdfScene;
using mesh::sdf::SdfSceneBuilder;
using mesh::sdf::Vec3;

// A stand-in kernel with the four declarations, once each.
const std::string kKernel = std::string("// kernel head\n") + std::string(kEnabledPlaceholder) + "\n" +
                            std::string(kMinPlaceholder) + "\n" + std::string(kMaxPlaceholder) +
                            "\nfn hybrid_sdf_evaluate(point: vec3<f32>) -> CsgResult {\n" +
                            std::string(kBodyPlaceholder) + "\n}\n";

// Reduces a compilation to one string, so that tables can compare accepted and refused scenes
// alike: "ok" on success, else the message. An error of another kind than Render is recorded as a
// test failure here, and the message is still returned.
std::string failure(const SdfScene& scene) {
    auto compiled = compile(scene);
    if (compiled.ok()) return "ok";
    EXPECT_EQ(compiled.error().kind(), ErrorKind::Render);
    return compiled.error().message();
}

// The spheres become nodes 0 and 1, and `join` adds node 2. The index it returns is dropped
// because the last node added is the root. By default the spheres span x from -3 to -1 and from 1
// to 3, so they do not touch.
SdfScene two_spheres(std::function<std::uint32_t(SdfSceneBuilder&, std::uint32_t, std::uint32_t)> join,
                     float left_x = -2.0f, float right_x = 2.0f) {
    SdfSceneBuilder builder;
    const std::uint32_t a = builder.add_sphere({left_x, 0, 0}, 1.0f, 1);
    const std::uint32_t b = builder.add_sphere({right_x, 0, 0}, 1.0f, 2);
    join(builder, a, b);
    return builder.build();
}

TEST(SdfKernel, NumbersAreWrittenInShortestExponentForm) {
    const std::pair<float, const char*> cases[] = {
        {1.0f, "1e0"},   {0.5f, "5e-1"},        {-2.25f, "-2.25e0"}, {0.0f, "0e0"},
        {150.0f, "1.5e2"}, {-0.0f, "-0e0"},     {0.1f, "1e-1"},      {1e-30f, "1e-30"},
        {3.4028235e38f, "3.4028235e38"},        {1.17549435e-38f, "1.1754944e-38"},
    };
    // The text must be the shortest that reads back as the same float: 1.17549435e-38f needs only
    // "1.1754944e-38". The round trip cannot tell -0 from 0, since they compare equal, so the sign
    // of "-0e0" is covered by the text comparison alone.
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(exponent_form(value), text);
        EXPECT_EQ(std::stof(exponent_form(value)), value) << text;
    }
}

TEST(SdfKernel, PrimitiveChecksNameTheFirstFault) {
    struct Case {
        SdfPrimitive primitive;
        const char* message;
    };
    // The type is overwritten by hand, as the factory functions cannot produce a type outside
    // 0..=5.
    SdfPrimitive unknown = SdfPrimitive::sphere({0, 0, 0}, 1.0f, 0);
    unknown.primitive_type = 9;
    SdfPrimitive nan_pad = SdfPrimitive::sphere({0, 0, 0}, 1.0f, 0);
    // A sphere takes up only the first four of the sixteen parameters, so the NaN sits in a slot
    // it has no use for. All sixteen are written into the kernel text, so all must be finite.
    nan_pad.params[15] = std::numeric_limits<float>::quiet_NaN();
    // One zero extent out of three is enough to refuse a box. In the last capsule the ends do
    // differ, but their distance of 6e38 is above the largest float, about 3.4e38, and overflows
    // to infinity; it is refused with the same message as coinciding ends.
    const Case cases[] = {
        {SdfPrimitive::sphere({0, 0, 0}, 0.0f, 0), "SDF sphere primitive 0 radius must be > 0"},
        {SdfPrimitive::box({0, 0, 0}, {1, 0, 1}, 0), "SDF box primitive 0 extents must be > 0"},
        {SdfPrimitive::cylinder({0, 0, 0}, 1.0f, -1.0f, 0), "SDF cylinder primitive 0 radius and height must be > 0"},
        {SdfPrimitive::torus({0, 0, 0}, 1.0f, 0.0f, 0), "SDF torus primitive 0 major and minor radii must be > 0"},
        {SdfPrimitive::capsule({0, 0, 0}, {0, 1, 0}, 0.0f, 0), "SDF capsule primitive 0 radius must be > 0"},
        {SdfPrimitive::capsule({1, 2, 3}, {1, 2, 3}, 0.5f, 0), "SDF capsule primitive 0 endpoints must be distinct"},
        {SdfPrimitive::capsule({-3e38f, 0, 0}, {3e38f, 0, 0}, 0.5f, 0),
         "SDF capsule primitive 0 endpoints must be distinct"},
        {nan_pad, "SDF primitive 0 has non-finite parameters; all params must be finite"},
        {unknown, "SDF primitive 0 type 9 is invalid; expected 0..=5"},
    };
    for (const Case& c : cases) EXPECT_EQ(failure(SdfScene::single_primitive(c.primitive)), c.message);

    // A zero plane normal is stored as NaN and refused as non-finite; one
    // set by hand to zero is refused by the plane check.
    SdfPrimitive flat = SdfPrimitive::plane({0, 1, 0}, 0.0f, 0);
    // The plane was built with normal (0, 1, 0), so clearing this one component leaves (0, 0, 0).
    // All parameters stay finite, and the general finiteness check lets it through to the plane
    // check.
    flat.params[1] = 0.0f;
    EXPECT_EQ(failure(SdfScene::single_primitive(flat)), "SDF plane primitive 0 normal must be finite and non-zero");

    // Primitives no leaf uses are checked too, in list order.
    SdfScene scene = SdfScene::single_primitive(SdfPrimitive::sphere({0, 0, 0}, 1.0f, 0));
    // Added to the primitive list only; the single leaf still refers to primitive 0. The index in
    // the message is therefore 1.
    scene.tree.primitives.push_back(SdfPrimitive::sphere({0, 0, 0}, -1.0f, 0));
    EXPECT_EQ(failure(scene), "SDF sphere primitive 1 radius must be > 0");
}

// Each case replaces the root, node 2, of a scene with two leaves and two primitives. That is why
// the messages name node 2, and why a child index must be 0 or 1.
TEST(SdfKernel, NodeChecksNameTheNodeAndItsFields) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        CsgNode root;
        const char* message;
    };
    CsgNode bad_leaf = CsgNode::leaf(0, 0);
    // The field is a flag stored as a number, so a value such as 2 is possible and must not be
    // taken for true.
    bad_leaf.is_leaf = 2;
    // Child 3 lies past the end and child 2 is the node itself. Requiring earlier nodes excludes
    // cycles, and it lets each generated line refer only to names already declared above it. A
    // smoothing of -0.0 passes, because -0.0 >= 0 holds.
    const Case cases[] = {
        {CsgNode::op(CsgOperation::Union, 0, 3, 0.0f, 0),
         "SDF CSG node 2 references child (0, 3) that is not an earlier node"},
        {CsgNode::op(CsgOperation::Union, 2, 1, 0.0f, 0),
         "SDF CSG node 2 references child (2, 1) that is not an earlier node"},
        {CsgNode::op(CsgOperation::SmoothUnion, 0, 1, -1.0f, 0), "SDF CSG node 2 smoothing must be finite and >= 0"},
        {CsgNode::op(CsgOperation::SmoothUnion, 0, 1, nan, 0), "SDF CSG node 2 smoothing must be finite and >= 0"},
        {CsgNode::op(CsgOperation::SmoothUnion, 0, 1, INFINITY, 0),
         "SDF CSG node 2 smoothing must be finite and >= 0"},
        {CsgNode::op(static_cast<CsgOperation>(6), 0, 1, 0.0f, 0),
         "SDF CSG node 2 has invalid operation 6; expected 0..=5"},
        {CsgNode::op(CsgOperation::SmoothUnion, 0, 1, -0.0f, 0), "ok"},
        {bad_leaf, "SDF CSG node 2 has invalid is_leaf 2; expected 0 or 1"},
        {CsgNode::leaf(2, 0), "SDF leaf node 2 references primitive 2 but only 2 exist"},
    };
    for (const Case& c : cases) {
        // The scene is built afresh for each case, so no fault carries over to the next one.
        SdfScene scene = two_spheres([](SdfSceneBuilder& b, std::uint32_t l, std::uint32_t r) { return b.unite(l, r, 0); });
        scene.tree.nodes.back() = c.root;
        EXPECT_EQ(failure(scene), c.message);
    }
    EXPECT_EQ(failure(SdfScene{}), "SDF scene is empty: it has no CSG nodes");
}

TEST(SdfKernel, TheRootBoundFollowsTheOperators) {
    // Smooth union 0.4 of unit spheres at x = +-2: each grows by 0.1.
    auto smooth = compile(two_spheres([](SdfSceneBuilder& b, std::uint32_t l, std::uint32_t r) {
        return b.smooth_union(l, r, 0.4f, 0);
    }));
    ASSERT_TRUE(smooth.ok()) << smooth.error().message();
    // The bound is the sphere's reach of 2 + 1 = 3 plus the growth 0.4 / 4 = 0.1, so 3.1 in x and
    // 1.1 in y and z. These decimals have no exact float, hence the comparison with a few units of
    // rounding.
    EXPECT_FLOAT_EQ(smooth->min.x, -3.1f);
    EXPECT_FLOAT_EQ(smooth->max.x, 3.1f);
    for (float v : {smooth->min.y, smooth->min.z}) EXPECT_FLOAT_EQ(v, -1.1f);
    for (float v : {smooth->max.y, smooth->max.z}) EXPECT_FLOAT_EQ(v, 1.1f);

    // The boxes of the two spheres, x from -3 to -1 and from 1 to 3, have no overlap, so the
    // intersected box is empty.
    EXPECT_EQ(failure(two_spheres([](SdfSceneBuilder& b, std::uint32_t l, std::uint32_t r) { return b.intersect(l, r, 0); })),
              "SDF scene bounds are empty: the CSG tree intersects to no geometry");

    // A plane reaches to infinity, so as the root it has no finite box for the kernel's MIN and
    // MAX constants.
    SdfSceneBuilder plane_only;
    plane_only.add_plane({0, 1, 0}, 0.0f, 0);
    EXPECT_EQ(failure(plane_only.build()),
              "SDF root must be bounded; intersect unbounded primitives with bounded geometry");

    // A plane cut by a sphere is bounded by the sphere; a subtraction keeps
    // its left operand's box.
    SdfSceneBuilder cut;
    const std::uint32_t ground = cut.add_plane({0, 2, 0}, 0.0f, 0);
    const std::uint32_t ball = cut.add_sphere({1, 2, 3}, 0.5f, 0);
    const std::uint32_t clipped = cut.intersect(ground, ball, 0);
    // This box covers the ball completely, so nothing solid remains after the subtraction, yet the
    // scene must compile. Bounds are worked out from the operands' boxes and may be larger than
    // the actual solid.
    const std::uint32_t hole = cut.add_box({0, 0, 0}, {10, 10, 10}, 0);
    cut.subtract(clipped, hole, 0);
    auto bounded = compile(cut.build());
    ASSERT_TRUE(bounded.ok()) << bounded.error().message();
    // The ball at (1, 2, 3) with radius 0.5 gives 1 - 0.5, 2 - 0.5 and 3 + 0.5. These are exact in
    // binary, so plain equality is right here.
    EXPECT_EQ(bounded->min.x, 0.5f);
    EXPECT_EQ(bounded->min.y, 1.5f);
    EXPECT_EQ(bounded->max.z, 3.5f);
}

TEST(SdfKernel, AnUnreachedNodeGetsABodyLineButNoBound) {
    SdfSceneBuilder builder;
    builder.add_sphere({100, 0, 0}, 1.0f, 7);  // node 0, never reached
    builder.add_sphere({0, 0, 0}, 1.0f, 3);    // node 1, the root
    auto compiled = compile(builder.build());
    ASSERT_TRUE(compiled.ok()) << compiled.error().message();
    // With node 0 included the bound would reach x = 101.
    EXPECT_EQ(compiled->max.x, 1.0f);
    EXPECT_NE(compiled->body.find("    let sdf_node_0 = CsgResult("), std::string::npos);
    // The end of node 0's line, with its material 7, must be followed directly by node 1: the body
    // keeps list order and leaves no node out, so the numbers in the names match the node indices.
    EXPECT_NE(compiled->body.find("), 7u);\n    let sdf_node_1 = "), std::string::npos);
    EXPECT_TRUE(compiled->body.ends_with("    return sdf_node_1;"));
}

TEST(SdfKernel, SuppliedBoundsMustContainTheRootBound) {
    // The root bound of this unit sphere is -1 to 1 on each axis, and the supplied box is set over
    // it.
    const auto scene_with = [](Vec3 min, Vec3 max) {
        SdfScene scene = SdfScene::single_primitive(SdfPrimitive::sphere({0, 0, 0}, 1.0f, 0));
        scene.set_bounds(min, max);
        return scene;
    };
    // Bounds that exactly equal the computed ones count as containing it.
    EXPECT_EQ(failure(scene_with({-1, -1, -1}, {1, 1, 1})), "ok");
    // One side falling short is enough to refuse: first the maximum in y by 0.01, then the minimum
    // in x, although the other sides leave ample room.
    EXPECT_EQ(failure(scene_with({-1, -1, -1}, {1, 0.99f, 1})),
              "supplied SDF scene bounds do not contain the computed root bound");
    EXPECT_EQ(failure(scene_with({-0.5f, -1, -1}, {5, 5, 5})),
              "supplied SDF scene bounds do not contain the computed root bound");
    // The box is flat in y, from 2 to 2, and also misses the sphere. The message shows that the
    // shape of the box is checked before containment.
    EXPECT_EQ(failure(scene_with({-2, 2, -2}, {2, 2, 2})), "supplied SDF scene bounds are non-finite or degenerate");
    EXPECT_EQ(failure(scene_with({-2, -2, -INFINITY}, {2, 2, 2})),
              "supplied SDF scene bounds are non-finite or degenerate");
}

TEST(SdfKernel, OneSphereSpecialisesAllFourDeclarations) {
    // The bounds follow as centre plus or minus 0.5: x from 1 to 2, y from -2.5 to -1.5, z from
    // -0.25 to 0.75. All the numbers are exact in binary, so the whole text can be compared
    // literally.
    SdfScene scene = SdfScene::single_primitive(SdfPrimitive::sphere({1.5f, -2.0f, 0.25f}, 0.5f, 4));
    auto text = specialize_kernel(kKernel, scene);
    ASSERT_TRUE(text.ok()) << text.error().message();
    const std::string expected =
        "// kernel head\n"
        "const HYBRID_SDF_ENABLED: bool = true;\n"
        "const HYBRID_SDF_MIN: vec3<f32> = vec3<f32>(1e0, -2.5e0, -2.5e-1);\n"
        "const HYBRID_SDF_MAX: vec3<f32> = vec3<f32>(2e0, -1.5e0, 7.5e-1);\n"
        "fn hybrid_sdf_evaluate(point: vec3<f32>) -> CsgResult {\n"
        "    let sdf_node_0 = CsgResult(evaluate_sdf_primitive(point, SdfPrimitive(0u, 4u, vec2u(0u), "
        "array<f32, 16>(1.5e0, -2e0, 2.5e-1, 5e-1, 0e0, 0e0, 0e0, 0e0, 0e0, 0e0, 0e0, 0e0, 0e0, 0e0, 0e0, 0e0))), "
        "4u);\n"
        "    return sdf_node_0;\n"
        "}\n";
    // Comparing the full text also shows that the kernel head and the function's braces stay
    // untouched around the four replacements.
    EXPECT_EQ(*text, expected);
}

TEST(SdfKernel, OperatorLinesAndPlanesAreWrittenAsTheKernelReadsThem) {
    // The builder makes only the ball. The plane and the operator are appended to the lists by
    // hand, so that an unnormalised plane gets past the factory.
    SdfSceneBuilder builder;
    const std::uint32_t ball = builder.add_sphere({0, 0, 0}, 1.0f, 1);
    SdfScene scene = builder.build();
    // A plane whose normal is not unit length is written normalised.
    SdfPrimitive plane = SdfPrimitive::plane({0, 1, 0}, 1.0f, 2);
    // The normal becomes (0, 2, 0) with offset 3. Dividing both by the length 2 gives (0, 1, 0)
    // and 1.5, which describes the same plane; scaling the normal alone would move it.
    plane.params[1] = 2.0f;
    plane.params[3] = 3.0f;
    scene.tree.primitives.push_back(plane);
    scene.tree.nodes.push_back(CsgNode::leaf(1, 2));
    // Child 1 is the plane's leaf pushed just above, and this node becomes the root at index 2.
    // The intersection with the ball also keeps the root bounded, without which the compilation
    // would be refused.
    scene.tree.nodes.push_back(CsgNode::op(CsgOperation::SmoothIntersection, ball, 1, 0.25f, 0));
    auto compiled = compile(scene);
    ASSERT_TRUE(compiled.ok()) << compiled.error().message();
    EXPECT_NE(compiled->body.find("SdfPrimitive(3u, 2u, vec2u(0u), array<f32, 16>(0e0, 1e0, 0e0, 1.5e0, 0e0"),
              std::string::npos)
        << compiled->body;
    EXPECT_NE(compiled->body.find("    let sdf_node_2 = apply_csg_operation(4u, sdf_node_0, sdf_node_1, 2.5e-1);\n"),
              std::string::npos)
        << compiled->body;
}

TEST(SdfKernel, APlaceholderMustOccurExactlyOnce) {
    SdfScene scene = SdfScene::single_primitive(SdfPrimitive::sphere({0, 0, 0}, 1.0f, 0));
    // The declaration of the minimum now occurs twice. Replacing just one would leave two
    // conflicting constants in the kernel, so it is refused.
    const std::string twice = kKernel + std::string(kMinPlaceholder) + "\n";
    auto refused = specialize_kernel(twice, scene);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(),
              "SDF specialization placeholder is not unique in the assembled hybrid kernel: "
              "\"const HYBRID_SDF_MIN: vec3<f32> = vec3<f32>(0.0);\"");
    // No occurrence gives the same message as two: the rule is exactly one.
    auto missing = replace_once("no body here", kBodyPlaceholder, "x");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message(),
              "SDF specialization placeholder is not unique in the assembled hybrid kernel: "
              "\"    return CsgResult(1e30, 0u);\"");
    // A compilation fault stops before any text is touched.
    auto bad = specialize_kernel(kKernel, SdfScene{});
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message(), "SDF scene is empty: it has no CSG nodes");
}

}  // namespace
}  // namespace qv::trace::hybrid::sdf_scene
