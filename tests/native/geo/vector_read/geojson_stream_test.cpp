#include "geo/vector_read/geojson_stream.hpp"
#include "geo/vector_read/geojson_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace qv::geo::vector_read {
namespace {

using nlohmann::json;
using namespace std::string_literals;

// A text served in pieces of `piece` bytes (all of it at once when 0), so
// that every place a chunk can end is crossed.
class PieceText final : public TextChunks {
public:
    PieceText(std::string text, std::size_t piece) : text_(std::move(text)), piece_(piece) {}
    gis::GisResult<void> rewind() override {
        at_ = 0;
        return {};
    }
    gis::GisResult<std::string_view> next() override {
        const std::size_t left = text_.size() - at_;
        const std::size_t size = piece_ == 0 ? left : std::min(piece_, left);
        const std::string_view chunk(text_.data() + at_, size);
        at_ += size;
        return chunk;
    }

private:
    std::string text_;
    std::size_t piece_;
    std::size_t at_ = 0;
};

// Everything a reading gives, as one text to compare: the skeleton and the
// values handed on, or the first error.
std::string reading(const std::string& text, std::size_t piece, GeoJsonBody body) {
    PieceText chunks(text, piece);
    auto skeleton = parse_geojson_skeleton(chunks);
    if (!skeleton.ok()) return skeleton.error().display();
    json values = json::array();
    auto walked = for_each_geojson_feature(chunks, skeleton.value(), body, [&](json&& value) {
        values.push_back(std::move(value));
        return true;
    });
    if (!walked.ok()) return walked.error().display();
    return skeleton.value().members.dump() + " " + std::to_string(skeleton.value().features_members) +
           (skeleton.value().last_features_is_array ? " array " : " other ") + values.dump();
}

struct Case {
    std::string text;
    GeoJsonBody body;
    // What the whole text gives at once.
    std::string expected;
};

class GeoJsonStream : public ::testing::TestWithParam<Case> {};

TEST_P(GeoJsonStream, ReadsAlikeWhereverTheChunksEnd) {
    const Case& c = GetParam();
    EXPECT_EQ(reading(c.text, 0, c.body), c.expected);
    // A text refused as a text is refused as the whole-text reader does.
    if (c.expected.find("invalid GeoJSON document") != std::string::npos) {
        EXPECT_EQ(parse_geojson_text(c.text).error().display(), c.expected);
    }
    for (std::size_t piece = 1; piece <= 9; ++piece) {
        EXPECT_EQ(reading(c.text, piece, c.body), c.expected) << "pieces of " << piece;
    }
}

const std::string kDeep = "{\"type\": \"Point\", \"coordinates\": " + std::string(128, '[') + std::string(128, ']') + "}";

INSTANTIATE_TEST_SUITE_P(
    Documents, GeoJsonStream,
    ::testing::Values(
        Case{R"({"type": "FeatureCollection", "name": "r\u00e9seau", "features": [{"type": "Feature", "properties": {"n": "é💡"}}, 2]})",
             GeoJsonBody::FeatureElements,
             R"({"name":"réseau","type":"FeatureCollection"} 1 array [{"properties":{"n":"é💡"},"type":"Feature"},2])"},
        // Names spelled with escapes, white space of every kind, a nested
        // "type" and "features", a foreign member holding brackets in text.
        Case{"{ \"t\\u0079pe\"\t:\r\n\"FeatureCollection\" , \"x\": \"]}[{\\\"\", \"features\" :[ {\"type\":"
             "\"Feature\",\"features\":[1],\"crs\":null} ] ,\"crs\":{\"properties\":{\"name\":\"EPSG:3857\"}} }",
             GeoJsonBody::FeatureElements,
             R"({"crs":{"properties":{"name":"EPSG:3857"}},"type":"FeatureCollection"} 1 array [{"crs":null,"features":[1],"type":"Feature"}])"},
        // Every letter of a name escaped; a long key beside the wanted ones.
        Case{"{\"" + std::string(100, 'k') + "\": [1], \"\\u0066\\u0065\\u0061\\u0074\\u0075\\u0072\\u0065\\u0073\": "
             "[{}], \"type\": \"FeatureCollection\"}",
             GeoJsonBody::FeatureElements, R"({"type":"FeatureCollection"} 1 array [{}])"},
        // Repeated members: the last type, the last features array.
        Case{R"({"type": 5, "features": [1], "features": [true, null], "type": "FeatureCollection"})",
             GeoJsonBody::FeatureElements, R"({"type":"FeatureCollection"} 2 array [true,null])"},
        Case{R"({"features": [1], "features": {}, "type": "FeatureCollection", "name": 7})", GeoJsonBody::Nothing,
             R"({"name":7,"type":"FeatureCollection"} 2 other [])"},
        Case{R"({"type": "Feature", "geometry": {"type": "Point", "coordinates": [1.5, -2e3]}, "features": [3]})",
             GeoJsonBody::WholeDocument,
             R"({"type":"Feature"} 1 array [{"features":[3],"geometry":{"coordinates":[1.5,-2000.0],"type":"Point"},"type":"Feature"}])"},
        Case{R"([{"type": "Point"}])", GeoJsonBody::WholeDocument, R"(null 0 other [[{"type":"Point"}]])"},
        Case{kDeep, GeoJsonBody::WholeDocument,
             "InvalidArgument: invalid_geometry: invalid GeoJSON document: JSON nesting deeper than 128 levels at "
             "byte 160"},
        // Bytes that are not UTF-8 win over a fault of the text before them.
        Case{"{\"type\": \"Point\" \"name\": \"caf\xc3\"}", GeoJsonBody::WholeDocument,
             "Io: stream did not contain valid UTF-8"},
        Case{"{\"type\": \"Point\"}\xe2\x82", GeoJsonBody::WholeDocument, "Io: stream did not contain valid UTF-8"},
        Case{"{\"type\": \"Point\",\n \"coordinates\": [1, 2]}\n\0{}"s, GeoJsonBody::WholeDocument,
             "InvalidArgument: invalid_geometry: invalid GeoJSON document: parse error at line 3, column 1: syntax "
             "error while parsing value - unexpected '<U+0000>'; expected end of input"},
        // A NUL inside the document is named, not taken for its end.
        Case{"{\"type\": \"Point\",\n \"coordinates\": \0[1, 2]}"s, GeoJsonBody::WholeDocument,
             "InvalidArgument: invalid_geometry: invalid GeoJSON document: parse error at line 2, column 17: syntax "
             "error while parsing value - unexpected '<U+0000>' at byte offset 34; a JSON text cannot hold a NUL "
             "byte"},
        Case{R"({"type": "FeatureCollection", "features": [{"a": 1}, {"a": ]})", GeoJsonBody::FeatureElements,
             "InvalidArgument: invalid_geometry: invalid GeoJSON document: parse error at line 1, column 60: syntax "
             "error while parsing value - "
             "unexpected ']'; expected '[', '{', or a literal"}));

}  // namespace
}  // namespace qv::geo::vector_read
