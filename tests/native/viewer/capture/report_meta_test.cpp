// The report record on temporary folders: what a merging write keeps, adds
// and orders, how it spells numbers, and what becomes of a file that is not
// a JSON object or cannot be read.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "foundation/crypto/sha256.hpp"
#include "foundation/json/json_reader.hpp"
#include "foundation/json/object_edit.hpp"
#include "shaders/library.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "viewer/capture/report_meta.hpp"
#include "viewer/capture/report_sections.hpp"

namespace qv::viewer::capture {
namespace {

class ReportMetaTest : public qv::testing::TempDirTest {
protected:
    ReportMetaTest() : TempDirTest("report-meta") {}
    std::string folder() const { return path("reports/p5"); }
    std::filesystem::path file() const { return std::filesystem::path(folder()) / "p5_meta.json"; }
    // The viewer's completion with a fixed status.
    static ReflectionReportRules fixed_status(std::string status) {
        return {reflection_report_rules().complete, [status](const json::Value&) { return status; }};
    }
    json::Value written() const {
        auto value = json::parse(qv::testing::read_text(file()));
        EXPECT_TRUE(value.ok());
        return value.ok() ? *value : json::Value{};
    }
    static std::vector<std::string> top_keys(const json::Value& record) { return record.names; }
};

TEST_F(ReportMetaTest, FirstWriteMakesTheFolderAndHoldsOnlyTheSharedMembers) {
    ::testing::internal::CaptureStdout();
    auto done = write_report_meta(folder(), {}, reflection_report_rules());
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(done.ok()) << done.error().full_text();
    EXPECT_EQ(out, "[P5] Wrote " + file().string() + "\n");
    const json::Value record = written();
    EXPECT_EQ(top_keys(record), (std::vector<std::string>{"hashes", "ssr", "ssr_status", "status"}));
    const json::Value* status = json::find_member(record, "status");
    ASSERT_TRUE(status && status->kind == json::Kind::String);
    EXPECT_EQ(json::find_member(record, "ssr_status")->string, status->string);
    EXPECT_EQ(json::find_member(*json::find_member(record, "ssr"), "status")->string, status->string);
    // The placeholder the completion gives "ssr_status" never reaches the file.
    EXPECT_NE(status->string, "SSR_UNINITIALIZED");
}

TEST_F(ReportMetaTest, HashesAreTheEmbeddedTextsOfTheSixAmbientOcclusionShaders) {
    ASSERT_TRUE(write_report_meta(folder(), {}, fixed_status("OK")).ok());
    const json::Value record = written();
    const json::Value* hashes = json::find_member(record, "hashes");
    ASSERT_NE(hashes, nullptr);
    EXPECT_EQ(hashes->names, (std::vector<std::string>{"filters/bilateral_separable.wgsl", "ssao/common.wgsl",
                                                       "ssao/composite.wgsl", "ssao/gtao.wgsl", "ssao/ssao.wgsl",
                                                       "temporal/resolve_ao.wgsl"}));
    const std::string kernel =
        crypto::to_hex(crypto::sha256(shaders::required_text("src/shaders/screen_space/ssao_kernel.wgsl")));
    EXPECT_EQ(json::find_member(*hashes, "ssao/ssao.wgsl")->string, kernel);
    for (const json::Value& hash : hashes->elements) {
        ASSERT_EQ(hash.kind, json::Kind::String);
        EXPECT_EQ(hash.string.size(), 64u);
        EXPECT_EQ(hash.string.find_first_not_of("0123456789abcdef"), std::string::npos) << hash.string;
    }
    // The digest of nothing is never a shader's hash.
    EXPECT_EQ(report_shader_hash("gbuffer_common"), std::nullopt);
    EXPECT_EQ(report_shader_hash("no such shader"), std::nullopt);
    EXPECT_EQ(report_shader_hash("hzb_build"),
              crypto::to_hex(crypto::sha256(shaders::required_text("src/shaders/screen_space/hzb_build.wgsl"))));
}

TEST_F(ReportMetaTest, MergeKeepsUnknownMembersSortsEveryLevelAndWidensSinglePrecision) {
    std::filesystem::create_directories(folder());
    qv::testing::write_text(file(), R"({"zeta":{"b":[1,{"y":2,"x":3}],"a":"kept"},"technique":"SSAO","hashes":7})");
    auto done = write_report_meta(
        folder(),
        [](json::Value& record) {
            json::Value section = json::make_object();
            json::set_member(section, "tenth", metric_value(0.1f));
            json::set_member(section, "nan", metric_value(std::numeric_limits<float>::quiet_NaN()));
            json::set_member(section, "inf", metric_value(-std::numeric_limits<float>::infinity()));
            json::set_member(section, "count", json::make_unsigned(16));
            json::set_member(record, "custom", std::move(section));
        },
        fixed_status("OK"));
    ASSERT_TRUE(done.ok()) << done.error().full_text();
    const std::string text = qv::testing::read_text(file());
    EXPECT_NE(text.find(R"({"zeta")"), 0u);
    EXPECT_NE(text.find("\n  \"custom\": {\n    \"count\": 16,\n    \"inf\": null,\n    \"nan\": null,\n"
                        "    \"tenth\": 0.10000000149011612\n  },\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n  \"zeta\": {\n    \"a\": \"kept\",\n    \"b\": [\n      1,\n      {\n"
                        "        \"x\": 3,\n        \"y\": 2\n      }\n    ]\n  }\n}"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.back(), '}');
    // Ascending byte order at the top: "ssr" before "ssr_status", "status"
    // before "technique".
    std::vector<std::size_t> at;
    for (const char* key : {"\"custom\"", "\"hashes\"", "\"ssr\"", "\"ssr_status\"", "\"status\"", "\"technique\"",
                            "\"zeta\""})
        at.push_back(text.find(std::string("\n  ") + key));
    for (std::size_t i = 0; i < at.size(); ++i) ASSERT_NE(at[i], std::string::npos) << i;
    for (std::size_t i = 1; i < at.size(); ++i) EXPECT_LT(at[i - 1], at[i]) << i;
    // The stale "hashes" was replaced.
    EXPECT_EQ(json::find_member(written(), "hashes")->kind, json::Kind::Object);
}

TEST_F(ReportMetaTest, StatusEqualsSsrStatusAfterEveryWrite) {
    // Whatever the completion put there and whatever an update wrote.
    const std::vector<std::string> statuses = {"OK", "FAIL: hit_rate_below_min", "FAIL: miss_delta_e_too_large"};
    for (const std::string& status : statuses) {
        ReflectionReportRules rules{[](json::Value& record) {
                                        json::set_member(record, "ssr_status",
                                                         json::make_string("SSR_UNINITIALIZED"));
                                    },
                                    [status](const json::Value&) { return status; }};
        auto done = write_report_meta(
            folder(), [](json::Value& record) { json::set_member(record, "status", json::make_string("stale")); },
            rules);
        ASSERT_TRUE(done.ok());
        const json::Value record = written();
        EXPECT_EQ(json::find_member(record, "status")->string, status);
        EXPECT_EQ(json::find_member(record, "ssr_status")->string, status);
    }
    // An "ssr" that is no object is left as it is; the two top-level members
    // still carry the status.
    auto done = write_report_meta(
        folder(), [](json::Value& record) { json::set_member(record, "ssr", json::make_string("odd")); },
        ReflectionReportRules{[](json::Value&) {}, [](const json::Value&) { return std::string("OK"); }});
    ASSERT_TRUE(done.ok());
    EXPECT_EQ(json::find_member(written(), "ssr")->string, "odd");
    EXPECT_EQ(json::find_member(written(), "ssr_status")->string, "OK");
}

TEST_F(ReportMetaTest, ContentThatIsNotAnObjectIsKeptAsBadAndReplaced) {
    for (const char* content : {"[]", "not json {", "3", ""}) {
        std::filesystem::create_directories(folder());
        qv::testing::write_text(std::filesystem::path(folder()) / "p5_meta.json.bad", "older");
        qv::testing::write_text(file(), content);
        ::testing::internal::CaptureStderr();
        auto done = write_report_meta(folder(), {}, reflection_report_rules());
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(done.ok()) << content;
        EXPECT_EQ(qv::testing::read_text(std::filesystem::path(folder()) / "p5_meta.json.bad"), content);
        EXPECT_NE(err.find("[P5] Warning: " + file().string() + " is not a JSON object; kept as "), std::string::npos)
            << err;
        EXPECT_EQ(top_keys(written()), (std::vector<std::string>{"hashes", "ssr", "ssr_status", "status"}))
            << content;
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
    // is 1, in double precision (or another order) it would be 2 or 0.
    SsgiCornellReport cornell;
    cornell.timings = {1.0e8f, 1.0f, -1.0e8f, 1.0f};
    cornell.miss_ratio = 0.1f;
    cornell.max_delta_e = std::numeric_limits<float>::quiet_NaN();
    cornell.red_pct = 12.5f;
    ASSERT_TRUE(write_report_meta(folder(), ssgi_cornell_update(cornell), fixed_status("OK")).ok());
    json::Value record = written();
    const json::Value* ssgi = json::find_member(record, "ssgi");
    ASSERT_NE(ssgi, nullptr);
    EXPECT_EQ(ssgi->names, (std::vector<std::string>{"accumulation_alpha", "avg_steps", "max_delta_e", "miss_ratio",
                                                     "perf_ms"}));
    const json::Value* perf = json::find_member(*ssgi, "perf_ms");
    EXPECT_EQ(json::find_member(*perf, "total_ssgi_ms")->as_double(), 1.0);
    EXPECT_EQ(json::find_member(*ssgi, "miss_ratio")->as_double(), static_cast<double>(0.1f));
    EXPECT_TRUE(json::find_member(*ssgi, "max_delta_e")->is_null());
    EXPECT_EQ(json::find_member(*json::find_member(record, "ssgi_bounce"), "red_pct")->as_double(), 12.5);

    // Temporal: a person's extra member survives two captures; the frame
    // count stays 16 and the similarity is the second one's.
    ASSERT_TRUE(write_report_meta(
                    folder(),
                    [](json::Value& r) {
                        json::Value extra = json::make_object();
                        json::set_member(extra, "note", json::make_string("mine"));
                        json::set_member(r, "ssgi_temporal", std::move(extra));
                    },
                    fixed_status("OK"))
                    .ok());
    ASSERT_TRUE(write_report_meta(folder(), ssgi_temporal_update(0.5f), fixed_status("OK")).ok());
    ASSERT_TRUE(write_report_meta(folder(), ssgi_temporal_update(0.25f), fixed_status("OK")).ok());
    record = written();
    const json::Value* temporal = json::find_member(record, "ssgi_temporal");
    EXPECT_EQ(json::find_member(*temporal, "note")->string, "mine");
    EXPECT_EQ(json::find_member(*temporal, "accumulation_frames")->unsigned_integer, 16u);
    EXPECT_EQ(json::find_member(*temporal, "ssim_frame8_9")->as_double(), 0.25);
    EXPECT_NE(json::find_member(record, "ssgi"), nullptr);  // the Cornell sections survive

    // Thickness: merged into "ssr", a NaN undershoot is null, other members stay.
    ASSERT_TRUE(write_report_meta(
                    folder(),
                    [](json::Value& r) {
                        json::Value& ssr = json::set_member(r, "ssr", json::make_object());
                        json::set_member(ssr, "hit_rate", metric_value(0.5f));
                    },
                    fixed_status("OK"))
                    .ok());
    ASSERT_TRUE(write_report_meta(folder(),
                                  thickness_ablation_update(std::numeric_limits<float>::quiet_NaN(), 0.1f),
                                  fixed_status("OK"))
                    .ok());
    record = written();
    const json::Value* ssr = json::find_member(record, "ssr");
    EXPECT_EQ(json::find_member(*ssr, "hit_rate")->as_double(), 0.5);
    const json::Value* ablation = json::find_member(*ssr, "thickness_ablation");
    ASSERT_NE(ablation, nullptr);
    EXPECT_TRUE(json::find_member(*ablation, "undershoot_before")->is_null());
    EXPECT_EQ(json::find_member(*ablation, "undershoot_after")->as_double(), static_cast<double>(0.1f));
}

}  // namespace
}  // namespace qv::viewer::capture
