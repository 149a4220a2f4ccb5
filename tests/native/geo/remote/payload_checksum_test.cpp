/*
 * Pins down the two uses of SHA-256 here: naming cache entries by their URL, and comparing a
 * payload's digest with one the caller expects. The second runs a table through one loop, where an
 * empty outcome means acceptance and other outcomes give the exact error message. Form is judged
 * apart from equality, so a badly written checksum and a wrong one end in different error kinds.
 */
#include "geo/remote/payload_checksum.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace qv::geo::remote {
namespace {

// SHA-256 of "abc", from the standard's own examples.
constexpr std::string_view kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(CacheKey, IsTheDigestOfTheUrlExactlyAsGiven) {
    EXPECT_EQ(cache_key("abc"), kAbc);
    // These differ only in query, host case, trailing slash or default port. Each must keep a key
    // of its own, so the URL may not be normalised before hashing.
    const std::vector<std::string> urls{"https://h/a.json", "https://h/a.json?x=1", "https://H/a.json",
                                        "https://h/a.json/", "https://h:443/a.json"};
    std::set<std::string> keys;
    for (const std::string& url : urls) {
        const std::string key = cache_key(url);
        EXPECT_EQ(key.size(), 64u);
        EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
        keys.insert(key);
    }
    EXPECT_EQ(keys.size(), urls.size());
}

TEST(Checksum, FormsAndComparison) {
    std::string upper(kAbc);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string abc(kAbc);
    // Well formed at 63 + 1 = 64 digits, so it gets past the form check and fails on comparison.
    const std::string other = std::string(63, '0') + "1";
    struct Case {
        std::optional<std::string> expected;
        const char* outcome;  // "", or the message
    };
    const char* malformed = "invalid_argument: checksum must be sha256:<hex> or a 64-hex SHA-256";
    const char* mismatch = "checksum_mismatch: fetched bytes do not match expected SHA-256";
    // Capitals are accepted in the digits but not in the prefix. The entry with a leading space
    // still has 64 characters, so a length check alone would let it through.
    const std::vector<Case> cases{
        {std::nullopt, ""},
        {abc, ""},
        {upper, ""},
        {"sha256:" + abc, ""},
        {"sha256:" + upper, ""},
        {"SHA256:" + abc, malformed},
        {"sha256:" + abc.substr(1), malformed},
        {abc + "0", malformed},
        {"sha256:", malformed},
        {"", malformed},
        {"sha256:sha256:" + abc, malformed},
        {" " + abc.substr(1), malformed},
        {other, mismatch},
        {"sha256:" + other, mismatch},
    };
    for (const Case& c : cases) {
        const std::optional<std::string_view> expected =
            c.expected ? std::optional<std::string_view>(*c.expected) : std::nullopt;
        const auto checked = validate_checksum(kAbc, expected);
        const std::string shown = c.expected.value_or("<none>");
        if (std::string_view(c.outcome).empty()) {
            EXPECT_TRUE(checked.ok()) << shown;
            continue;
        }
        ASSERT_FALSE(checked.ok()) << shown;
        EXPECT_EQ(checked.error().message(), c.outcome) << shown;
        // This compares addresses, not text. It works because the table stores these same two
        // pointers; a literal repeated in a row might not match.
        EXPECT_EQ(checked.error().kind(),
                  c.outcome == malformed ? gis::GisError::Kind::InvalidArgument : gis::GisError::Kind::InvalidRaster)
            << shown;
    }
}

}  // namespace
}  // namespace qv::geo::remote
