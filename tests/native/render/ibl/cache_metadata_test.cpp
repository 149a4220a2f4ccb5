// The JSON metadata record of the cache file: the exact text written, and
// what the reader accepts and refuses.
#include "render/ibl/cache_metadata.hpp"

#include <gtest/gtest.h>

namespace qv::render::ibl {
namespace {

IblCacheMetadata sample() {
    IblCacheMetadata m;
    m.hdr_path = "/maps/sky \"east\".hdr";
    m.hdr_width = 4096;
    m.hdr_height = 2048;
    m.quality = "Low";
    m.base_resolution = 128;
    m.irradiance_size = 64;
    m.specular_size = 128;
    m.specular_mips = 5;
    m.brdf_size = 512;
    m.created_unix_secs = 1700000000;
    m.sha256 = std::string(64, 'f');
    return m;
}

TEST(CacheMetadata, IsWrittenCompactInDeclarationOrder) {
    EXPECT_EQ(serialize_metadata(sample()),
              "{\"version\":1,\"hdr_path\":\"/maps/sky \\\"east\\\".hdr\",\"hdr_width\":4096,\"hdr_height\":2048,"
              "\"quality\":\"Low\",\"base_resolution\":128,\"irradiance_size\":64,\"specular_size\":128,"
              "\"specular_mips\":5,\"brdf_size\":512,\"created_unix_secs\":1700000000,\"sha256\":\"" +
                  std::string(64, 'f') + "\"}");
}

TEST(CacheMetadata, ReadsAnyMemberOrderUnknownMembersAndTheArrayForm) {
    const std::string reordered =
        " { \"sha256\" : \"" + std::string(64, 'f') +
        "\", \"extra\": [1, {\"version\": 9}], \"created_unix_secs\": 1700000000, \"brdf_size\": 512,"
        " \"specular_mips\": 5, \"specular_size\": 128, \"irradiance_size\": 64, \"base_resolution\": 128,"
        " \"quality\": \"Low\", \"hdr_height\": 2048, \"hdr_width\": 4096, \"hdr_path\": \"/maps/sky \\\"east\\\".hdr\","
        " \"version\": 1 }\n";
    const std::string array = "[1, \"/maps/sky \\\"east\\\".hdr\", 4096, 2048, \"Low\", 128, 64, 128, 5, 512, "
                              "1700000000, \"" + std::string(64, 'f') + "\"]";
    for (const std::string& text : {serialize_metadata(sample()), reordered, array}) {
        auto parsed = parse_metadata(text);
        ASSERT_TRUE(parsed.ok()) << parsed.error().full_text();
        EXPECT_EQ(serialize_metadata(*parsed), serialize_metadata(sample()));
    }
}

TEST(CacheMetadata, RefusesIncompleteOrMistypedRecords) {
    const std::string good = serialize_metadata(sample());
    const auto without = [&](const std::string& member) {
        std::string text = good;
        const auto at = text.find(",\"" + member + "\"");
        const auto end = text.find(',', at + 1);
        return text.erase(at, end - at);
    };
    struct Case {
        std::string text;
        std::string message_start;
    };
    const std::string sha = std::string(64, 'f');
    for (const Case& c : {
             Case{without("hdr_width"), "missing field `hdr_width`"},
             Case{"{\"version\":1,\"version\":1}", "duplicate field `version`"},
             Case{std::string(good).replace(good.find("\"hdr_width\":4096"), 16, "\"hdr_width\":\"4096\""),
                  "invalid type: string \"4096\", expected u32"},
             Case{std::string(good).replace(good.find("\"hdr_width\":4096"), 16, "\"hdr_width\":4294967296"),
                  "invalid value: integer `4294967296`, expected u32"},
             Case{"\"Low\"", "invalid type: string \"Low\", expected struct IblCacheMetadata"},
             Case{"[1, 2]", "invalid length 2, expected struct IblCacheMetadata with 12 elements"},
             Case{good + " x", "[json.exception.parse_error"},
             Case{good + std::string(1, '\0') + "{}", "[json.exception.parse_error.101] parse error at line 1"},
             Case{std::string(600, '[') + std::string(600, ']'), "JSON nesting deeper than 512 levels at byte 512"},
         }) {
        auto parsed = parse_metadata(c.text);
        ASSERT_FALSE(parsed.ok()) << c.text;
        EXPECT_TRUE(parsed.error().full_text().starts_with(c.message_start)) << parsed.error().full_text();
    }
}

}  // namespace
}  // namespace qv::render::ibl
