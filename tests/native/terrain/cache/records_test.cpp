// The input records of a cached terrain render, the admission checks and
// the report.
#include "terrain/cache/input_records.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "foundation/crypto/sha256.hpp"
#include "support/temp_dir.hpp"
#include "terrain/cache/admission.hpp"
#include "terrain/cache/cache_report.hpp"
#include "terrain/cache/le_bytes.hpp"

namespace qv::terrain::cache {
namespace {

using Env = std::map<std::string, std::string, std::less<>>;

EnvironmentLookup lookup_in(const Env& env) {
    return [&env](std::string_view name) -> std::optional<std::string> {
        auto it = env.find(name);
        if (it == env.end()) return std::nullopt;
        return it->second;
    };
}

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

class TerrainInputRecordTest : public qv::testing::TempDirTest {
protected:
    TerrainInputRecordTest() : TempDirTest("terrain-records") {}

    NativeInputParts parts() const {
        NativeInputParts p;
        p.settings_record = settings_;
        p.material_identity = digest_of(material_);
        p.ibl_identity = digest_of(ibl_);
        p.time_seconds = 1.5f;
        return p;
    }
    Bytes record(const NativeInputParts& p, const Env& env = {}) const {
        auto out = native_input_record(p, lookup_in(env));
        EXPECT_TRUE(out.ok()) << out.error().full_text();
        return out.ok() ? *out : Bytes{};
    }

