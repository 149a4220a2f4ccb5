// The Scene's atmosphere provenance: resolving against the shipped bank, the
// refusals that leave the state as it was, what Python reads back, and the
// render guard.
#include <gtest/gtest.h>

#include <string>

#include "render/atmosphere/bank.hpp"
#include "render/atmosphere/config.hpp"
#include "foundation/crypto/sha256.hpp"
#include "scene/settings/atmosphere_provenance.hpp"

namespace qv::scene::settings {
namespace {

// Exercises a state object that records which shipped atmosphere tables a Scene refers to, though
// the Scene cannot render with them. A successful set checks the three numbers, resolves tables
// from the bank and stores their configuration and digest; a failed one stores nothing. The
// entries method reports that state as an ordered list, three keys long until set succeeds and
// again after clear. The guard reads the same state and refuses a render while it is configured.
// The texts are compared in full or by their start or end, so rewording a message means changing
// it here too.
const std::string kGuardMessage =
    "VODUZA is configured on Scene, but Scene has no spectral-atmosphere render consumer. Use TerrainRenderer with "
    "SkySettings(enabled=True, model='voduza'), or call Scene.clear_atmosphere() before rendering. The render was "
    "blocked instead of silently using the legacy RGB sky/fog path.";

// Starts the refusals that come from the bank lookup; values rejected by the range check carry a
// different opening.
const std::string kResolvePrefix = "Scene.set_atmosphere could not resolve the shipped VODUZA LUT bank: ";

// Keeps the order of the entries, because the tests below read values by position.
std::vector<std::string_view> keys_of(const SettingEntries& entries) {
    std::vector<std::string_view> keys;
    for (const auto& e : entries) keys.push_back(e.key);
    return keys;
}

TEST(AtmosphereProvenance, UnconfiguredStateReportsThreeKeysAndLetsRendersThrough) {
    const AtmosphereProvenanceState state;
    const SettingEntries expected{
        {"configured", false},
        {"active", false},
        {"active_render_path", std::string("TerrainRenderer with SkySettings(enabled=True, model='voduza')")},
    };
    EXPECT_EQ(state.entries(), expected);
    EXPECT_TRUE(ensure_legacy_scene_atmosphere_unconfigured(state).ok());
}

// The key list is checked first, since each index used after it relies on that order. Reading with
// std::get also checks the type, as it throws when the entry holds another alternative.
TEST(AtmosphereProvenance, DefaultsResolveAgainstTheShippedBank) {
    AtmosphereProvenanceState state;
    ASSERT_TRUE(state.set(2.0, 300.0, 0.8).ok());
    const SettingEntries entries = state.entries();
    EXPECT_EQ(keys_of(entries), (std::vector<std::string_view>{"configured", "active", "active_render_path",
                                                               "turbidity", "ozone_du", "mie_g", "precomputed",
                                                               "precomputed_turbidity_bracket", "lut_byte_size",
                                                               "deterministic_sha256"}));
    EXPECT_EQ(std::get<bool>(entries[0].value), true);
    // Configured but still not active: storing the provenance never turns on a render path in
    // Scene.
    EXPECT_EQ(std::get<bool>(entries[1].value), false);
    EXPECT_EQ(std::get<double>(entries[3].value), 2.0);
    EXPECT_EQ(std::get<double>(entries[4].value), 300.0);
    // 0.8 is stored as a 32-bit float, and widening it back to double shows the rounding.
    EXPECT_EQ(std::get<double>(entries[5].value), 0.800000011920929);
    EXPECT_EQ(std::get<bool>(entries[6].value), true);
    // The bank's tables at the standard sizes, 8 bytes a texel.
    EXPECT_EQ(std::get<std::int64_t>(entries[8].value),
              static_cast<std::int64_t>(render::atmosphere::kStandardDimensions.payload_bytes().value()));
    const std::string digest = std::get<std::string>(entries[9].value);
    // A 32-byte SHA-256 written as two lowercase hex digits a byte.
    ASSERT_EQ(digest.size(), 64u);
    EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos);
    // It is the hash of the very tables the bank resolves for this request.
    const auto luts =
        render::atmosphere::load_precomputed_atmosphere_luts(render::atmosphere::standard_config(2.0f, 300.0f, 0.8f, 0.3f, 4));
    ASSERT_TRUE(luts.ok());
    EXPECT_EQ(digest, foundation::crypto::to_hex(luts->deterministic_sha256()));

