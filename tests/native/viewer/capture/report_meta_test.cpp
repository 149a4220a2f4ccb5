// The report record on temporary folders: what a merging write keeps, adds
// and orders, how it spells numbers, and what becomes of a file that is not
// a JSON object or cannot be read.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "foundation/crypto/sha256.hpp"
#include "shaders/library.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "viewer/capture/report_meta.hpp"
#include "viewer/capture/report_sections.hpp"

namespace qv::viewer::capture {
namespace {

using ssr_report::metric_value;

class ReportMetaTest : public qv::testing::TempDirTest {
protected:
    ReportMetaTest() : TempDirTest("report-meta") {}
    std::string folder() const { return path("reports/p5"); }
    std::filesystem::path file() const { return std::filesystem::path(folder()) / "p5_meta.json"; }
    // The viewer's completion with a fixed status.
    static ReflectionReportRules fixed_status(std::string status) {
        return {reflection_report_rules().complete, [status](const Json&) { return status; }};
    }
    std::string text() const { return qv::testing::read_text(file()); }
    Json written() const { return Json::parse(text()); }
    static std::vector<std::string> keys(const Json& object) {
        std::vector<std::string> out;
        for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
        return out;
    }
};

TEST_F(ReportMetaTest, FirstWriteMakesTheFolderAndHoldsOnlyTheSharedMembers) {
    ::testing::internal::CaptureStdout();
    auto done = write_report_meta(folder(), {}, reflection_report_rules());
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(done.ok()) << done.error().full_text();
    EXPECT_EQ(out, "[P5] Wrote " + file().string() + "\n");
    const Json record = written();
    EXPECT_EQ(keys(record), (std::vector<std::string>{"hashes", "ssr", "ssr_status", "status"}));
    const std::string status = record["status"];
    EXPECT_EQ(record["ssr_status"], status);
    EXPECT_EQ(record["ssr"]["status"], status);
    // Nothing measured: the reflection rules' verdict, never the placeholder.
    EXPECT_EQ(status, "FAIL: trace_stats_unavailable");
}

TEST_F(ReportMetaTest, HashesAreTheEmbeddedTexts) {
    ASSERT_TRUE(write_report_meta(folder(), {}, fixed_status("OK")).ok());
    const Json hashes = written()["hashes"];
    EXPECT_EQ(keys(hashes), (std::vector<std::string>{"filters/bilateral_separable.wgsl", "ssao/common.wgsl",
                                                      "ssao/composite.wgsl", "ssao/gtao.wgsl", "ssao/ssao.wgsl",
                                                      "temporal/resolve_ao.wgsl"}));
    EXPECT_EQ(hashes["ssao/ssao.wgsl"],
              foundation::crypto::sha256_hex(shaders::required_text("src/shaders/screen_space/ssao_kernel.wgsl")));
    // The G-buffer record's names: a name without an embedded text has no
    // hash, never the digest of nothing.
    EXPECT_EQ(report_shader_hash("gbuffer_common"), std::nullopt);
    EXPECT_EQ(report_shader_hash("no such shader"), std::nullopt);
    EXPECT_EQ(report_shader_hash("hzb_build"),
              foundation::crypto::sha256_hex(shaders::required_text("src/shaders/screen_space/hzb_build.wgsl")));
}

TEST_F(ReportMetaTest, MergeKeepsUnknownMembersSortsEveryLevelAndWidensSinglePrecision) {
    std::filesystem::create_directories(folder());
    qv::testing::write_text(file(), R"({"zeta":{"b":[1,{"y":2,"x":3}],"a":"kept"},"technique":"SSAO","hashes":7})");
    auto done = write_report_meta(
        folder(),
        [](Json& record) {
            record["custom"] = Json{{"tenth", metric_value(0.1f)},
                                    {"nan", metric_value(std::numeric_limits<float>::quiet_NaN())},
                                    {"inf", metric_value(-std::numeric_limits<float>::infinity())},
                                    {"count", 16},
                                    {"empty", Json::object()},
                                    {"none", Json::array()}};
        },
        fixed_status("OK"));
    ASSERT_TRUE(done.ok()) << done.error().full_text();
    const std::string t = text();
    EXPECT_NE(t.find("\n  \"custom\": {\n    \"count\": 16,\n    \"empty\": {},\n    \"inf\": null,\n"
                     "    \"nan\": null,\n    \"none\": [],\n    \"tenth\": 0.10000000149011612\n  },\n"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("\n  \"zeta\": {\n    \"a\": \"kept\",\n    \"b\": [\n      1,\n      {\n"
                     "        \"x\": 3,\n        \"y\": 2\n      }\n    ]\n  }\n}"),
              std::string::npos)
        << t;
    EXPECT_EQ(t.front(), '{');
    EXPECT_EQ(t.back(), '}');  // no newline after the closing brace
    // Ascending byte order at the top: "ssr" before "ssr_status", "status"
    // before "technique".
    std::vector<std::size_t> at;
    for (const char* key : {"\"custom\"", "\"hashes\"", "\"ssr\"", "\"ssr_status\"", "\"status\"", "\"technique\"",
                            "\"zeta\""})
        at.push_back(t.find(std::string("\n  ") + key + ": "));
    for (std::size_t i = 0; i < at.size(); ++i) ASSERT_NE(at[i], std::string::npos) << i;
    for (std::size_t i = 1; i < at.size(); ++i) EXPECT_LT(at[i - 1], at[i]) << i;
    // The stale "hashes" was replaced.
    EXPECT_TRUE(written()["hashes"].is_object());
}

TEST_F(ReportMetaTest, StatusEqualsSsrStatusAfterEveryWrite) {
    for (const std::string status : {"OK", "FAIL: hit_rate_below_min", "FAIL: miss_delta_e_too_large"}) {
        auto done = write_report_meta(
            folder(), [](Json& record) { record["status"] = "stale"; }, fixed_status(status));
        ASSERT_TRUE(done.ok());
        const Json record = written();
        EXPECT_EQ(record["status"], status);
        EXPECT_EQ(record["ssr_status"], status);
        EXPECT_EQ(record["ssr"]["status"], status);
    }
    // An "ssr" that is no object is left as it is by rules that keep it;
    // the two top-level members still carry the status.
    auto done = write_report_meta(
        folder(), [](Json& record) { record["ssr"] = "odd"; },
        ReflectionReportRules{[](Json&) {}, [](const Json&) { return std::string("OK"); }});
    ASSERT_TRUE(done.ok());
    EXPECT_EQ(written()["ssr"], "odd");
    EXPECT_EQ(written()["ssr_status"], "OK");
}

TEST_F(ReportMetaTest, ContentThatIsNotAnObjectIsKeptAsBadAndReplaced) {
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    for (const std::string content : {std::string("[]"), std::string("not json {"), std::string("3"),
                                      std::string(""), deep}) {
        std::filesystem::create_directories(folder());
        qv::testing::write_text(std::filesystem::path(folder()) / "p5_meta.json.bad", "older");
        qv::testing::write_text(file(), content);
        ::testing::internal::CaptureStderr();
        auto done = write_report_meta(folder(), {}, reflection_report_rules());
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(done.ok()) << content.substr(0, 20);
        EXPECT_EQ(qv::testing::read_text(std::filesystem::path(folder()) / "p5_meta.json.bad"), content);
        EXPECT_NE(err.find("[P5] Warning: " + file().string() + " is not a JSON object; kept as "), std::string::npos)
            << err;
        EXPECT_EQ(keys(written()), (std::vector<std::string>{"hashes", "ssr", "ssr_status", "status"}))
            << content.substr(0, 20);
    }
}

TEST_F(ReportMetaTest, FailuresLeaveTheFileAsItWas) {
    // A folder in the file's place cannot be read.
    std::filesystem::create_directories(file());
    auto unreadable = write_report_meta(folder(), {}, fixed_status("OK"));
    ASSERT_FALSE(unreadable.ok());
    EXPECT_EQ(unreadable.error().message(), "read " + file().string());
    EXPECT_TRUE(std::filesystem::is_directory(file()));
    // A report folder that cannot be made: a file in its place.
    qv::testing::write_text(path("blocked"), "x");
    auto no_folder = write_report_meta(path("blocked/p5"), {}, fixed_status("OK"));
    ASSERT_FALSE(no_folder.ok());
    EXPECT_EQ(no_folder.error().os_code(), ENOTDIR);
    EXPECT_EQ(qv::testing::read_text(path("blocked")), "x");
}

TEST_F(ReportMetaTest, SectionsOfTheIndirectLightAndThicknessCaptures) {
    // 1e8 + 1 is 1e8 in single precision: added in the fixed order the total
    // is 1; in double precision (or another order) it would be 2 or 0.
    SsgiCornellReport cornell;
    cornell.timings = {1.0e8f, 1.0f, -1.0e8f, 1.0f};
    cornell.miss_ratio = 0.1f;
    cornell.max_delta_e = std::numeric_limits<float>::quiet_NaN();
    cornell.red_pct = 12.5f;
    ASSERT_TRUE(write_report_meta(folder(), ssgi_cornell_update(cornell), fixed_status("OK")).ok());
    Json record = written();
    EXPECT_EQ(keys(record["ssgi"]),
              (std::vector<std::string>{"accumulation_alpha", "avg_steps", "max_delta_e", "miss_ratio", "perf_ms"}));
    EXPECT_EQ(record["ssgi"]["perf_ms"]["total_ssgi_ms"].get<double>(), 1.0);
    EXPECT_EQ(record["ssgi"]["miss_ratio"].get<double>(), static_cast<double>(0.1f));
    EXPECT_TRUE(record["ssgi"]["max_delta_e"].is_null());
    EXPECT_EQ(record["ssgi_bounce"]["red_pct"].get<double>(), 12.5);

    // Temporal: a person's extra member survives two captures; the frame
    // count stays 16 and the similarity is the second one's.
    ASSERT_TRUE(write_report_meta(
                    folder(), [](Json& r) { r["ssgi_temporal"] = Json{{"note", "mine"}}; }, fixed_status("OK"))
                    .ok());
    ASSERT_TRUE(write_report_meta(folder(), ssgi_temporal_update(0.5f), fixed_status("OK")).ok());
    ASSERT_TRUE(write_report_meta(folder(), ssgi_temporal_update(0.25f), fixed_status("OK")).ok());
    record = written();
    EXPECT_EQ(record["ssgi_temporal"]["note"], "mine");
    EXPECT_EQ(record["ssgi_temporal"]["accumulation_frames"], 16);
    EXPECT_EQ(record["ssgi_temporal"]["ssim_frame8_9"].get<double>(), 0.25);
    EXPECT_TRUE(record.contains("ssgi"));  // the Cornell sections survive

    // Thickness: merged into "ssr", a NaN undershoot is null, other members
    // stay.
    ASSERT_TRUE(write_report_meta(
                    folder(), [](Json& r) { r["ssr"] = Json{{"hit_rate", metric_value(0.5f)}}; }, fixed_status("OK"))
                    .ok());
    ASSERT_TRUE(write_report_meta(folder(),
                                  thickness_ablation_update(std::numeric_limits<float>::quiet_NaN(), 0.1f),
                                  fixed_status("OK"))
                    .ok());
    record = written();
    EXPECT_EQ(record["ssr"]["hit_rate"].get<double>(), 0.5);
    EXPECT_TRUE(record["ssr"]["thickness_ablation"]["undershoot_before"].is_null());
    EXPECT_EQ(record["ssr"]["thickness_ablation"]["undershoot_after"].get<double>(), static_cast<double>(0.1f));
}

}  // namespace
}  // namespace qv::viewer::capture
