/*
 * Pins how a JSON list of eight-number arrays becomes vector vertices: lanes 0 to 2 are the
 * position, 3 to 6 the colour and 7 the feature id. Text is parsed into a JSON value first and
 * then decoded, so the refusals compared here come from the decoder. One bad vertex fails the
 * whole list.
 */
#include "viewer/ipc_records/vector_vertices.hpp"

#include <gtest/gtest.h>

#include <string>

#include "foundation/json/json_reader.hpp"

namespace qv::viewer::ipc_records {
namespace {

Decoded<std::vector<commands::ViewerVectorVertex>> vertices_of(std::string_view text) {
    auto value = foundation::json::parse(text);
    // ASSERT cannot be used in a function that returns a value, so a parse failure is recorded
    // here and the next line returns before the value is read.
    EXPECT_TRUE(value.ok()) << text;
    if (!value.ok()) return unexpected(std::string("unparsed"));
    return decode_vector_vertices(*value);
}

std::string failure_of(std::string_view text) {
    auto out = vertices_of(text);
    return out.ok() ? std::string("<decoded>") : out.error();
}

TEST(VectorVertices, Refusals) {
    const std::string rgba = "vector RGBA lanes must be finite values in [0, 1]";
    const std::string id = "vector feature ID must be an integer in [0, u32::MAX]";
    struct Case {
        const char* text;
        std::string failure;
    };
    // The id cases sit just outside the range: 4294967296 is one above the u32 maximum. 1e300 is a
    // valid f64, so it passes the type check and fails as an id. In the last case vertex 1 has a
    // colour of 2 and vertex 2 a single lane; the colour is reported because vertices are taken in
    // order.
    const Case cases[] = {
        {"null", "invalid type: null, expected a sequence"},
        {"{}", "invalid type: map, expected a sequence"},
        {"[5]", "invalid type: integer `5`, expected a sequence"},
        {"[[1, 2, 3, 0, 0, 0, 1]]", "vector vertex must contain exactly 8 lanes, got 7"},
        {"[[1, 2, 3, 0, 0, 0, 1, 7, 8]]", "vector vertex must contain exactly 8 lanes, got 9"},
        // Every lane is typed before the count is looked at.
        {R"([[1, 2, 3, 0, 0, "x"]])", "invalid type: string \"x\", expected f64"},
        {"[[1, 2, 3, 0, 0, 0, 1, null]]", "invalid type: null, expected f64"},
        {"[[1, 2, 3, 1.5, 0, 0, 1, 0]]", rgba},
        {"[[1, 2, 3, 0, 0, 0, -0.25, 0]]", rgba},
        {"[[1, 2, 3, 0, 0, 0, 1, 2.5]]", id},
        {"[[1, 2, 3, 0, 0, 0, 1, -1]]", id},
        {"[[1, 2, 3, 0, 0, 0, 1, 4294967296]]", id},
        {"[[1, 2, 3, 0, 0, 0, 1, 1e300]]", id},
        // The first failing vertex decides; no index is added.
        {"[[0, 0, 0, 0, 0, 0, 1, 0], [0, 0, 0, 2, 0, 0, 1, 0], [0]]", rgba},
    };
    for (const Case& c : cases) EXPECT_EQ(failure_of(c.text), c.failure) << c.text;
}

TEST(VectorVertices, LanesBecomeAVertex) {
    auto out = vertices_of("[[1, 2, 3, 0, 0, 0, 1, 7], [123456789.123, -4.5, 0, 1, 1, 1, 0, 4294967295], "
                           "[0, 0, 0, 0.1, 0, 0, 0, -0.0]]");
    ASSERT_TRUE(out.ok()) << out.error();
    ASSERT_EQ(out->size(), 3u);
    const commands::ViewerVectorVertex& a = (*out)[0];
    EXPECT_EQ(a.position, (std::array<double, 3>{1.0, 2.0, 3.0}));
    EXPECT_EQ(a.color, (std::array<float, 4>{0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(a.feature_id, 7u);
    const commands::ViewerVectorVertex& b = (*out)[1];
    EXPECT_EQ(b.position[0], 123456789.123);  // full double, not a float
    // The largest id allowed; a double holds it exactly, so nothing is lost on the way through the
    // f64 lane.
    EXPECT_EQ(b.feature_id, 4294967295u);
    const commands::ViewerVectorVertex& c = (*out)[2];
    // Colour is narrowed to float, so the comparison is with 0.1f and not 0.1.
    EXPECT_EQ(c.color[0], 0.1f);
    // Negative zero compares equal to zero, so it passes the lower bound and becomes id 0.
    EXPECT_EQ(c.feature_id, 0u);

    auto empty = vertices_of("[]");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace qv::viewer::ipc_records
