// Reading the cache's stored JSON records: texts written by anyone who can
// write to the cache folder.
#include "repro/render_cache/json_read.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <string>

namespace qv::repro::render_cache {
namespace {

TEST(RecordText, NestingPastTheLimitIsDamagedData) {
    const std::string at_limit = std::string(512, '[') + std::string(512, ']');
    ASSERT_TRUE(json::parse(at_limit).ok());
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {std::string(513, '[') + std::string(513, ']'), "JSON nesting deeper than 512 levels at byte 512"},
        {R"({"schema":"x","derivation":)" + std::string(20000, '{') , "JSON nesting deeper than 512 levels at byte 538"},
    };
    for (const Case& c : cases) {
        const auto parsed = json::parse(c.text);
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error().kind(), ErrorKind::InvalidData);
        EXPECT_EQ(parsed.error().message(), c.message);
    }
}

}  // namespace
}  // namespace qv::repro::render_cache