    Bytes settings_ = bytes_of("{\"a\":1}");
    Bytes material_ = bytes_of("quarvex.terrain.material-set/v1");
    Bytes ibl_ = bytes_of("quarvex.terrain.ibl/v1");
};

TEST_F(TerrainInputRecordTest, LayoutWithoutOptionalInputs) {
    const Bytes r = record(parts());
    Bytes want = bytes_of("quarvex.terrain.native-inputs/v2");
    want.push_back(0);
    append_le_u64(want, settings_.size());
    want.insert(want.end(), settings_.begin(), settings_.end());
    append_content_digest(want, "material-set", material_);
    append_content_digest(want, "ibl", ibl_);
    want.push_back(0);  // no water mask
    append_le_f32(want, 1.5f);
    for (std::string_view name : kInputVariables) {
        append_le_u64(want, name.size());
        want.insert(want.end(), name.begin(), name.end());
        want.push_back(0);
    }
    for (int map = 0; map < 4; ++map) want.push_back(0);
    EXPECT_EQ(r, want);
}

TEST_F(TerrainInputRecordTest, ContentSegmentIsLabelLengthAndDigest) {
    Bytes segment;
    append_content_digest(segment, "ibl", bytes_of("abc"));
    ASSERT_EQ(segment.size(), 8u + 3 + 8 + 32);
    EXPECT_EQ(read_le_u64(segment, 0), 3u);
    EXPECT_EQ(std::string(segment.begin() + 8, segment.begin() + 11), "ibl");
    EXPECT_EQ(read_le_u64(segment, 11), 3u);
    const auto digest = foundation::crypto::sha256(std::string_view("abc"));
    EXPECT_TRUE(std::equal(digest.begin(), digest.end(), segment.begin() + 19));
}

TEST_F(TerrainInputRecordTest, AnEmptyVariableDiffersFromAnUnsetOne) {
    const Bytes unset = record(parts());
    const Bytes empty = record(parts(), {{"ZK_ROUGHNESS_MULT", ""}});
    const Bytes other = record(parts(), {{"UNRELATED", "1"}});
    EXPECT_NE(unset, empty);
    EXPECT_EQ(unset.size() + 8, empty.size());  // 0x01 and a zero length instead of 0x00
    EXPECT_EQ(unset, other);
}

TEST_F(TerrainInputRecordTest, ShadowDebugModeIsTheScenesNotTheEnvironments) {
    const Env debug_now = {{"QUARVEX_TERRAIN_SHADOW_DEBUG", "2"}};
    EXPECT_EQ(record(parts(), debug_now), record(parts())) << "the variable today says nothing of the scene";

    NativeInputParts raw = parts();
    raw.shadow_debug_mode = 2;
    const Bytes with_mode = record(raw);
    EXPECT_NE(with_mode, record(parts()));
    const std::string text(with_mode.begin(), with_mode.end());
    const std::string entry = std::string("QUARVEX_TERRAIN_SHADOW_DEBUG") + '\x01' + std::string("\x01\0\0\0\0\0\0\0", 8) + "2";
    EXPECT_NE(text.find(entry), std::string::npos);
}

TEST_F(TerrainInputRecordTest, ValuesAreRecordedAsLossyUtf8) {
    EXPECT_EQ(utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(utf8_lossy("\xC3\xA9"), "\xC3\xA9");
    EXPECT_EQ(record(parts(), {{"ZK_COLOR_DEBUG_MODE", "\xFF"}}),
              record(parts(), {{"ZK_COLOR_DEBUG_MODE", "\xEF\xBF\xBD"}}));
}

TEST_F(TerrainInputRecordTest, WaterMaskIsSizedAndDigested) {
    const std::vector<float> mask = {0.0f, 0.5f, 1.0f, 0.25f, 0.0f, 0.0f};
    NativeInputParts p = parts();
    p.water_mask = FloatGrid{2, 3, mask};
    const Bytes with_mask = record(p);
    const Bytes without = record(parts());
    ASSERT_EQ(with_mask.size(), without.size() + 48);
    const std::size_t at = 33 + 8 + settings_.size() + (8 + 12 + 8 + 32) + (8 + 3 + 8 + 32);  // after the segments
    ASSERT_EQ(with_mask[at], 1);
    EXPECT_EQ(read_le_u64(with_mask, at + 1), 2u);
    EXPECT_EQ(read_le_u64(with_mask, at + 9), 3u);
    Bytes le;
    for (float v : mask) append_le_f32(le, v);
    const auto digest = foundation::crypto::sha256(le);
    EXPECT_TRUE(std::equal(digest.begin(), digest.end(), with_mask.begin() + static_cast<long>(at) + 17));
}

TEST_F(TerrainInputRecordTest, MapFilesAreDigestedUnderTheirLowerCaseExtension) {
    const std::string upper = path("rock.PNG"), lower = path("rock2.png"), bare = path("rock");
    for (const std::string& file : {upper, lower, bare}) std::ofstream(file, std::ios::binary) << "pixels";
    NativeInputParts a = parts(), b = parts(), c = parts();
    a.maps.normal = upper;
    b.maps.normal = lower;
    c.maps.normal = bare;
    EXPECT_EQ(record(a), record(b));
    const Bytes bare_record = record(c);
    Bytes segment;
    append_content_digest(segment, "", bytes_of("pixels"));
    EXPECT_NE(std::search(bare_record.begin(), bare_record.end(), segment.begin(), segment.end()), bare_record.end());

    NativeInputParts missing = parts();
    missing.maps.mask = path("absent.png");
    const auto refused = native_input_record(missing, lookup_in({}));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message().rfind("failed to identity terrain material map \"" + path("absent.png") + "\": ", 0),
              0u)
        << refused.error().message();
}

TEST_F(TerrainInputRecordTest, AMapThatIsNoRegularFileIsRefusedNotWaitedOn) {
    // A FIFO with no writer would hold a plain open() for ever; a folder
    // would read as empty.
    const std::string fifo = path("map.png"), folder = path("maps.png");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(folder);
    for (const std::string& map : {fifo, folder}) {
        SCOPED_TRACE(map);
        NativeInputParts named = parts();
        named.maps.albedo = map;
        const auto refused = native_input_record(named, lookup_in({}));
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().message(),
                  "failed to identity terrain material map \"" + map + "\": " + map + " is not a regular file");
    }
}

TEST(TerrainExternalStateTest, HeaderThenOptionalLightRecords) {
    Bytes none;
    append_external_state(none, std::nullopt);
    ASSERT_EQ(none.size(), 44u);
    EXPECT_EQ(std::string(none.begin(), none.begin() + 43),
              std::string("quarvex.terrain.renderer-external-state/v1\0", 43));
    EXPECT_EQ(none[43], 0);

    const Bytes lights(160, 0x11);
    Bytes two;
    append_external_state(two, LightOverrideRecords{2, lights});
    ASSERT_EQ(two.size(), 43u + 1 + 8 + 160);
    EXPECT_EQ(two[43], 1);
    EXPECT_EQ(read_le_u64(two, 44), 2u);
}

TEST(TerrainHeightmapRecordTest, RowsColumnsThenValues) {
    const std::vector<float> h = {1.0f, 2.0f};
    const Bytes r = heightmap_record({1, 2, h});
    ASSERT_EQ(r.size(), 24u);
    EXPECT_EQ(read_le_u64(r, 0), 1u);
    EXPECT_EQ(read_le_u64(r, 8), 2u);
    EXPECT_EQ(read_le_u32(r, 20), f32_bits(2.0f));
}

TEST(TerrainCacheAdmissionTest, MomentShadowsAreRefusedInAnyCase) {
    for (const char* technique : {"evsm", "EVSM", "Vsm", "msm"}) {
        const auto refused = refuse_moment_shadow_techniques(technique);
        ASSERT_FALSE(refused.ok()) << technique;
        EXPECT_EQ(refused.error().message(),
                  "native terrain DIZUVIZUZ rejects moment-shadow techniques until their moment texture is a declared "
                  "graph output");
    }
    for (const char* technique : {"PCF", "pcss", "hard", "csm", ""}) EXPECT_TRUE(refuse_moment_shadow_techniques(technique).ok());
}

TEST(TerrainCacheAdmissionTest, CompatibilityProfileNeedsDeterministicMode) {
    const std::string name = "duraz-evididirevi-native-portable-v1";
    const auto refused = profile_capability(name, false);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), name + " requires QUARVEX_DETERMINISTIC=1");
    EXPECT_EQ(refused.error().kind(), ErrorKind::Unsupported) << "a refusal of the set-up, not of an argument";

    const auto profile = profile_capability(name, true);
    ASSERT_TRUE(profile.ok() && profile->has_value());
    EXPECT_EQ(std::string((*profile)->begin(), (*profile)->end()),
              std::string("quarvex.dizuvizuz.compatibility-profile/v1\0", 43) + name);
    for (const std::optional<std::string>& other :
         {std::optional<std::string>{}, std::optional<std::string>{"portable"}, std::optional<std::string>{name + " "}}) {
        const auto device = profile_capability(other, false);
        ASSERT_TRUE(device.ok());
        EXPECT_FALSE(device->has_value());
    }
}

TEST(TerrainCacheReportTest, HitRateCountsPassNames) {
    TerrainCacheReport empty;
    EXPECT_EQ(empty.hit_rate(), 0.0);
    repro::render_cache::CacheReport graph;
    graph.hits = {"terrain.prepare"};
    graph.misses = {"terrain.shadow", "terrain.forward", "terrain.resolve"};
    graph.bytes_read = 48;
    const TerrainCacheReport one_hit = TerrainCacheReport::from_graph(graph, 3);
    EXPECT_DOUBLE_EQ(one_hit.hit_rate(), 0.25);
    EXPECT_EQ(one_hit.bytes_read, 48u);
    EXPECT_EQ(one_hit.graph_command_submissions, 3u);
}

}  // namespace
}  // namespace qv::terrain::cache
