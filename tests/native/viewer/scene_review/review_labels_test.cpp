// Review labels: decoding faults of every kind, the world points, the frame
// check against the origin, the label styles staging fills in, and
// installation into the label store in order.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "viewer/scene_review/json_text.hpp"
#include "viewer/scene_review/review_labels.hpp"

namespace qv::viewer::scene_review {
namespace {

using testing::parsed;

constexpr foundation::math::DVec3 kOrigin{0.0, 0.0, 0.0};

// Parses the text and stages it in one step. With the default origin a label's coordinates are
// themselves the residuals the frame check sees, so tests about styles can use small coordinates
// and never meet that check.
Result<StagedReviewLabel, std::string> stage(std::string_view text, const foundation::math::DVec3& origin = kOrigin) {
    return stage_review_label(parsed(text), origin);
}

// Each faulty label goes through decoding, the world points and staging in turn. All three must
// give the same text, so a caller sees one message whichever of them it calls first.
TEST(ReviewLabelDecoding, FaultTextsOfEveryKind) {
    struct Case {
        const char* label;
        const char* error;
    };
    // The kind is judged before the other members: a polygon without text is reported as
    // unsupported, not as missing its text. A kind that is null or a number counts as missing, and
    // the comparison is case-sensitive, so Point is refused. For other members a wrong type, a
    // wrong array length and a repeated name each have their own wording.
    const Case cases[] = {
        {R"({"text": "A", "world_pos": [1, 2, 3]})", "Review label payload missing 'kind'"},
        {R"({"kind": 3, "text": "A", "world_pos": [1, 2, 3]})", "Review label payload missing 'kind'"},
        {R"({"kind": null})", "Review label payload missing 'kind'"},
        {R"({"kind": "Point", "text": "A", "world_pos": [1, 2, 3]})", "Unsupported review label kind: Point"},
        {R"({"kind": "polygon"})", "Unsupported review label kind: polygon"},
        {R"({"kind": "point", "world_pos": [1, 2, 3]})", "missing field `text`"},
        {R"({"kind": "point", "text": "A"})", "missing field `world_pos`"},
        {R"({"kind": "point", "text": 5, "world_pos": [1, 2, 3]})", "invalid type: integer `5`, expected a string"},
        {R"({"kind": "point", "text": "A", "world_pos": [1, 2]})", "invalid length 2, expected an array of length 3"},
        {R"({"kind": "point", "text": "A", "world_pos": [1, 2, 3], "priority": 1.5})",
         "invalid type: floating point `1.5`, expected i32"},
        {R"({"kind": "point", "text": "A", "world_pos": [1, 2, 3], "color": [1, 1, 1]})",
         "invalid length 3, expected an array of length 4"},
        {R"({"kind": "point", "text": "A", "text": "B", "world_pos": [1, 2, 3]})", "duplicate field `text`"},
        {R"({"kind": "line", "text": "A"})", "missing field `polyline`"},
        {R"({"kind": "line", "text": "A", "polyline": [[0, 0, 0], [1, "x", 0]]})",
         "invalid type: string \"x\", expected f64"},
        {R"({"kind": "line", "text": "A", "polyline": [], "placement": 1})",
         "invalid type: integer `1`, expected a string"},
        {R"({"kind": "curved", "polyline": []})", "missing field `text`"},
        {R"({"kind": "curved", "text": "A", "polyline": {}})", "invalid type: map, expected a sequence"},
        {R"({"kind": "callout", "text": "A"})", "missing field `anchor`"},
        {R"({"kind": "callout", "text": "A", "anchor": [0, 0, 0], "offset": [1]})",
         "invalid length 1, expected an array of length 2"},
        {R"({"kind": "callout", "text": "A", "anchor": [0, 0, 0], "text_size": "big"})",
         "invalid type: string \"big\", expected f32"},
    };
    for (const Case& c : cases) {
        const auto decoded = decode_review_label(parsed(c.label));
        // ASSERT rather than EXPECT, because the next line reads error(), which is there only when
        // decoding failed. It ends the whole test at the first label that decodes, so later rows
        // are then not run.
        ASSERT_FALSE(decoded) << c.label;
        EXPECT_EQ(decoded.error(), c.error) << c.label;
        // The world points and staging report the same fault.
        const auto points = review_label_world_points(parsed(c.label));
        ASSERT_FALSE(points) << c.label;
        EXPECT_EQ(points.error(), c.error);
        const auto staged = stage(c.label);
        ASSERT_FALSE(staged) << c.label;
        EXPECT_EQ(staged.error(), c.error);
    }
}

// A null size must fall back to the default of 14 instead of raising the type fault that a string
// in its place would, and the unknown font member must not stop staging.
TEST(ReviewLabelDecoding, NullOptionalMembersAndUnknownMembersAreNotGiven) {
    const auto staged = stage(R"({"kind": "point", "text": "A", "world_pos": [1, 2, 3], "size": null,
                                  "offset": null, "font": "serif"})");
    ASSERT_TRUE(staged) << staged.error();
    // std::get throws if the variant holds the other alternative, so this line also checks that a
    // point stages as an anchored label.
    const auto& label = std::get<AnchoredReviewLabel>(*staged);
    EXPECT_EQ(label.style.size, 14.0f);
    EXPECT_EQ(label.style.offset, (Pair{0.0f, 0.0f}));
}

// Points and callouts give exactly one point, taken from world_pos or anchor; lines and curved
// labels give one for each vertex. An empty polyline is a success with no points, not a fault, so
// callers must be ready for an empty vector.
TEST(ReviewLabelWorldPoints, PointAnchorAndEveryPolylineVertexInOrder) {
    struct Case {
        const char* label;
        std::vector<WorldPoint> points;
    };
    const Case cases[] = {
        {R"({"kind": "point", "text": "A", "world_pos": [1, 2, 3]})", {{1, 2, 3}}},
        {R"({"kind": "callout", "text": "A", "anchor": [-4, 5.5, 6]})", {{-4, 5.5, 6}}},
        {R"({"kind": "line", "text": "A", "polyline": [[1, 0, 0], [2, 0, 0], [3, 1, 0]]})",
         {{1, 0, 0}, {2, 0, 0}, {3, 1, 0}}},
        {R"({"kind": "curved", "text": "A", "polyline": [[9, 8, 7]]})", {{9, 8, 7}}},
        {R"({"kind": "line", "text": "A", "polyline": []})", {}},
    };
    for (const Case& c : cases) {
        const auto points = review_label_world_points(parsed(c.label));
        ASSERT_TRUE(points) << c.label << ": " << points.error();
        EXPECT_EQ(*points, c.points) << c.label;
    }
}

// The residual is the largest distance from the origin along a single axis, not the straight-line
// distance. The point (800000, 800000, 800000) lies about 1385641 from zero yet passes, since no
// axis exceeds 1000000. The bound itself is still inside: 1000000 passes and 1000000.5 does not.
TEST(ReviewLabelStaging, WorldPointsWithinTheRenderFrameOfTheOrigin) {
    struct Case {
        const char* label;
        foundation::math::DVec3 origin;
        const char* error;  // nullptr: staged
    };
    // With the origin at x = 2000000, the point at 2500000 has a residual of 500000 and passes.
    // The sign is dropped, so -1000001 is reported as 1000001. The last row has no vertex to
    // measure, so even an origin at 1e300 cannot make it fail.
    const Case cases[] = {
        {R"({"kind": "point", "text": "A", "world_pos": [1000000, 0, 0]})", kOrigin, nullptr},
        {R"({"kind": "point", "text": "A", "world_pos": [1000000.5, 0, 0]})", kOrigin,
         "out_of_render_frame_residual: role=Content residual=1000000.5 bound=1000000"},
        {R"({"kind": "point", "text": "A", "world_pos": [800000, 800000, 800000]})", kOrigin, nullptr},
        {R"({"kind": "point", "text": "A", "world_pos": [0, -1000001, 0]})", kOrigin,
         "out_of_render_frame_residual: role=Content residual=1000001 bound=1000000"},
        // Residuals are taken from the origin, not from the world's zero.
        {R"({"kind": "point", "text": "A", "world_pos": [2500000, 0, 0]})", {2000000.0, 0.0, 0.0}, nullptr},
        {R"({"kind": "point", "text": "A", "world_pos": [0, 0, 0]})", {0.0, 0.0, 1500000.25},
         "out_of_render_frame_residual: role=Content residual=1500000.25 bound=1000000"},
        {R"({"kind": "callout", "text": "A", "anchor": [0, 0, 1000002]})", kOrigin,
         "out_of_render_frame_residual: role=Content residual=1000002 bound=1000000"},
        // Every vertex is checked; the first one outside decides.
        {R"({"kind": "line", "text": "A", "polyline": [[0, 0, 0], [1200000, 0, 0], [0, 0, 1300000]]})", kOrigin,
         "out_of_render_frame_residual: role=Content residual=1200000 bound=1000000"},
        {R"({"kind": "curved", "text": "A", "polyline": [[0, 0, 0], [0, 3000000, 0]]})", kOrigin,
         "out_of_render_frame_residual: role=Content residual=3000000 bound=1000000"},
        {R"({"kind": "line", "text": "A", "polyline": []})", {1e300, 0.0, 0.0}, nullptr},
    };
    for (const Case& c : cases) {
        const auto staged = stage(c.label, c.origin);
        if (!c.error) {
            // The streamed message is evaluated only when the expectation fails, so error() is not
            // called on a label that staged.
            EXPECT_TRUE(staged) << c.label << ": " << staged.error();
        } else {
            ASSERT_FALSE(staged) << c.label;
            EXPECT_EQ(staged.error(), c.error) << c.label;
        }
    }
}

// The label with every number 777 in it replaced by `value`: JSON text
// cannot carry a number that is not finite, a decoded value can.
foundation::json::Value with_marker_as(foundation::json::Value label, double value) {
    // Only a number parsed as an unsigned integer matches; 777.0 or -777 would stay as it is. Test
    // labels must therefore write the marker as plain 777 and use that number for nothing else.
    if (label.kind == foundation::json::Kind::Unsigned && label.unsigned_integer == 777) {
        // Kind and number change together, so that the value reads as a floating point number and
        // no longer as the integer 777.
        label.kind = foundation::json::Kind::Float;
        label.number = value;
    }
    // The recursion reaches coordinates nested in a label, through the object, its polyline and
    // each vertex. It relies on the values of an object's members being kept in elements, as those
    // of an array are. A value without elements ends the descent.
    for (foundation::json::Value& element : label.elements) element = with_marker_as(std::move(element), value);
    return label;
}

// A NaN compares false with every bound, so a range comparison alone could let it through;
// infinity would be reported as a residual. Both signs of infinity and NaN must instead give the
// separate non-finite text, for anchors as well as for path vertices.
TEST(ReviewLabelStaging, NonFiniteWorldPointsAreRefusedInPointOrder) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
    const std::string non_finite = "non_finite_world_coordinate: role=Content";
    struct Case {
        const char* label;
        double marker;
        std::string error;
    };
    const Case cases[] = {
        {R"({"kind": "point", "text": "A", "world_pos": [777, 0, 0]})", kInf, non_finite},
        {R"({"kind": "point", "text": "A", "world_pos": [0, 0, 777]})", -kInf, non_finite},
        {R"({"kind": "callout", "text": "A", "anchor": [0, 777, 0]})", kNan, non_finite},
        {R"({"kind": "curved", "text": "A", "polyline": [[0, 0, 0], [777, 0, 0]]})", kNan, non_finite},
        // The first point that fails decides, whichever way it fails.
        {R"({"kind": "line", "text": "A", "polyline": [[0, 777, 0], [2000000, 0, 0]]})", kInf, non_finite},
        {R"({"kind": "line", "text": "A", "polyline": [[2000000, 0, 0], [0, 777, 0]]})", kInf,
         "out_of_render_frame_residual: role=Content residual=2000000 bound=1000000"},
    };
    for (const Case& c : cases) {
        // The marker is swapped after parsing and before staging, so this calls stage_review_label
        // directly instead of going through the text-based helper.
        const auto staged = stage_review_label(with_marker_as(parsed(c.label), c.marker), kOrigin);
        ASSERT_FALSE(staged) << c.label;
        EXPECT_EQ(staged.error(), c.error) << c.label;
    }
}

