/*
 * Exercises read_vector and read_vector_streamed end to end. Each test writes small inputs into
 * the fixture's temporary directory, reads them back and compares the features, the info record,
 * the warning codes or the error text. Most error messages are spelled out in full, so rewording
 * one in the reader breaks the tests here. Three tests share the kThreeRoads document, and their
 * expected bounds, schema and filter results are worked out from its values, so changing it means
 * recomputing them.
 */
#include "geo/vector_read/read_vector.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/special_files.hpp"
#include "support/temp_dir.hpp"

namespace qv::geo::vector_read {
namespace {

using nlohmann::json;

class ReadVector : public testing::TempDirTest {
protected:
    ReadVector() : TempDirTest("read-vector") {}

    // Returns the full path so that a call can be nested directly in read_vector. Tests that loop
    // over several documents reuse one name, so a later write has to replace the earlier content.
    std::string write(const std::string& name, const std::string& text) {
        const std::string file = path(name);
        testing::write_text(file, text);
        return file;
    }

    // The error's display text, or "ok".
    static std::string outcome(const gis::GisResult<VectorReadResult>& read) {
        return read.ok() ? std::string("ok") : read.error().display();
    }

    // Keeps order and repeats, so a comparison against this list also checks the sequence in which
    // warnings were raised, but not their wording.
    static std::vector<std::string> warning_codes(const VectorReadResult& read) {
        std::vector<std::string> codes;
        for (const gis::RasterWarning& w : read.warnings) codes.push_back(w.code);
        return codes;
    }
};

// The values are picked for the tests below: "lanes" is 2, then 2.5, then absent, "name" is in all
// three features, only the first has an id, and points are mixed with a line.
const char* const kThreeRoads = R"({"type": "FeatureCollection", "name": "roads",
  "crs": {"type": "name", "properties": {"name": "urn:ogc:def:crs:EPSG::4326"}},
  "features": [
    {"type": "Feature", "id": 1, "properties": {"name": "a", "lanes": 2}, "geometry": {"type": "Point", "coordinates": [0, 0]}},
    {"type": "Feature", "properties": {"name": "b", "lanes": 2.5}, "geometry": {"type": "Point", "coordinates": [10, 5]}},
    {"type": "Feature", "properties": {"name": "c"}, "geometry": {"type": "LineString", "coordinates": [[20, 0], [30, 8]]}}
  ]})";

TEST_F(ReadVector, ABareGeometryIsOneFeatureWithItsBounds) {
    auto read = read_vector(write("point.geojson", R"({"type": "Point", "coordinates": [1, 2]})"));
    ASSERT_TRUE(read.ok()) << outcome(read);
    ASSERT_EQ(read->features.size(), 1u);
    EXPECT_EQ(read->features[0],
              json::parse(R"({"type": "Feature", "properties": {}, "geometry": {"type": "Point", "coordinates": [1, 2]}})"));
    // A single position gives a box of no width or height: left and right are both 1, bottom and
    // top both 2.
    EXPECT_EQ(read->info.bounds, (gis::Bounds{1, 2, 1, 2}));
    // The document has no name of its own, so the stem of point.geojson is used.
    EXPECT_EQ(read->info.layer_name, "point");
    EXPECT_EQ(read->info.geometry_type, "Point");
    EXPECT_FALSE(read->info.is_georeferenced);  // bounds but no CRS
    EXPECT_EQ(warning_codes(*read), (std::vector<std::string>{"missing_crs"}));
}

TEST_F(ReadVector, FillsTheRecordFromTheKeptFeatures) {
    auto read = read_vector(write("roads.geojson", kThreeRoads));
    ASSERT_TRUE(read.ok()) << outcome(read);
    const vector_info::VectorInfo& info = read->info;
    EXPECT_EQ(info.driver, "GeoJSON");
    EXPECT_EQ(info.layer_name, "roads");
    EXPECT_EQ(info.layer_count, 1u);
    EXPECT_EQ(info.feature_count, 3u);
    EXPECT_EQ(info.geometry_type, "Mixed");
    // The union of (0, 0), (10, 5) and the line from (20, 0) to (30, 8): the line sets the right
    // and top edges, the first point the left and bottom.
    EXPECT_EQ(info.bounds, (gis::Bounds{0, 0, 30, 8}));
    // The URN is split into its parts: the authority goes under "name" and the number under
    // "code", both as strings.
    EXPECT_EQ(info.crs_authority, (std::map<std::string, std::string>{{"code", "4326"}, {"name", "EPSG"}}));
    EXPECT_FALSE(info.crs_wkt.has_value());
    EXPECT_TRUE(info.is_georeferenced);
    ASSERT_EQ(info.schema.size(), 2u);
    // The integer 2 and the float 2.5 widen to "float", and the third feature's lack of "lanes"
    // makes the field nullable. Fields come in name order, hence "lanes" before "name" although
    // the document writes "name" first.
    EXPECT_EQ(info.schema[0], (vector_info::SchemaField{"lanes", "float", true, std::nullopt, std::nullopt}));
    EXPECT_EQ(info.schema[1], (vector_info::SchemaField{"name", "string", false, std::nullopt, std::nullopt}));
    EXPECT_TRUE(read->warnings.empty());
    EXPECT_EQ(read->features[0]["id"], 1);  // other members travel with the feature
}

