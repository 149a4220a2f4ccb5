/*
 * Drives resolve_clip_source with a JSON string, which is taken as a file path, and with
 * FeatureCollection objects that carry their metadata inline. The file tests write GeoJSON into
 * the temporary directory first and then pass its path; the other tests build their input with
 * collection_with. Either way the result is a ClipSourceData record or an error, and failure_of
 * folds both into one string that can be compared directly.
 */
#include "geo/vector_clip/clip_source.hpp"

#include <gtest/gtest.h>

#include <string>
#include <nlohmann/json.hpp>

#include "geo/crs/crs_label.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace qv::geo::vector_clip {
namespace {

using nlohmann::json;

const char* kSquare = R"({"type": "Feature", "properties": {"k": 1},
    "geometry": {"type": "Polygon", "coordinates": [[[0, 0], [1, 0], [1, 1], [0, 1], [0, 0]]]}})";

// The argument is the text between an object's braces, so several members can be given with
// commas. A fragment with its own features keeps them; otherwise one square is put in, so that a
// failure comes from the metadata and not from an empty collection.
json collection_with(const char* members) {
    json out = json::parse(std::string("{") + members + "}");
    out["type"] = "FeatureCollection";
    if (!out.contains("features")) out["features"] = json::array({json::parse(kSquare)});
    return out;
}

// The error is read only after ok() is false; success becomes a fixed word, so one table can hold
// both kinds of outcome.
std::string failure_of(const json& value) {
    const auto resolved = resolve_clip_source(value);
    return resolved.ok() ? "resolved" : resolved.error().display();
}

class ClipSourceFile : public testing::TempDirTest {};

TEST_F(ClipSourceFile, APathIsReadWithItsMetadataAndCrs) {
    const std::string file = path("parcels.geojson");
    testing::write_text(file, std::string(R"({"type": "FeatureCollection", "name": "parcels",
        "crs": {"type": "name", "properties": {"name": "EPSG:3857"}}, "features": [)") + kSquare + "]}");
    // json(file) makes a JSON string holding the path; it does not parse the file's text.
    const auto resolved = resolve_clip_source(json(file));
    ASSERT_TRUE(resolved.ok()) << resolved.error().display();
    const ClipSourceData& source = resolved.value();
    EXPECT_EQ(geo::crs::label_or_unknown(source.crs), "EPSG:3857");
    EXPECT_EQ(source.path, file);
    EXPECT_EQ(source.driver, "GeoJSON");
    EXPECT_EQ(source.layer_name, "parcels");
    EXPECT_EQ(source.layer_count, 1u);
    ASSERT_EQ(source.features.size(), 1u);
    EXPECT_EQ(source.features[0]["properties"], json({{"k", 1}}));
}

TEST_F(ClipSourceFile, AFileWithoutCrsAndAMissingFileFail) {
    const std::string file = path("plain.geojson");
    testing::write_text(file, std::string(R"({"type": "FeatureCollection", "features": [)") + kSquare + "]}");
    // The features are valid here, so the refusal rests on the CRS alone: none is assumed for a
    // file that names none.
    EXPECT_EQ(failure_of(json(file)), "MissingCrs: missing_crs: vector source has no CRS metadata");
    const auto missing = resolve_clip_source(json(path("absent.geojson")));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind(), gis::GisError::Kind::NotFound);
}

TEST(ClipSource, AnEarlierResultKeepsItsRecord) {
    const auto resolved = resolve_clip_source(collection_with(R"("info": {
        "crs_authority": {"name": "EPSG", "code": "32633"}, "crs_wkt": null, "path": "/data/a.geojson",
        "driver": "GeoJSON", "layer_name": "a", "layer_count": 3, "feature_count": 1})"));
    // The collection holds one square, yet the layer count of 3 comes through: it is read from
    // info and not counted again. The null crs_wkt does not disturb the authority beside it.
    ASSERT_TRUE(resolved.ok()) << resolved.error().display();
    const ClipSourceData& source = resolved.value();
    EXPECT_EQ(geo::crs::label_or_unknown(source.crs), "EPSG:32633");
    EXPECT_EQ(source.path, "/data/a.geojson");
    EXPECT_EQ(source.layer_name, "a");
    EXPECT_EQ(source.layer_count, 3u);
}

TEST(ClipSource, CrsCandidatesMustAgree) {
    // The order of the two labels in a message shows the order of the candidates: info comes
    // before the crs member, and the crs member before a feature's own info. An info that is an
    // array counts as no candidate, and an empty one leaves nothing to resolve.
    const struct {
        const char* members;
        const char* outcome;
    } cases[] = {
        {R"("info": {"crs_authority": {"name": "EPSG", "code": "4326"}},
            "crs": {"type": "name", "properties": {"name": "EPSG:3857"}})",
         "CrsMismatch: crs_mismatch: source CRS EPSG:4326 conflicts with EPSG:3857"},
        {R"("crs": {"type": "name", "properties": {"name": "EPSG:4326"}},
            "features": [{"type": "Feature", "geometry": null, "info": {"crs_authority": {"name": "EPSG", "code": "3857"}}}])",
         "CrsMismatch: crs_mismatch: source CRS EPSG:4326 conflicts with EPSG:3857"},
        {R"("crs": {"type": "name", "properties": {"name": "EPSG:4326"}}, "info": {"crs_authority": {"name": "EPSG", "code": "4326"}})",
         "resolved"},
        {R"("crs": {"type": "name", "properties": {"name": "EPSG:4326"}}, "info": [])", "resolved"},
        {R"("info": {})", "MissingCrs: missing_crs: vector source has no CRS metadata"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure_of(collection_with(c.members)), c.outcome) << c.members;
}

TEST(ClipSource, DefaultDriverName) { EXPECT_EQ(default_driver_name(), "GeoJSON"); }

}  // namespace
}  // namespace qv::geo::vector_clip
