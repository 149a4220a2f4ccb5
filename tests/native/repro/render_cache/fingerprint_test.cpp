/*
 * Pins the exact text of the two fingerprints' canonical bytes, since two fingerprints compare as
 * equal bytes only if field order, escaping and list order are fixed. The engine fingerprint is
 * also read back from JSON, and the capability fingerprint is given the same content in different
 * orders.
 */
#include "repro/render_cache/fingerprint.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <regex>

#include "repro/render_cache/records_json.hpp"

namespace qv::repro::render_cache {
namespace {

TEST(EngineFingerprint, CanonicalBytesAreCompactJsonInDeclarationOrder) {
    const EngineFingerprint f{"1.2.3", std::string(40, 'a'), "tr 1", std::string(64, 'b')};
    EXPECT_EQ(f.canonical_bytes(), R"({"module_version":"1.2.3","git_sha":")" + std::string(40, 'a') +
                                       R"(","shader_translator_version":"tr 1","wgsl_tree_sha256":")" +
                                       std::string(64, 'b') + R"("})");
}

TEST(EngineFingerprint, StringsEscapeOnlyWhatJsonRequires) {
    const EngineFingerprint f{"q\"b\\s\b\t\n\f\r\x01\x1f/\x7f\xc3\xa9", "", "", ""};
    EXPECT_EQ(f.canonical_bytes(),
              "{\"module_version\":\"q\\\"b\\\\s\\b\\t\\n\\f\\r\\u0001\\u001f/\x7f\xc3\xa9\",\"git_sha\":\"\","
              "\"shader_translator_version\":\"\",\"wgsl_tree_sha256\":\"\"}");
}

TEST(EngineFingerprint, CurrentHoldsTheBuildConstantsInTheirForms) {
    const auto f = EngineFingerprint::current();
    // The version is a literal here, so this test has to change together with the module version.
    EXPECT_EQ(f.module_version, "1.44.0");
    EXPECT_TRUE(std::regex_match(f.git_sha, std::regex("[0-9a-f]{40}"))) << f.git_sha;
    EXPECT_TRUE(std::regex_match(f.wgsl_tree_sha256, std::regex("[0-9a-f]{64}"))) << f.wgsl_tree_sha256;
    EXPECT_FALSE(f.shader_translator_version.empty());
    EXPECT_EQ(f, EngineFingerprint::current());
}

TEST(EngineFingerprint, ReadsBackIgnoringUnknownMembersAndNeedsAllFour) {
    const EngineFingerprint f{"v", "g", "t", "w"};
    auto value = json::parse(f.canonical_bytes());
    ASSERT_TRUE(value.ok());
    (*value)["build_host"] = "x";
    auto back = engine_fingerprint_from_json(*value);
    ASSERT_TRUE(back.ok()) << back.error().full_text();
    EXPECT_EQ(*back, f);

    // An extra member was ignored above, but a missing one fails the read, and the error names the
    // field instead of leaving it empty.
    value->erase("shader_translator_version");
    auto missing = engine_fingerprint_from_json(*value);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().full_text(), "missing field `shader_translator_version` in struct EngineFingerprint");
}

TEST(CapabilityFingerprint, EmptyRecordWritesEmptyContainers) {
    EXPECT_EQ(CapabilityFingerprint{}.canonical_bytes(),
              R"({"granted_features":[],"limits":{},"backend":"","dx12_compiler":"","shader_translator_capabilities":[]})");
}

TEST(CapabilityFingerprint, SortsAndDeduplicatesNamesAndOrdersLimits) {
    CapabilityFingerprint a;
    a.granted_features = {"timestamp-query", "float32-filterable", "timestamp-query"};
    // Z holds the largest 64-bit value and must be written digit for digit; a double would round
    // it. It also comes first in the output, since upper-case letters sort before lower-case ones
    // in byte order.
    a.limits = {{"max_texture_dimension_2d", 8192}, {"max_bind_groups", 4}, {"Z", 18446744073709551615ull}};
    a.backend = "vulkan";
    a.dx12_compiler = "fxc";
    a.shader_translator_capabilities = {"b", "a", "B"};

    // b has the same names as a in another order and with other repeats, so equal bytes show that
    // neither order nor repetition reaches the output.
    CapabilityFingerprint b = a;
    b.granted_features = {"float32-filterable", "timestamp-query"};
    b.shader_translator_capabilities = {"B", "a", "b", "a"};

    EXPECT_EQ(a.canonical_bytes(),
              R"({"granted_features":["float32-filterable","timestamp-query"],)"
              R"("limits":{"Z":18446744073709551615,"max_bind_groups":4,"max_texture_dimension_2d":8192},)"
              R"("backend":"vulkan","dx12_compiler":"fxc","shader_translator_capabilities":["B","a","b"]})");
    EXPECT_EQ(a.canonical_bytes(), b.canonical_bytes());
}

}  // namespace
}  // namespace qv::repro::render_cache