TEST_F(ReadVector, BoxLimitAndColumnsShrinkTheResultInThatOrder) {
    const std::string file = write("roads.geojson", kThreeRoads);
    VectorReadOptions options;
    options.bbox = gis::Bounds{10, 5, 40, 9};  // shares only a corner with the second point
    // The box leaves b and c, and the limit then keeps b. Were the limit applied first, only a
    // would be left, and since (0, 0) lies outside the box the result would be empty.
    options.limit = 1;
    // A repeated name has no further effect, and a name that no feature carries is neither an
    // error nor a schema field.
    options.columns = std::vector<std::string>{"name", "name", "missing"};
    auto read = read_vector(file, options);
    ASSERT_TRUE(read.ok()) << outcome(read);
    ASSERT_EQ(read->features.size(), 1u);
    EXPECT_EQ(read->features[0]["properties"], json::parse(R"({"name": "b"})"));
    // The bounds describe the kept feature, not the whole file and not the requested box.
    EXPECT_EQ(read->info.bounds, (gis::Bounds{10, 5, 10, 5}));
    ASSERT_EQ(read->info.schema.size(), 1u);
    EXPECT_EQ(read->info.schema[0].name, "name");
}

TEST_F(ReadVector, NothingKeptWarnsOfTheEmptySetBeforeTheMissingCrs) {
    VectorReadOptions options;
    // Zero is a real limit that keeps nothing; it does not mean "no limit".
    options.limit = 0;
    auto read = read_vector(write("a.json", R"({"type": "Feature"})"), options);
    ASSERT_TRUE(read.ok()) << outcome(read);
    EXPECT_TRUE(read->features.empty());
    EXPECT_EQ(warning_codes(*read), (std::vector<std::string>{"empty_feature_set", "missing_crs"}));
    // The record repeats the result's own warnings, so both lists must be filled with the same
    // entries in the same order.
    EXPECT_EQ(read->info.warnings, read->warnings);
    EXPECT_EQ(read->info.geometry_type, "Empty");
    EXPECT_FALSE(read->info.bounds.has_value());
}

TEST_F(ReadVector, FeaturesWithoutPositionsNeverTouchABox) {
    VectorReadOptions options;
    // A box has to be finite, so huge values are used to cover the whole plane. The two features
    // without a position are dropped all the same: having no extent counts as not touching the
    // box.
    options.bbox = gis::Bounds{-1e300, -1e300, 1e300, 1e300};
    auto read = read_vector(write("a.geojson", R"({"type": "FeatureCollection", "features": [
        {"type": "Feature"}, {"type": "Feature", "geometry": {"type": "Point", "coordinates": []}},
        {"type": "Feature", "geometry": {"type": "Point", "coordinates": [3, 4]}}]})"),
                            options);
    ASSERT_TRUE(read.ok()) << outcome(read);
    ASSERT_EQ(read->features.size(), 1u);
    EXPECT_EQ(read->features[0]["geometry"]["coordinates"], json::parse("[3, 4]"));
}

struct PathCase {
    const char* name;      // created unless `create` is false
    bool create;
    const char* expected;  // "ok" or the display text, {path} standing for the path
};

