/*
 * Covers the steps by which vector metadata becomes a CRS: reading an authority or WKT from JSON
 * members or from typed fields, merging candidates from several places, parsing a CRS string, and
 * writing the metadata record. The resolving functions return a result that holds an optional CRS,
 * so "no CRS" is a success and differs from an error. The helper outcome flattens these three
 * states into one string, and from_info feeds it from JSON text.
 */
#include "geo/vector_crs/vector_crs.hpp"

#include <gtest/gtest.h>

#include <string>
#include <nlohmann/json.hpp>

#include "geo/crs/crs_label.hpp"

namespace qv::geo::vector_crs {
namespace {

using nlohmann::json;

// The two raw strings join into one text without a break. Tests compare it whole as the label of a
// CRS that has no authority, so any change to its spacing changes the expected values too.
const std::string kWgs84Wkt =
    R"(GEOGCRS["WGS 84",DATUM["World Geodetic System 1984",ELLIPSOID["WGS 84",6378137,298.257223563]],)"
    R"(CS[ellipsoidal,2],AXIS["longitude",east],AXIS["latitude",north],UNIT["degree",0.0174532925199433]])";

geo::crs::CrsSpec epsg(const char* code) {
    auto spec = geo::crs::CrsSpec::from_string(std::string("EPSG:") + code);
    EXPECT_TRUE(spec.ok());
    return spec.value();
}

// The canonical label of the resolved CRS, "none" for no CRS, or the
// error's display text.
std::string outcome(const OptionalCrs& resolved) {
    // The order matters: value() may be read only once ok() holds, and the optional inside may be
    // dereferenced only once it is known to be filled.
    if (!resolved.ok()) return resolved.error().display();
    if (!resolved.value()) return "none";
    return geo::crs::label_or_unknown(*resolved.value());
}

// From an info object's members, as JSON text; either member absent when
// the object lacks it.
std::string from_info(const char* info_text) {
    const json info = json::parse(info_text);
    const auto authority = info.find("crs_authority");
    const auto wkt = info.find("crs_wkt");
    // Absent members are passed as null pointers, which keeps them apart from members that are
    // present with a JSON null. The pointers refer into info, which lives until the call has
    // returned.
    return outcome(crs_spec_from_authority_wkt(authority == info.end() ? nullptr : &*authority,
                                               wkt == info.end() ? nullptr : &*wkt));
}

TEST(CrsSpecFromAuthorityWkt, ReadsMembersAsTextAndFallsBackToTheWkt) {
    const json wkt = kWgs84Wkt;
    // dump() adds the quotes and escapes the ones inside the WKT; pasted in raw, the WKT's own
    // quotes would break the JSON.
    const std::string info_with_wkt = R"({"crs_authority": {"name": "EPSG"}, "crs_wkt": )" + wkt.dump() + "}";
    const struct {
        std::string info;
        std::string want;
    } cases[] = {
        {R"({"crs_authority": {"name": "EPSG", "code": 4326}})", "EPSG:4326"},
        {R"({"crs_authority": {"name": "epsg", "code": "3857"}})", "EPSG:3857"},
        // An authority wins over the WKT, whatever the WKT holds.
        {R"({"crs_authority": {"name": "EPSG", "code": "4326"}, "crs_wkt": "junk"})", "EPSG:4326"},
        // An incomplete authority is ignored, and the WKT decides.
        {info_with_wkt, kWgs84Wkt},
        {R"({"crs_authority": {"name": "EPSG", "code": null}})", "none"},
        {R"({"crs_authority": "EPSG:4326"})", "none"},
        {R"({"crs_wkt": " \t\n"})", "none"},
        // Blank by the Unicode white-space rule: no-break and ideographic spaces.
        {R"({"crs_wkt": "\u00a0"})", "none"},
        {R"({"crs_wkt": " \u3000\u00a0\t"})", "none"},
        {R"({"crs_wkt": 4326})", "none"},
        {R"({})", "none"},
        // Errors of the authority pass unchanged, without falling back.
        {R"({"crs_authority": {"name": "EPSG", "code": "abc"}, "crs_wkt": )" + wkt.dump() + "}",
         "InvalidCrs: CRS authority code must be numeric"},
    };
    // The info text is printed on failure, since the line number is the same for every row.
    for (const auto& c : cases) EXPECT_EQ(from_info(c.info.c_str()), c.want) << c.info;
}

TEST(CrsSpecFromVectorCrsFields, AnIncompleteAuthorityFailsInsteadOfFallingBack) {
    // One object is carried through the states. The WKT stays set for the first three checks, so
    // the two errors show that a broken authority is not passed over in its favour, unlike in the
    // JSON reader above.
    VectorCrsFields info;
    info.crs_wkt = kWgs84Wkt;
    info.crs_authority = std::map<std::string, std::string>{{"name", "EPSG"}};
    EXPECT_EQ(outcome(crs_spec_from_vector_crs_fields(info)), "InvalidCrs: invalid_crs: vector CRS authority is missing code");
    // An empty map is still an authority that is present. Its name is missed before its code.
    info.crs_authority = std::map<std::string, std::string>{};
    EXPECT_EQ(outcome(crs_spec_from_vector_crs_fields(info)), "InvalidCrs: invalid_crs: vector CRS authority is missing name");
    info.crs_authority = std::map<std::string, std::string>{{"name", "EPSG"}, {"code", "3857"}};
    EXPECT_EQ(outcome(crs_spec_from_vector_crs_fields(info)), "EPSG:3857");
    // Now the authority is truly absent, and the WKT is used.
    info.crs_authority.reset();
    EXPECT_EQ(outcome(crs_spec_from_vector_crs_fields(info)), kWgs84Wkt);
    info.crs_wkt.reset();
    EXPECT_EQ(outcome(crs_spec_from_vector_crs_fields(info)), "none");
}

TEST(CompatibleMetadataCrs, KeepsTheFirstOfEquivalentsAndRefusesDifferentOnes) {
    // An absent side never conflicts: two give none, and one gives the other side's CRS.
    EXPECT_EQ(outcome(compatible_metadata_crs(std::nullopt, std::nullopt, "source")), "none");
    EXPECT_EQ(outcome(compatible_metadata_crs(std::nullopt, epsg("3857"), "source")), "EPSG:3857");
    EXPECT_EQ(outcome(compatible_metadata_crs(epsg("3857"), std::nullopt, "source")), "EPSG:3857");
    auto wkt = geo::crs::CrsSpec::from_parts(std::nullopt, std::nullopt, kWgs84Wkt);
    ASSERT_TRUE(wkt.ok());
    // The WKT and EPSG:4326 describe equivalent systems, so the pair is accepted in either order.
    // What comes back is the first argument in its own form, not a normalised one.
    EXPECT_EQ(outcome(compatible_metadata_crs(wkt.value(), epsg("4326"), "source")), kWgs84Wkt);
    EXPECT_EQ(outcome(compatible_metadata_crs(epsg("4326"), wkt.value(), "source")), "EPSG:4326");
    // The last argument is the word put before "CRS" in the message, and the labels follow the
    // order of the arguments.
    EXPECT_EQ(outcome(compatible_metadata_crs(epsg("4326"), epsg("3857"), "source")),
              "CrsMismatch: crs_mismatch: source CRS EPSG:4326 conflicts with EPSG:3857");
    EXPECT_EQ(outcome(compatible_metadata_crs(epsg("3857"), epsg("4326"), "clip")),
              "CrsMismatch: crs_mismatch: clip CRS EPSG:3857 conflicts with EPSG:4326");
    // A CRS without any part cannot be labelled: that error wins.
    EXPECT_EQ(outcome(compatible_metadata_crs(geo::crs::CrsSpec{}, epsg("3857"), "source")),
              "MissingCrs: missing_crs: CRS definition is empty");
}

TEST(MergeFeatureLevelCrs, MergesEveryFeaturesInfoUnderTheSourceLabel) {
    // None of these four carries a CRS: no info, no object at all, an info that is text, and an
    // empty info. They are skipped without an error, so the given CRS, or none, comes back
    // unchanged.
    const std::vector<json> plain = json::parse(R"([{"type": "Feature"}, 5, {"info": "x"}, {"info": {}}])");
    EXPECT_EQ(outcome(merge_feature_level_crs(plain, epsg("3857"))), "EPSG:3857");
    EXPECT_EQ(outcome(merge_feature_level_crs(plain, std::nullopt)), "none");
    // The code is text in one feature and a number in the other, and both read as 4326. The
    // feature between them has no info and does not break the agreement.
    const std::vector<json> agreeing = json::parse(
        R"([{"info": {"crs_authority": {"name": "EPSG", "code": "4326"}}}, {}, {"info": {"crs_authority": {"name": "EPSG", "code": 4326}}}])");
    EXPECT_EQ(outcome(merge_feature_level_crs(agreeing, std::nullopt)), "EPSG:4326");
    // The CRS passed in is the first candidate, so it is named first.
    EXPECT_EQ(outcome(merge_feature_level_crs(agreeing, epsg("3857"))),
              "CrsMismatch: crs_mismatch: source CRS EPSG:3857 conflicts with EPSG:4326");
    const std::vector<json> broken = json::parse(R"([{"info": {"crs_authority": {"name": "EPSG", "code": "x"}}}])");
    // A malformed authority in a feature is an error, not a feature without CRS.
    EXPECT_EQ(outcome(merge_feature_level_crs(broken, std::nullopt)), "InvalidCrs: CRS authority code must be numeric");
}

TEST(ParseVectorCrsSpec, RefusalsBecomeInvalidCrsWithTheirMessage) {
    const auto parsed = parse_vector_crs_spec("EPSG:4326");
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(geo::crs::label_or_unknown(parsed.value()), "EPSG:4326");
    const auto empty = parse_vector_crs_spec("");
    ASSERT_FALSE(empty.ok());
    // The kind and the message are checked apart, because message() holds the text without the
    // kind's name that display() puts in front.
    EXPECT_EQ(empty.error().kind(), gis::GisError::Kind::InvalidCrs);
    EXPECT_EQ(empty.error().message(), "invalid_crs: CRS string cannot be empty");
    // One refusal from each way a CRS string is read: authority, WKT, neither.
    const struct {
        const char* text;
        const char* message;
    } refusals[] = {
        {"\u3000", "invalid_crs: CRS string cannot be empty"},
        {"FOO:12", "invalid_crs: CRS authority must be EPSG, IAU, or QUARVEX with a numeric code"},
        {"GEOGCRS[\"WGS 84\"", "invalid_crs: CRS WKT has unbalanced brackets"},
        {"WGS84", "invalid_crs: CRS must be an authority string such as EPSG:4326, a WKT string, or a CRS dict"},
    };
    for (const auto& r : refusals) {
        const auto refused = parse_vector_crs_spec(r.text);
        ASSERT_FALSE(refused.ok()) << r.text;
        EXPECT_EQ(refused.error().kind(), gis::GisError::Kind::InvalidCrs) << r.text;
        EXPECT_EQ(refused.error().message(), r.message) << r.text;
    }
}

TEST(CrsJson, TheMetadataRecord) {
    auto wkt = geo::crs::CrsSpec::from_parts(std::nullopt, std::nullopt, kWgs84Wkt);
    ASSERT_TRUE(wkt.ok());
    // The part that is missing is written as null and not left out, so readers can rely on both
    // keys.
    EXPECT_EQ(crs_json(wkt.value()), json({{"authority", nullptr}, {"source_kind", "vector"}, {"wkt", kWgs84Wkt}}));
    // Comparing the dumped text also fixes the key order, which nlohmann's default object sorts by
    // name, and shows that the code stays a string.
    EXPECT_EQ(crs_json(epsg("3857")).dump(),
              R"({"authority":{"code":"3857","name":"EPSG"},"source_kind":"vector","wkt":null})");
}

}  // namespace
}  // namespace qv::geo::vector_crs