// The default upper zoom limit, which stands for no limit at all.
constexpr float kFloatMax = std::numeric_limits<float>::max();

// The style every field of which staging fills with its default.
void expect_default_style(const qv::text::labels::LabelStyle& s) {
    EXPECT_EQ(s.size, 14.0f);
    EXPECT_EQ(s.color, (Colour{0.1f, 0.1f, 0.1f, 1.0f}));
    EXPECT_EQ(s.halo_color, (Colour{1.0f, 1.0f, 1.0f, 0.8f}));
    EXPECT_EQ(s.halo_width, 1.5f);
    EXPECT_EQ(s.priority, 0);
    EXPECT_EQ(s.min_depth, 0.0f);
    EXPECT_EQ(s.max_depth, 1.0f);
    EXPECT_EQ(s.depth_fade, 0.0f);
    EXPECT_EQ(s.min_zoom, 0.0f);
    // The literal pins the decimal value and the next line ties it to the largest finite float;
    // the two must name the same number.
    EXPECT_EQ(s.max_zoom, 3.4028235e38f);
    EXPECT_EQ(s.max_zoom, kFloatMax);
    EXPECT_EQ(s.rotation, 0.0f);
    EXPECT_EQ(s.offset, (Pair{0.0f, 0.0f}));
    EXPECT_EQ(s.horizon_fade_angle, 5.0f);
    EXPECT_FALSE(s.flags.underline);
    EXPECT_FALSE(s.flags.small_caps);
    EXPECT_FALSE(s.flags.leader);
}