TEST_F(ReadVector, ThePathDecidesTheDriverAfterItsExistence) {
    // Only the last extension counts, whatever its case, so roads.main.geojson is read and
    // roads.geojson.bak is not. The name ".geojson" is all stem with no extension, as
    // std::filesystem sees it. missing.shp reports NotFound rather than the missing backend, which
    // shows that existence is checked first. The created files share one valid, empty collection,
    // so differences in outcome come from the path alone.
    const PathCase cases[] = {
        {"ROADS.GeoJSON", true, "ok"},
        {"roads.JSON", true, "ok"},
        {"roads.main.geojson", true, "ok"},
        {"roads.geojson.bak", true, "UnsupportedDriver: unsupported_driver: C1 vector IO supports local GeoJSON only: {path}"},
        {".geojson", true, "UnsupportedDriver: unsupported_driver: C1 vector IO supports local GeoJSON only: {path}"},
        {"roads.", true, "UnsupportedDriver: unsupported_driver: C1 vector IO supports local GeoJSON only: {path}"},
        {"parcels.shp", true, "BackendUnavailable: backend_unavailable: gdal-vector feature required for this vector driver"},
        {"parcels.GPKG", true, "BackendUnavailable: backend_unavailable: gdal-vector feature required for this vector driver"},
        {"missing.shp", false, "NotFound: path not found: {path}"},
        {"missing.geojson", false, "NotFound: path not found: {path}"},
    };
    for (const PathCase& c : cases) {
        const std::string file = path(c.name);
        if (c.create) testing::write_text(file, R"({"type": "FeatureCollection", "features": []})");
        std::string expected = c.expected;
        // The temporary directory is known only at run time, so the six characters of {path} are
        // swapped for the real path here. One replacement is enough, as no expected text holds the
        // marker twice.
        if (const auto at = expected.find("{path}"); at != std::string::npos) expected.replace(at, 6, file);
        EXPECT_EQ(outcome(read_vector(file)), expected) << c.name;
    }
}

TEST_F(ReadVector, TheLayerNameIsTheDocumentsNameElseTheFileStem) {
    // The file is called x on purpose: asking for "roads" succeeds only if the document's name
    // wins over the stem.
    const std::string named = write("x.geojson", R"({"type": "FeatureCollection", "name": "roads", "features": []})");
    VectorReadOptions roads;
    roads.layer = "roads";
    EXPECT_EQ(outcome(read_vector(named, roads)), "ok");
    VectorReadOptions rivers;
    rivers.layer = "rivers";
    EXPECT_EQ(outcome(read_vector(named, rivers)),
              "InvalidArgument: missing_layer: GeoJSON source has layer Some(\"roads\"), not \"rivers\"");
    // The layer is checked before the document is normalised.
    const std::string unnamed = write("roads.main.geojson", R"({"features": 5})");
    // A features value of 5 would be refused by normalisation, so seeing the layer error proves
    // the order. The stem loses only its last extension, which leaves "roads.main".
    EXPECT_EQ(outcome(read_vector(unnamed, rivers)),
              "InvalidArgument: missing_layer: GeoJSON source has layer Some(\"roads.main\"), not \"rivers\"");
}

TEST_F(ReadVector, RefusesWhatIsNotOneGeoJsonDocument) {
    const std::string prefix = "InvalidArgument: invalid_geometry: invalid GeoJSON document: ";
    // A trailing comma, two documents in a row and an empty file. The text after the prefix is
    // only searched for its position, so the test does not depend on the rest of that wording.
    for (const char* text : {R"({"type": "Point", "coordinates": [1, 2],})", R"({"type": "Point"} {"type": "Point"})", ""}) {
        const std::string shown = outcome(read_vector(write("bad.geojson", text)));
        EXPECT_EQ(shown.substr(0, prefix.size()), prefix) << text;
        EXPECT_NE(shown.find("line 1"), std::string::npos) << shown;
    }
    // This text is well-formed JSON, so it gets past the parser and fails on its structure, with a
    // message that lacks the document prefix.
    EXPECT_EQ(outcome(read_vector(write("features.geojson", R"({"type": "FeatureCollection", "features": {}})"))),
              "InvalidArgument: invalid_geometry: FeatureCollection requires a features array");
}

TEST_F(ReadVector, NestingPastTheGeoJsonLimitIsRefusedBeforeParsing) {
    // 128 levels read (an object holding 127 nested arrays); 129 do not.
    auto document = [](int arrays) {
        // The object itself is one level, so 127 arrays make 128 levels and 128 arrays make 129.
        // The text before the first bracket is 33 characters long, which puts the 128th bracket at
        // offset 33 + 127 = 160, counted from zero: the byte named in the expected error.
        return R"({"type": "Point", "coordinates": )" + std::string(arrays, '[') + std::string(arrays, ']') + "}";
    };
    EXPECT_EQ(outcome(read_vector(write("deep.geojson", document(127)))), "ok");
    const std::string shown = outcome(read_vector(write("deeper.geojson", document(128))));
    EXPECT_EQ(shown, "InvalidArgument: invalid_geometry: invalid GeoJSON document: JSON nesting deeper than 128 "
                     "levels at byte 160");
}

TEST_F(ReadVector, RepeatedNamesKeepTheLastValueAndNumbersKeepTheirKind) {
    auto read = read_vector(write("a.geojson", R"({"type": "Feature", "properties": {"v": 1, "v": 2.0, "n": 3},
        "geometry": null})"));
    ASSERT_TRUE(read.ok()) << outcome(read);
    const json& properties = read->features[0]["properties"];
    // The second "v" wins, and its 2.0 stays a float instead of collapsing to the integer 2.
    EXPECT_TRUE(properties["v"].is_number_float());
    EXPECT_TRUE(properties["n"].is_number_integer());
    // Fields are sorted by name, so index 0 is "n" and index 1 is "v".
    EXPECT_EQ(read->info.schema[1].type, "float");
}

