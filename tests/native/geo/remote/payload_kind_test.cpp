/*
 * Covers how a remote payload's kind is settled from its URL, its media type or the name of its
 * cache file. The first test asks which extension results, the second whether a download is
 * accepted at all, and the third goes back from a file name to a content type. The URL leads when
 * an extension is chosen, while a media type that was sent can veto a good URL. An absent type and
 * an empty one are different inputs throughout.
 */
#include "geo/remote/payload_kind.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/util/file_name_parts.hpp"

namespace qv::geo::remote {
namespace {

using Text = std::optional<std::string>;

TEST(PayloadKind, TheUrlsEndingWinsOverTheMediaType) {
    struct Case {
        std::string url;
        Text content_type;
        Text extension;
    };
    // Query and fragment are cut before the ending is read, so "a.tif?x=.png" is a tif. Case is
    // ignored and "tiff" is shortened to "tif". The media type is trimmed and loses its
    // parameters: " Application/Geo+JSON ; charset=utf-8" gives "geojson". Only the last ending
    // counts, so "a.geojson.gz" yields nothing.
    const std::vector<Case> cases{
        {"https://h/a.GeoJSON?x=1", "image/png", "geojson"},
        {"https://h/a.json#frag", std::nullopt, "json"},
        {"https://h/a.TIFF", std::nullopt, "tif"},
        {"https://h/a.tif?x=.png", std::nullopt, "tif"},
        {"https://h/a.png", std::nullopt, "png"},
        {"https://h/items", " Application/Geo+JSON ; charset=utf-8", "geojson"},
        {"https://h/items", "application/geojson", "geojson"},
        {"https://h/items", "image/geotiff", "tif"},
        {"https://h/items", "application/geotiff", "tif"},
        {"https://h/items", "application/json", "json"},
        {"https://h/items", "text/plain", std::nullopt},
        {"https://h/items", std::nullopt, std::nullopt},
        {"https://h/a.geojson.gz", "application/gzip", std::nullopt},
    };
    for (const Case& c : cases) {
        // The view borrows the string held by the case, which outlives the call. An absent type
        // stays absent and does not turn into an empty string.
        const std::optional<std::string_view> type = c.content_type ? std::optional<std::string_view>(*c.content_type)
                                                                    : std::nullopt;
        EXPECT_EQ(extension_for(c.url, type), c.extension) << c.url << " " << c.content_type.value_or("-");
    }
}

TEST(PayloadKind, OnlyTheSupportedKindsPass) {
    struct Case {
        std::string url;
        Text content_type;
        bool accepted;
    };
    // A specific media type decides by itself, so "text/html" refuses even a .geojson URL.
    // "application/octet-stream" says nothing about the kind and leaves the choice to the
    // extension, as a missing type does. An empty type counts as sent and is refused.
    const std::vector<Case> cases{
        {"https://h/a.tif", "application/octet-stream", true},
        {"https://h/items", "application/octet-stream", false},
        {"https://h/a.geojson", "text/html", false},
        {"https://h/a.geojson", "", false},
        {"https://h/a.geojson", std::nullopt, true},
        {"https://h/items", std::nullopt, false},
        {"https://h/items", "IMAGE/PNG", true},
        {"https://h/items", "application/geo+json;profile=x", true},
    };
    for (const Case& c : cases) {
        const std::optional<std::string_view> type = c.content_type ? std::optional<std::string_view>(*c.content_type)
                                                                    : std::nullopt;
        const auto checked = validate_driver(c.url, type);
        EXPECT_EQ(checked.ok(), c.accepted) << c.url << " " << c.content_type.value_or("-");
        if (!checked.ok()) {
            EXPECT_EQ(checked.error().kind(), gis::GisError::Kind::UnsupportedDriver);
            EXPECT_EQ(checked.error().message(),
                      "unsupported_driver: remote geodata content type or extension is not supported");
        }
    }
}

TEST(PayloadKind, ACacheFileStandsForTheContentTypeOfItsLastExtension) {
    // In "k.json.bin" the last extension is "bin", which has no type. The dot that opens ".json"
    // starts a name, not an extension.
    const std::vector<std::pair<std::string, Text>> cases{
        {"k.tif", "image/tiff"},       {"k.TIFF", "image/tiff"},        {"k.png", "image/png"},
        {"k.json", "application/json"}, {"k.GeoJSON", "application/geo+json"}, {"k.json.bin", std::nullopt},
        {"k.bin", std::nullopt},       {".json", std::nullopt},         {"k", std::nullopt},
    };
    for (const auto& [name, type] : cases) EXPECT_EQ(content_type_for_file_name(name), type) << name;
    EXPECT_EQ(foundation::util::file_name_stem("abc.TIF"), "abc");
    // One extension is removed per call, so the inner ".json" stays in the stem.
    EXPECT_EQ(foundation::util::file_name_stem("abc.json.tif"), "abc.json");
    EXPECT_EQ(foundation::util::file_name_stem(".hidden"), ".hidden");
    EXPECT_EQ(foundation::util::file_name_stem("plain"), "plain");
}

}  // namespace
}  // namespace qv::geo::remote
