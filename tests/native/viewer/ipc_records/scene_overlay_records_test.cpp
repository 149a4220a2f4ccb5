/*
 * Covers the two overlay records of a scene, raster images and vector layers, from JSON to the
 * viewer's layer settings. They treat absence differently: an optional raster member stays empty
 * in the viewer record, while a vector member left out receives a concrete default. Each has
 * required members that no default replaces. Vertices arrive as rows of numbers and are turned
 * into structured vertices, with a length check of their own.
 */
#include "viewer/ipc_records/scene_overlay_records.hpp"

#include <gtest/gtest.h>

#include "decode_text.hpp"

namespace qv::viewer::ipc_records {
namespace {

using testing::decode_text;
using testing::failure_of;
using testing::translated;

TEST(SceneOverlayRecords, RasterOverlay) {
    EXPECT_EQ(failure_of<IpcRasterOverlaySpec>(R"({"name": "n"})"), "missing field `path`");
    EXPECT_EQ(failure_of<IpcRasterOverlaySpec>(R"({"path": "p"})"), "missing field `name`");
    // Name and path hold positions 0 and 1, and the message gives the first one missing: 0 for an
    // empty array, 1 when only the name is there.
    EXPECT_EQ(failure_of<IpcRasterOverlaySpec>("[]"), "invalid length 0, expected struct IpcRasterOverlaySpec with 5 elements");
    EXPECT_EQ(failure_of<IpcRasterOverlaySpec>(R"(["n"])"),
              "invalid length 1, expected struct IpcRasterOverlaySpec with 5 elements");
    EXPECT_EQ(failure_of<IpcRasterOverlaySpec>(R"({"name": "n", "path": "p", "extent": [0, 0, 1]})"),
              "invalid length 3, expected an array of length 4");
    EXPECT_EQ(failure_of<IpcRasterOverlaySpec>(R"({"name": "n", "path": "p", "extent": [0, 0, 1, 1, 2]})"),
              "invalid length 5, expected 4 elements in sequence");

    // The two required members are enough; extent, opacity and z_order may be cut off the end.
    const commands::ViewerRasterOverlayConfig pair = translated<IpcRasterOverlaySpec>(R"(["n", "p.png"])");
    EXPECT_EQ(pair.name, "n");
    EXPECT_EQ(pair.path, "p.png");
    EXPECT_FALSE(pair.extent);
    EXPECT_FALSE(pair.opacity);
    EXPECT_FALSE(pair.z_order);

    // A null opacity reads the same as none at all, and does not disturb the members around it.
    const commands::ViewerRasterOverlayConfig full =
        translated<IpcRasterOverlaySpec>(R"({"name": "n", "path": "p", "extent": [0, 1, 2, 3], "opacity": null, "z_order": -2})");
    EXPECT_EQ(full.extent, (std::array<float, 4>{0, 1, 2, 3}));
    EXPECT_FALSE(full.opacity);
    EXPECT_EQ(full.z_order, -2);
}

TEST(SceneOverlayRecords, VectorOverlayDefaults) {
    EXPECT_EQ(failure_of<IpcSceneVectorOverlay>("[]"), "invalid length 0, expected struct IpcSceneVectorOverlay with 11 elements");
    // Apart from its name, the layer's members have defaults but are not optional, so null is
    // refused where leaving the member out would be accepted.
    EXPECT_EQ(failure_of<IpcSceneVectorOverlay>(R"({"name": "n", "opacity": null})"), "invalid type: null, expected f32");
    EXPECT_EQ(failure_of<IpcSceneVectorOverlay>(R"({"name": "n", "vertices": null})"),
              "invalid type: null, expected a sequence");
    // A vertex row is checked by its own rule, hence the different wording; the row here has 7
    // numbers.
    EXPECT_EQ(failure_of<IpcSceneVectorOverlay>(R"({"name": "n", "vertices": [[0, 0, 0, 0, 0, 0, 1]]})"),
              "vector vertex must contain exactly 8 lanes, got 7");

    // Both forms must lead to the same defaults, so one set of checks runs over the two texts.
    for (const char* text : {R"({"name": "n"})", R"(["n"])"}) {
        const commands::ViewerVectorOverlayLayerConfig out = translated<IpcSceneVectorOverlay>(text);
        EXPECT_EQ(out.name, "n");
        EXPECT_TRUE(out.vertices.empty());
        EXPECT_TRUE(out.indices.empty());
        EXPECT_EQ(out.primitive, "triangles");
        EXPECT_FALSE(out.drape);
        EXPECT_EQ(out.drape_offset, 0.5f);
        EXPECT_EQ(out.opacity, 1.0f);
        EXPECT_EQ(out.depth_bias, 0.1f);
        EXPECT_EQ(out.line_width, 2.0f);
        EXPECT_EQ(out.point_size, 5.0f);
        EXPECT_EQ(out.z_order, 0);
    }

    const commands::ViewerVectorOverlayLayerConfig given = translated<IpcSceneVectorOverlay>(
        R"({"name": "roads", "vertices": [[1, 2, 3, 1, 0, 0, 1, 9]], "indices": [0], "primitive": "LineStrip",
            "drape": true, "line_width": 4, "z_order": 3})");
    ASSERT_EQ(given.vertices.size(), 1u);
    // The eighth number of the row, 9, arrives as a whole number in feature_id and not as a float.
    EXPECT_EQ(given.vertices[0].feature_id, 9u);
    EXPECT_EQ(given.indices, (std::vector<std::uint32_t>{0}));
    // The primitive's name is carried as sent, capitals included.
    EXPECT_EQ(given.primitive, "LineStrip");
    EXPECT_TRUE(given.drape);
    EXPECT_EQ(given.line_width, 4.0f);
    EXPECT_EQ(given.z_order, 3);
}

}  // namespace
}  // namespace qv::viewer::ipc_records