TEST_F(ReadVector, OnlyRegularUtf8FilesAreRead) {
    const std::string fifo = path("x.geojson");
    // Nothing writes to this FIFO, so a blocking open for reading would hang the test instead of
    // failing it.
    ASSERT_TRUE(testing::make_fifo(fifo));
    auto waited = read_vector(fifo);  // returns at once: a FIFO is never opened for reading
    ASSERT_FALSE(waited.ok());
    EXPECT_EQ(waited.error().kind(), gis::GisError::Kind::Io);
    std::filesystem::create_directory(path("folder.geojson"));
    auto folder = read_vector(path("folder.geojson"));
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().kind(), gis::GisError::Kind::Io);
    // In UTF-8 the byte E9 opens a three-byte sequence, but a quote follows where a continuation
    // byte is required.
    EXPECT_EQ(outcome(read_vector(write("latin1.geojson", "{\"type\": \"Point\", \"name\": \"caf\xe9\"}"))),
              "Io: stream did not contain valid UTF-8");
}

TEST_F(ReadVector, AFileLongerThanTheBudgetIsRefusedBeforeItIsRead) {
    const std::string file = path("huge.geojson");
    // resize_file needs an existing file to extend. The lone brace is not valid JSON either, so a
    // reader that parsed first would report a different error.
    testing::write_text(file, "{");
    // One byte over the budget is the smallest length that "larger than" covers.
    std::filesystem::resize_file(file, kMaxGeoJsonFileBytes + 1);  // sparse: costs no disk
    EXPECT_EQ(outcome(read_vector(file)),
              "Io: GeoJSON file is larger than " + std::to_string(kMaxGeoJsonFileBytes) + " bytes: " + file);
}

TEST_F(ReadVector, ABoxMustBeFiniteAndOrdered) {
    const std::string file = write("a.geojson", R"({"type": "Point", "coordinates": [1, 2]})");
    VectorReadOptions flat;
    // Left equals right, so a requested box needs a width above zero, although the bounds reported
    // for a single point may be flat.
    flat.bbox = gis::Bounds{1, 0, 1, 5};
    EXPECT_EQ(outcome(read_vector(file, flat)), "InvalidBounds: bounds order must be (left, bottom, right, top)");
    VectorReadOptions infinite;
    // The order is correct here, which leaves the infinite right edge as the only reason to
    // refuse.
    infinite.bbox = gis::Bounds{0, 0, INFINITY, 5};
    EXPECT_EQ(outcome(read_vector(file, infinite)), "InvalidBounds: bounds values must be finite");
}

TEST_F(ReadVector, HandsOnEachKeptFeatureInOrderAndStopsWhenTold) {
    const std::string file = write("roads.geojson", kThreeRoads);
    std::vector<json> taken;
    auto streamed = read_vector_streamed(file, VectorReadOptions{.columns = std::vector<std::string>{"name"}},
                                         [&](json&& feature) {
                                             // The consumer receives an rvalue and may move from
                                             // it. Returning true asks for the next feature.
                                             taken.push_back(std::move(feature));
                                             return true;
                                         });
    ASSERT_TRUE(streamed.ok()) << streamed.error().display();
    // The whole read with the same options is the reference: both ways must give equal features in
    // equal order, with the column filter already applied.
    const auto whole = read_vector(file, VectorReadOptions{.columns = std::vector<std::string>{"name"}});
    ASSERT_TRUE(whole.ok()) << outcome(whole);
    EXPECT_EQ(taken, whole->features);
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(taken[1]["properties"], json::parse(R"({"name": "b"})"));
    // The record still counts and measures all three features, even though the consumer has moved
    // them away.
    EXPECT_EQ(streamed->info.feature_count, 3u);
    EXPECT_EQ(streamed->info.geometry_type, "Mixed");
    EXPECT_EQ(streamed->info.bounds, (gis::Bounds{0, 0, 30, 8}));

    std::size_t calls = 0;
    // The first call returns 1 < 2, true, and the second 2 < 2, false, so the read must end with
    // the third feature undelivered. Stopping early is reported as an error, not as a shorter
    // success.
    auto stopped = read_vector_streamed(file, {}, [&](json&&) { return ++calls < 2; });
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(calls, 2u);
    EXPECT_EQ(stopped.error().message(), "feature consumer stopped the read");
}

}  // namespace
}  // namespace qv::geo::vector_read