// The four labels give only their required members, so each style field comes from staging. A new
// default has to be changed in expect_default_style, and it then applies to all four kinds.
TEST(ReviewLabelStaging, DefaultStylesOfEveryKind) {
    const char* labels[] = {
        R"({"kind": "point", "text": "A", "world_pos": [1, 2, 3]})",
        R"({"kind": "callout", "text": "A", "anchor": [1, 2, 3]})",
        R"({"kind": "line", "text": "A", "polyline": [[1, 2, 3]]})",
        R"({"kind": "curved", "text": "A", "polyline": [[1, 2, 3]]})",
    };
    for (const char* text : labels) {
        // Failures inside expect_default_style are reported at the helper's own lines; the trace
        // adds which label was being checked.
        SCOPED_TRACE(text);
        const auto staged = stage(text);
        ASSERT_TRUE(staged) << staged.error();
        // The generic lambda works for both alternatives of the variant because each has a style
        // member.
        std::visit([](const auto& label) { expect_default_style(label.style); }, *staged);
    }
    // No ASSERT is needed before the dereference: the loop above has already ended the test if
    // this same text does not stage. The result is kept in a variable because anchored refers into
    // it.
    const auto point = stage(labels[0]);
    const auto& anchored = std::get<AnchoredReviewLabel>(*point);
    EXPECT_EQ(anchored.text, "A");
    EXPECT_EQ(anchored.world_pos, (WorldPoint{1, 2, 3}));
    const auto line = stage(labels[2]);
    EXPECT_EQ(std::get<PathReviewLabel>(*line).repeat_distance, 0.0f);
    EXPECT_FALSE(std::get<PathReviewLabel>(*line).along_path);
}