    // The same request gives the same tables, so the same digest.
    AtmosphereProvenanceState other;
    ASSERT_TRUE(other.set(2.0, 300.0, 0.8).ok());
    EXPECT_EQ(other.provenance()->deterministic_sha256, digest);
    // Another turbidity interpolates other tables.
    ASSERT_TRUE(other.set(3.0, 300.0, 0.8).ok());
    EXPECT_NE(other.provenance()->deterministic_sha256, digest);
    // Turbidity 3 lies between the bank's tables for 2 and 4, and the entry names the two that
    // were blended.
    EXPECT_EQ(std::get<std::vector<double>>(other.entries()[7].value), (std::vector<double>{2.0, 4.0}));
    // The caller passes neither of these; set fills in the same 0.3 and 4 that the direct bank
    // request above spells out.
    EXPECT_EQ(other.provenance()->configuration.ground_albedo, 0.3f);
    EXPECT_EQ(other.provenance()->configuration.scattering_orders, 4u);
}

struct RefusalCase {
    std::string name;
    double turbidity, ozone_du, mie_g;
    ErrorKind kind;
    std::string message_start;
};

TEST(AtmosphereProvenance, RefusalsLeaveThePreviousStateAsItWas) {
    // The first two cases are valid numbers for which the bank has no tables, such as ozone 250
    // within [0, 600], and give Unsupported. The others fail the range check and give
    // InvalidArgument.
    const RefusalCase cases[] = {
        {"ozone the bank lacks", 2.0, 250.0, 0.8, ErrorKind::Unsupported,
         kResolvePrefix + "precomputed atmosphere bank does not support ozone_du=250"},
        {"mie_g the bank lacks", 2.0, 300.0, 0.7, ErrorKind::Unsupported, kResolvePrefix},
        {"turbidity out of range", 11.0, 300.0, 0.8, ErrorKind::InvalidArgument,
         "invalid atmosphere configuration: turbidity must be in [1, 10]"},
        {"ozone out of range", 2.0, 700.0, 0.8, ErrorKind::InvalidArgument,
         "invalid atmosphere configuration: ozone must be in [0, 600] DU"},
        {"NaN", 2.0, 300.0, std::nan(""), ErrorKind::InvalidArgument, "invalid atmosphere configuration: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each refusal runs on an empty state and on a configured one, so neither a half-filled
        // state nor a lost earlier one goes unnoticed.
        for (const bool configured_before : {false, true}) {
            AtmosphereProvenanceState state;
            if (configured_before) {
                // Turbidity 4 is used by none of the cases, so any value leaking from the refused
                // call would change the entries.
                ASSERT_TRUE(state.set(4.0, 300.0, 0.8).ok());
            }
            const SettingEntries before = state.entries();
            const auto result = state.set(c.turbidity, c.ozone_du, c.mie_g);
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().kind(), c.kind);
            // rfind with position 0 matches only at the start, which makes this a prefix test.
            EXPECT_EQ(result.error().display().rfind(c.message_start, 0), 0u) << result.error().display();
            EXPECT_EQ(state.entries(), before);
        }
    }
}

TEST(AtmosphereProvenance, ResolutionFailureSaysNoOtherTableWasUsed) {
    AtmosphereProvenanceState state;
    const auto result = state.set(2.0, 250.0, 0.8);
    ASSERT_FALSE(result.ok());
    const std::string text = result.error().display();
    const std::string tail =
        ". Custom ozone/mie inputs are accepted by the explicit atmosphere_bake_luts offline API, but Scene state can "
        "reference only shipped transport tables; no nearby or legacy LUT was substituted.";
    // Without this check a shorter text would wrap the unsigned subtraction below, and substr
    // would throw instead of the test failing cleanly.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST(AtmosphereProvenance, GuardBlocksRendersWhileConfiguredAndClearLiftsIt) {
    AtmosphereProvenanceState state;
    ASSERT_TRUE(state.set(2.0, 300.0, 0.8).ok());
    const auto blocked = ensure_legacy_scene_atmosphere_unconfigured(state);
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error().kind(), ErrorKind::Unsupported);
    EXPECT_EQ(blocked.error().display(), kGuardMessage);

    state.clear();
    EXPECT_TRUE(ensure_legacy_scene_atmosphere_unconfigured(state).ok());
    // Back to the three keys of an unconfigured state; the numbers and the digest are gone.
    EXPECT_EQ(state.entries().size(), 3u);
    state.clear();  // clearing an unconfigured state is fine
    EXPECT_FALSE(state.configured());
}

}  // namespace
}  // namespace qv::scene::settings
