/*
 * Checks how a path's last component is split at its last dot into stem and extension, on paths
 * that need not exist.
 */
#include "foundation/util/file_name_parts.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace qv::foundation::util {
namespace {

TEST(FileNameParts, TheExtensionAndStemOfTheLastComponent) {
    const struct {
        std::string_view path;
        // No extension and an empty one differ: "plain" gives nullopt, "trailing." gives "". A
        // leading dot starts no extension.
        std::optional<std::string_view> extension;
        std::string_view stem;
    } cases[] = {
        {"abc.TIF", "TIF", "abc"},
        {"abc.json.tif", "tif", "abc.json"},
        {"dir.d/roads.geojson", "geojson", "roads"},
        {"/a/b/plain", std::nullopt, "plain"},
        {".hidden", std::nullopt, ".hidden"},
        {"dir/.geojson", std::nullopt, ".geojson"},
        {"..", std::nullopt, ".."},
        {"a/..", std::nullopt, ".."},
        {".", std::nullopt, "."},
        {"trailing.", "", "trailing"},
        {"dir/", std::nullopt, ""},
        {"", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        // The quotes keep an empty path visible in a failure message.
        EXPECT_EQ(file_name_extension(c.path), c.extension) << '"' << c.path << '"';
        EXPECT_EQ(file_name_stem(c.path), c.stem) << '"' << c.path << '"';
    }
}

}  // namespace
}  // namespace qv::foundation::util