// Values outside a usual range pass through as given: a halo width of -2, a priority of -7 and a
// rotation of 720, which is not reduced to a single turn. Range handling, if wanted, is not
// something staging does.
TEST(ReviewLabelStaging, PointMembersGivenAreTakenUnclamped) {
    const auto staged = stage(R"({"kind": "point", "text": "Peak", "world_pos": [10, 20, 30], "size": 40,
        "color": [1, 0, 0, 0.5], "halo_color": [0, 0, 1, 1], "halo_width": -2, "priority": -7,
        "min_zoom": 2, "max_zoom": 9.5, "offset": [3, -4], "rotation": 720, "underline": true,
        "small_caps": true, "leader": true, "horizon_fade_angle": 0})");
    ASSERT_TRUE(staged) << staged.error();
    const auto& label = std::get<AnchoredReviewLabel>(*staged);
    EXPECT_EQ(label.text, "Peak");
    EXPECT_EQ(label.world_pos, (WorldPoint{10, 20, 30}));
    const qv::text::labels::LabelStyle& s = label.style;
    EXPECT_EQ(s.size, 40.0f);
    EXPECT_EQ(s.color, (Colour{1.0f, 0.0f, 0.0f, 0.5f}));
    EXPECT_EQ(s.halo_color, (Colour{0.0f, 0.0f, 1.0f, 1.0f}));
    EXPECT_EQ(s.halo_width, -2.0f);
    EXPECT_EQ(s.priority, -7);
    EXPECT_EQ(s.min_zoom, 2.0f);
    EXPECT_EQ(s.max_zoom, 9.5f);
    EXPECT_EQ(s.offset, (Pair{3.0f, -4.0f}));
    EXPECT_EQ(s.rotation, 720.0f);
    // A given zero is kept and not mistaken for an absent member, which would have produced the
    // default of 5.
    EXPECT_EQ(s.horizon_fade_angle, 0.0f);
    EXPECT_TRUE(s.flags.underline);
    EXPECT_TRUE(s.flags.small_caps);
    EXPECT_TRUE(s.flags.leader);
}

