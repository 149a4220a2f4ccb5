// The BRDF tile's contract observation: the read-back length check, the f0 it
// derives from metallic and base colour, that nothing fails without an open
// observation list, and that every range it checks is the range its shader's
// proof contract declares.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/core/runtime_contracts.hpp"
#include "render/offscreen/brdf_tile_contract.hpp"
#include "shader_check/contract/embedded.hpp"
#include "shader_check/contract/parser.hpp"

namespace qv::render::offscreen::resources {
namespace {

// Feeds hand-made settings and pixel bytes to record_runtime_contract_observation and inspects
// both the Result it returns and the observations it files. No device is needed, since the
// read-back is a plain byte vector. Most tests go through observed(), which opens the capture
// list, records and takes the list again, and then look up single checks by kind and name with
// find_check(). The capture list outlives a single call, so the test that needs it closed asserts
// that first and calls the function directly.
BrdfTileSettings tile(std::uint32_t width, std::uint32_t height) {
    BrdfTileSettings s;
    s.width = width;
    s.height = height;
    return s;
}

// Returns the first check matching both kind and name, or null when there is none, so callers
// assert on the pointer before they read through it. It points into the observation's own vector
// and is valid only as long as that observation lives.
const RuntimeBindingCheck* find_check(const RuntimeContractObservation& o, const std::string& kind,
                                      const std::string& name) {
    for (const auto& c : o.checked_bindings)
        if (c.kind == kind && c.name == name) return &c;
    return nullptr;
}

// Runs the observation inside an open list and hands back what was filed.
std::pair<Result<void>, std::vector<RuntimeContractObservation>> observed(const BrdfTileSettings& s,
                                                                          const std::vector<std::uint8_t>& bytes) {
    open_observation_capture();
    Result<void> result = record_runtime_contract_observation(s, bytes);
    // Taken whether or not the recording succeeded, so a failing case does not leave its list open
    // for the next test. An absent list comes back as an empty vector.
    auto filed = take_observation_capture();
    return {std::move(result), filed ? std::move(*filed) : std::vector<RuntimeContractObservation>{}};
}

TEST(BrdfTileContract, AShortReadBackFailsTheRenderWhileAListIsOpen) {
    // A 4x3 RGBA tile needs 4 * 3 * 4 = 48 bytes; 47 is one short, the nearest failing length.
    const std::vector<std::uint8_t> bytes(4 * 3 * 4 - 1, 128);
    auto [result, filed] = observed(tile(4, 3), bytes);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), ErrorKind::Render);
    EXPECT_NE(result.error().message().find("render_target.bytes length 47 is below minimum 48"), std::string::npos)
        << result.error().message();
}

TEST(BrdfTileContract, AFullReadBackPassesAndObservesItsByteRange) {
    std::vector<std::uint8_t> bytes(2 * 2 * 4, 51);
    // One sample differs so that minimum and maximum are told apart: 51 / 255 = 0.2 and 255 / 255
    // = 1.0.
    bytes[5] = 255;
    auto [result, filed] = observed(tile(2, 2), bytes);
    ASSERT_TRUE(result.ok()) << result.error().message();
    ASSERT_EQ(filed.size(), 1u);
    EXPECT_EQ(filed[0].status, "passed");
    const auto* samples = find_check(filed[0], "texture_readback", "render_target.samples");
    ASSERT_NE(samples, nullptr);
    EXPECT_FLOAT_EQ(*samples->observed_min, 0.2f);
    EXPECT_FLOAT_EQ(*samples->observed_max, 1.0f);
    const auto* length = find_check(filed[0], "texture_readback", "render_target.bytes");
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length->length, std::optional<std::uint64_t>{16});
}

TEST(BrdfTileContract, F0IsTheBaseColourForMetalsAndFourPercentForDielectrics) {
    struct Case { float metallic; float f0; };
    // With a white base colour the three channels of f0 agree, so the observed minimum and maximum
    // are the same number: 1.0 at metallic 1 and 0.04 at metallic 0.
    for (const Case c : {Case{1.0f, 1.0f}, Case{0.0f, 0.04f}}) {
        BrdfTileSettings s = tile(1, 1);
        s.base_color = {1.0f, 1.0f, 1.0f};
        s.metallic = c.metallic;
        auto [result, filed] = observed(s, std::vector<std::uint8_t>(4, 0));
        ASSERT_TRUE(result.ok());
        ASSERT_EQ(filed.size(), 1u);
        const auto* f0 = find_check(filed[0], "uniform", "params.f0");
        ASSERT_NE(f0, nullptr);
        EXPECT_FLOAT_EQ(*f0->observed_min, c.f0) << "metallic " << c.metallic;
        EXPECT_FLOAT_EQ(*f0->observed_max, c.f0) << "metallic " << c.metallic;
    }
}

TEST(BrdfTileContract, OutOfRangeSettingsFailNamingTheirCheck) {
    BrdfTileSettings s = tile(1, 1);
    s.roughness = 1.5f;
    // Four bytes are the right length for one pixel, which leaves the roughness as the reason for
    // the failure. A scalar is observed as a range with equal ends, hence [1.5, 1.5] in the
    // message.
    auto [result, filed] = observed(s, std::vector<std::uint8_t>(4, 0));
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().message().find("params.roughness observed range [1.5, 1.5] outside [0, 1]"),
              std::string::npos)
        << result.error().message();
}

TEST(BrdfTileContract, WithoutAnOpenListNothingFails) {
    ASSERT_FALSE(observation_capture_open());
    BrdfTileSettings s = tile(8, 8);
    s.roughness = 2.0f;
    // Both inputs are bad on purpose: roughness 2 is out of range and an empty read-back is far
    // below the 256 bytes of an 8x8 tile.
    EXPECT_TRUE(record_runtime_contract_observation(s, {}).ok());
}

TEST(BrdfTileContract, EveryCheckedRangeIsTheRangeOfTheContract) {
    auto [result, filed] = observed(tile(2, 2), std::vector<std::uint8_t>(2 * 2 * 4, 51));
    ASSERT_TRUE(result.ok()) << result.error().message();
    ASSERT_EQ(filed.size(), 1u);
    const auto text = shader_check::contract::embedded_contract_text(filed[0].contract);
    ASSERT_TRUE(text.has_value()) << filed[0].contract;
    const auto contract = shader_check::contract::parse_contract(*text, 0);
    ASSERT_TRUE(contract.ok()) << contract.error().message;
    // The ranges below come from entry 0, so it has to be the entry point the observation was
    // filed for.
    ASSERT_EQ(contract->entries.at(0).name, filed[0].entry_point);
    std::size_t compared = 0;
    for (const RuntimeBindingCheck& check : filed[0].checked_bindings) {
        // A check without an allowed range, such as a plain length, has nothing to compare.
        if (!check.allowed_min) continue;
        for (const auto& input : contract->entries[0].inputs) {
            const auto* range = input.range();
            if (!range || input.name() != check.name) continue;
            compared += 1;
            EXPECT_EQ(*check.allowed_min, range->min) << check.name;
            EXPECT_EQ(*check.allowed_max, range->max) << check.name;
        }
    }
    // Keeps the loop from passing on nothing: if names stopped matching between the host and the
    // contract, every pair would be skipped without a failed comparison.
    EXPECT_GE(compared, 36u);  // the vertex inputs, the material, light and debug uniforms
}

}  // namespace
}  // namespace qv::render::offscreen::resources