// Only the exact string along sets along_path. A different case or a trailing space is not a
// fault; it silently gives the ordinary placement, as null does. A placement that is not a string,
// such as 1, is refused during decoding.
TEST(ReviewLabelStaging, LinePlacementRepeatAndZoom) {
    struct Case {
        const char* label;
        bool along;
        float repeat;
        float min_zoom;
        float max_zoom;
    };
    const Case cases[] = {
        {R"({"kind": "line", "text": "R", "polyline": [], "placement": "along"})", true, 0.0f, 0.0f, kFloatMax},
        {R"({"kind": "line", "text": "R", "polyline": [], "placement": "Along"})", false, 0.0f, 0.0f, kFloatMax},
        {R"({"kind": "line", "text": "R", "polyline": [], "placement": "along "})", false, 0.0f, 0.0f, kFloatMax},
        {R"({"kind": "line", "text": "R", "polyline": [], "placement": null})", false, 0.0f, 0.0f, kFloatMax},
        {R"({"kind": "line", "text": "R", "polyline": [], "repeat_distance": 250, "min_zoom": 1,
             "max_zoom": 4})",
         false, 250.0f, 1.0f, 4.0f},
        // Curved labels always follow the path, without repeats or zoom limits.
        {R"({"kind": "curved", "text": "R", "polyline": [], "placement": "none", "repeat_distance": 250,
             "min_zoom": 1})",
         true, 0.0f, 0.0f, kFloatMax},
    };
    for (const Case& c : cases) {
        const auto staged = stage(c.label);
        ASSERT_TRUE(staged) << c.label << ": " << staged.error();
        // Lines and curved labels stage to the same type, so along_path is what still tells a
        // curved label from a line with ordinary placement.
        const auto& path = std::get<PathReviewLabel>(*staged);
        EXPECT_EQ(path.along_path, c.along) << c.label;
        EXPECT_EQ(path.repeat_distance, c.repeat) << c.label;
        EXPECT_EQ(path.style.min_zoom, c.min_zoom) << c.label;
        EXPECT_EQ(path.style.max_zoom, c.max_zoom) << c.label;
        EXPECT_TRUE(path.polyline.empty());
    }
}

TEST(ReviewLabelStaging, LineAndCurvedStyleMembersAndPolylineCopiedUnchanged) {
    for (const char* kind : {"line", "curved"}) {
        // The text is joined from three pieces: the first ends just after the opening quote of the
        // kind and the last starts with its closing quote. Both kinds thus get identical members,
        // and any difference in the result comes from the kind alone.
        const std::string text = std::string(R"({"kind": ")") + kind +
                                 R"(", "text": "River", "polyline": [[0.25, 1, -2], [1e5, 0, 3]], "size": 18,
                                 "color": [0, 0, 1, 1], "halo_color": [1, 1, 0, 0.5], "halo_width": 3,
                                 "priority": 4, "rotation": 90, "offset": [5, 5]})";
        SCOPED_TRACE(text);
        const auto staged = stage(text);
        ASSERT_TRUE(staged) << staged.error();
        const auto& path = std::get<PathReviewLabel>(*staged);
        EXPECT_EQ(path.text, "River");
        // The coordinates are compared exactly, with no tolerance; whole numbers, fractions and
        // exponent forms must all arrive as the same doubles.
        EXPECT_EQ(path.polyline, (std::vector<WorldPoint>{{0.25, 1, -2}, {1e5, 0, 3}}));
        EXPECT_EQ(path.style.size, 18.0f);
        EXPECT_EQ(path.style.color, (Colour{0, 0, 1, 1}));
        EXPECT_EQ(path.style.halo_color, (Colour{1, 1, 0, 0.5f}));
        EXPECT_EQ(path.style.halo_width, 3.0f);
        EXPECT_EQ(path.style.priority, 4);
        // Members of the point payload only are not read for paths.
        EXPECT_EQ(path.style.rotation, 0.0f);
        EXPECT_EQ(path.style.offset, (Pair{0.0f, 0.0f}));
    }
}

// A callout names its size and colour text_size and text_color, unlike the other kinds. Its leader
// follows from the presence of an offset, and the leader member has no effect: false with an
// offset still gives a leader, and true without one gives none.
TEST(ReviewLabelStaging, CalloutOffsetSetsTheLeader) {
    const auto with_offset = stage(R"({"kind": "callout", "text": "Hut", "anchor": [7, 8, 9], "offset": [10, -5],
        "text_size": 20, "text_color": [0, 1, 0, 1], "halo_width": 9, "priority": 3, "leader": false})");
    ASSERT_TRUE(with_offset) << with_offset.error();
    const auto& callout = std::get<AnchoredReviewLabel>(*with_offset);
    EXPECT_EQ(callout.text, "Hut");
    EXPECT_EQ(callout.world_pos, (WorldPoint{7, 8, 9}));
    EXPECT_EQ(callout.style.offset, (Pair{10.0f, -5.0f}));
    EXPECT_TRUE(callout.style.flags.leader);
    EXPECT_EQ(callout.style.size, 20.0f);
    EXPECT_EQ(callout.style.color, (Colour{0, 1, 0, 1}));
    // The halo and priority of a callout are fixed.
    EXPECT_EQ(callout.style.halo_width, 1.5f);
    EXPECT_EQ(callout.style.halo_color, (Colour{1.0f, 1.0f, 1.0f, 0.8f}));
    EXPECT_EQ(callout.style.priority, 0);

    const auto without = stage(R"({"kind": "callout", "text": "Hut", "anchor": [7, 8, 9], "leader": true})");
    ASSERT_TRUE(without) << without.error();
    EXPECT_EQ(std::get<AnchoredReviewLabel>(*without).style.offset, (Pair{0.0f, 0.0f}));
    EXPECT_FALSE(std::get<AnchoredReviewLabel>(*without).style.flags.leader);
}

// The labels alternate between the store's two collections on purpose. The returned ids must match
// the staged order across both, so that ids[i] belongs to staged[i] whatever its kind.
TEST(ReviewLabelInstallation, AddsEveryLabelUnderAFreshIdInOrder) {
    qv::text::labels::LabelManager store;
    // A label already in the store keeps its id; the review's come after it.
    const qv::text::labels::LabelId existing = store.add_point_label_with_id(std::nullopt, "old", {0, 0, 0}, {});
    std::vector<StagedReviewLabel> staged;
    for (const char* text : {R"({"kind": "point", "text": "P", "world_pos": [1, 2, 3], "size": 30})",
                             R"({"kind": "line", "text": "L", "polyline": [[0, 0, 0], [5, 0, 0]],
                                 "placement": "along", "repeat_distance": 40})",
                             R"({"kind": "curved", "text": "C", "polyline": [[1, 1, 1]]})",
                             R"({"kind": "line", "text": "M", "polyline": []})",
                             R"({"kind": "callout", "text": "Q", "anchor": [4, 5, 6], "offset": [2, 2]})"}) {
        // Staged afresh here and then moved into the vector, which install_review_labels takes
        // over as a whole; staged is not read after that call.
        auto label = stage(text);
        ASSERT_TRUE(label) << label.error();
        staged.push_back(std::move(*label));
    }
    const std::vector<qv::text::labels::LabelId> ids = install_review_labels(store, std::move(staged));
    // Checked with ASSERT because the lines below index ids up to 4.
    ASSERT_EQ(ids.size(), 5u);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_NE(ids[i], existing);
        // The first id has no predecessor, and i - 1 would wrap around for an unsigned zero.
        if (i > 0) {
            EXPECT_GT(ids[i], ids[i - 1]);
        }
    }
    // Points are the old label, P and the callout Q; lines are L, the curved C and M. That makes
    // three in each, with the old label still present.
    ASSERT_EQ(store.point_labels().size(), 3u);
    ASSERT_EQ(store.line_labels().size(), 3u);

    // Lookup goes by id, so it also fails if a label was put into the wrong collection.
    const qv::text::labels::LabelData& point = store.point_labels().at(ids[0]);
    EXPECT_EQ(point.text, "P");
    EXPECT_EQ(point.world_pos, (WorldPoint{1, 2, 3}));
    EXPECT_EQ(point.style.size, 30.0f);
    const qv::text::labels::LineLabelData& line = store.line_labels().at(ids[1]);
    EXPECT_EQ(line.text, "L");
    EXPECT_EQ(line.polyline, (std::vector<WorldPoint>{{0, 0, 0}, {5, 0, 0}}));
    EXPECT_EQ(line.placement, qv::text::labels::LinePlacement::Along);
    EXPECT_EQ(line.repeat_distance, 40.0f);
    // The curved label gave no placement; Along comes from the along_path flag that staging sets
    // for its kind.
    EXPECT_EQ(store.line_labels().at(ids[2]).placement, qv::text::labels::LinePlacement::Along);
    // M has neither a placement nor vertices: it gets the default placement and is still installed
    // with an empty polyline, not skipped.
    EXPECT_EQ(store.line_labels().at(ids[3]).placement, qv::text::labels::LinePlacement::Default);
    EXPECT_TRUE(store.line_labels().at(ids[3]).polyline.empty());
    const qv::text::labels::LabelData& callout = store.point_labels().at(ids[4]);
    EXPECT_EQ(callout.text, "Q");
    EXPECT_TRUE(callout.style.flags.leader);
    EXPECT_EQ(callout.style.offset, (Pair{2.0f, 2.0f}));
}

}  // namespace
}  // namespace qv::viewer::scene_review
