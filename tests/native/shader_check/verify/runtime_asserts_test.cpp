// The summary of the renderers' runtime contract observations: the "not
// run" form, the statuses, failure lines, the check objects' optional keys
// and float forms, and a copy taken while another thread records.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/core/runtime_contracts.hpp"
#include "shader_check/verify/runtime_asserts.hpp"

namespace qv::shader_check::verify {
namespace {

using Json = nlohmann::json;

// Drives the runtime contract report through hand-made observations of one terrain shader. The
// tests build an observation, add range, length or exclusion records to it, publish a list with
// replace_last_observations and then inspect the JSON that runtime_assert_report derives from that
// list. The published list is shared by the whole process, so the fixture empties it around each
// test. The last test has a second thread record and replace observations while the main thread
// keeps asking for reports, and checks that each report agrees with itself.
RuntimeContractObservation terrain_observation() {
    return RuntimeContractObservation("terrain.render", "terrain_pbr_pom.pipeline", "terrain_pbr_pom",
                                      "src/shaders/terrain/terrain_pbr_pom.wgsl", "fs_main",
                                      "shaders/contracts/terrain_pbr_pom.toml");
}

// Json objects iterate in sorted key order, so the expected lists in the tests are alphabetical
// whatever order the report inserts its keys in.
std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

// Both ends of a test reset the shared state: a capture left pending or a list left published by
// one test would change the status the next one reads.
class RuntimeAsserts : public ::testing::Test {
protected:
    void SetUp() override {
        (void)take_observation_capture();
        // An empty list is what the report shows as "not_run", so this also sets the starting
        // point of the first test.
        replace_last_observations({});
    }
    void TearDown() override { replace_last_observations({}); }
};

TEST_F(RuntimeAsserts, BeforeAnyCaptureTheEntryPointsAreListedAsNotRun) {
    const Json report = runtime_assert_report();
    EXPECT_EQ(keys_of(report), (std::vector<std::string>{"checked_entries", "checked_scenes", "feature",
                                                         "feature_enabled", "observed_inputs", "reason", "status"}));
    EXPECT_EQ(report["status"], "not_run");
    EXPECT_EQ(report["checked_scenes"], 0u);
    EXPECT_EQ(report["feature"], "shader-contract-asserts");
    EXPECT_EQ(report["feature_enabled"], true);
    EXPECT_EQ(report["observed_inputs"], false);
    EXPECT_EQ(report["reason"], "runtime shader-contract observation is not wired");
    const Json& entries = report["checked_entries"];
    // With nothing observed the report falls back to a fixed table of nine entry points, each with
    // its contract, module and path and no status of its own.
    ASSERT_EQ(entries.size(), 9u);
    EXPECT_EQ(entries[0], Json::parse(R"({"contract":"shaders/contracts/line_aa.toml","entry_point":"fs_main",
                                          "module":"line_aa","path":"src/shaders/vector/line_aa.wgsl"})"));
    std::vector<std::string> rows;
    for (const Json& e : entries) rows.push_back(e["module"].get<std::string>() + "::" + e["entry_point"].get<std::string>());
    // Order counts here, and one module may appear twice with different entry points, as
    // hybrid_terrain_traversal does.
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "line_aa::fs_main", "polygon_fill::fs_main", "overlays::fs_overlay", "water_surface::fs_main",
                        "hybrid_terrain_traversal::main_terrain", "hybrid_terrain_traversal::main_terrain_publish",
                        "gi_composite::cs_gi_composite", "brdf_tile::fs_main", "terrain_pbr_pom::fs_main"}));
    // The fallback list and the public entry list must be the same JSON, so a new entry point
    // changes both together.
    EXPECT_EQ(runtime_contract_entries(), entries);
}

TEST_F(RuntimeAsserts, AnExcludedObservationMakesTheSummaryExcluded) {
    auto excluded = terrain_observation();
    // The arguments are the input's name, its binding, the reason and the observed value; the
    // reason comes back as the entry's exclusion_reason.
    excluded.exclude_input("u_water.level", 9, "water above the proven height range", 2.0f);
    auto passed = terrain_observation();
    // The last four numbers are observed minimum and maximum, then allowed minimum and maximum:
    // [1, 1] lies in [0, 8], so this check passes.
    passed.check_range("uniform", "u_terrain.sun_exposure", 2, 1.0f, 1.0f, 0.0f, 8.0f);
    replace_last_observations({excluded});
    Json report = runtime_assert_report();
    // Once something was observed, "reason" disappears and "excluded_scenes" and "failures" take
    // their place, even when the failure list is empty.
    EXPECT_EQ(keys_of(report),
              (std::vector<std::string>{"checked_entries", "checked_scenes", "excluded_scenes", "failures", "feature",
                                        "feature_enabled", "observed_inputs", "status"}));
    EXPECT_EQ(report["status"], "excluded");
    EXPECT_EQ(report["checked_scenes"], 0u);
    EXPECT_EQ(report["excluded_scenes"], 1u);
    EXPECT_EQ(report["failures"], Json::array());
    EXPECT_EQ(report["observed_inputs"], true);
    EXPECT_EQ(report["checked_entries"][0]["exclusion_reason"], "water above the proven height range");
    // The entry now carries its scene, pipeline, status and checked bindings, which the fallback
    // entries lack.
    EXPECT_EQ(keys_of(report["checked_entries"][0]),
              (std::vector<std::string>{"checked_bindings", "contract", "entry_point", "exclusion_reason", "module",
                                        "path", "pipeline", "scene", "status"}));

    replace_last_observations({passed, excluded});
    report = runtime_assert_report();
    EXPECT_EQ(report["status"], "excluded") << "one excluded scene outweighs a passed one";
    // Excluded scenes are counted apart: two observations give one checked and one excluded.
    EXPECT_EQ(report["checked_scenes"], 1u);
    // Entries keep the order of the published list, so index 0 is the passed one and has no
    // exclusion reason.
    EXPECT_FALSE(report["checked_entries"][0].contains("exclusion_reason"));

    replace_last_observations({passed});
    EXPECT_EQ(runtime_assert_report()["status"], "passed");
}

TEST_F(RuntimeAsserts, AFailedCheckGivesItsFailureLine) {
    auto o = terrain_observation();
    // Observed [9, 9] lies above the allowed maximum of 8, so this check fails, while the one
    // after it passes and must add no line.
    o.check_range("uniform", "u_terrain.sun_exposure", 2, 9.0f, 9.0f, 0.0f, 8.0f);
    o.check_range("uniform", "u_terrain.height_scale", 2, 1.0f, 1.0f, 0.0f, 8.0f);
    replace_last_observations({o});
    const Json report = runtime_assert_report();
    EXPECT_EQ(report["status"], "failed");
    // A failed scene still counts as checked; only exclusion takes a scene out of this number.
    EXPECT_EQ(report["checked_scenes"], 1u);
    // A line is module::entry point, then the binding's name, then the alarm text. The name
    // appears twice because the alarm text itself begins with it.
    EXPECT_EQ(report["failures"], Json::array({"terrain_pbr_pom::fs_main u_terrain.sun_exposure: "
                                               "u_terrain.sun_exposure observed range [9, 9] outside [0, 8]"}));
}

TEST_F(RuntimeAsserts, AFailedCheckWithoutAnAlarmTextIsStillAFailure) {
    auto o = terrain_observation();
    // The record is pushed directly because check_range would supply an alarm text; here the
    // status says "failed" and the alarm is absent.
    o.checked_bindings.push_back({std::nullopt, "u_terrain.sun_exposure", "uniform", "failed", std::nullopt, 2u,
                                  9.0f, 9.0f, 0.0f, 8.0f});
    o.exclude_input("u_water.level", 9, "water", 2.0f);  // excluded, without an alarm: no line
    replace_last_observations({o});
    const Json report = runtime_assert_report();
    // The observation holds both a failed and an excluded input, and the failure decides the
    // status.
    EXPECT_EQ(report["status"], "failed");
    EXPECT_EQ(report["failures"], Json::array({"terrain_pbr_pom::fs_main u_terrain.sun_exposure: "
                                               "check failed without an alarm text"}));
}

TEST_F(RuntimeAsserts, ChecksCarryOnlyTheirPresentKeysAndFloatsWidenExactly) {
    auto o = terrain_observation();
    // Observed minimum is -infinity, allowed maximum is NaN, the other two bounds are 0.1f, and
    // there is no binding number.
    o.check_range("uniform", "u.scale", std::nullopt, -std::numeric_limits<float>::infinity(), 0.1f, 0.1f,
                  std::numeric_limits<float>::quiet_NaN());
    o.check_length("texture_dimension", "height_tex.width", 1, 4, 4);
    replace_last_observations({o});
    const Json report = runtime_assert_report();
    const Json& range = report["checked_entries"][0]["checked_bindings"][0];
    // The missing binding leaves its key out altogether, whereas a bound that JSON cannot express
    // keeps its key and becomes null.
    EXPECT_EQ(keys_of(range), (std::vector<std::string>{"alarm", "allowed_max", "allowed_min", "kind", "name",
                                                        "observed_max", "observed_min", "status"}));
    EXPECT_TRUE(range["observed_min"].is_null());
    EXPECT_TRUE(range["allowed_max"].is_null());
    // 0.1f is not 0.1: widened to double it is 0.10000000149011612. Converting through a short
    // decimal text would give 0.1 and fail here.
    EXPECT_EQ(range["observed_max"].get<double>(), 0.10000000149011612);
    EXPECT_NE(report.dump().find(R"("allowed_min":0.10000000149011612)"), std::string::npos);
    const Json& length = report["checked_entries"][0]["checked_bindings"][1];
    // A passing length check has neither an alarm nor any of the four range keys.
    EXPECT_EQ(length, Json::parse(R"({"binding":1,"kind":"texture_dimension","length":4,
                                      "name":"height_tex.width","status":"passed"})"));
    // The comparison above treats signed and unsigned numbers of equal value as equal, so the
    // number's type needs a check of its own.
    EXPECT_TRUE(length["length"].is_number_unsigned());
}

TEST_F(RuntimeAsserts, TwoReportsWithoutARenderBetweenThemAreEqual) {
    auto o = terrain_observation();
    o.check_range("uniform", "u_terrain.sun_exposure", 2, 1.0f, 2.0f, 0.0f, 8.0f);
    // The second observation has no checks at all, so the equality also covers an entry with an
    // empty binding list. Building a report must not consume or change the published list.
    replace_last_observations({o, terrain_observation()});
    EXPECT_EQ(runtime_assert_report(), runtime_assert_report());
    replace_last_observations({});
    EXPECT_EQ(runtime_assert_report(), runtime_assert_report());
}

TEST_F(RuntimeAsserts, ReportsCopyTheListWhileAnotherThreadRecords) {
    std::atomic<bool> stop{false};
    std::thread recorder([&] {
        // The capture is opened and taken on the recording thread itself, around its whole loop.
        open_observation_capture();
        std::uint32_t i = 0;
        while (!stop.load()) {
            auto o = terrain_observation();
            // Observed [1, 9] exceeds 8, so each recorded observation has exactly one failing
            // check; the next one passes. The counts below build on this.
            o.check_range("uniform", "u_terrain.sun_exposure", i, 1.0f, 9.0f, 0.0f, 8.0f);
            o.check_range("uniform", "u_terrain.height_scale", i, 1.0f, 2.0f, 0.0f, 8.0f);
            (void)record_observation(std::move(o));  // a failing one is published at once
            // Every 64th pass swaps the list for a single observation without checks, so reports
            // also run against a replacement and may see "passed".
            if (++i % 64 == 0) replace_last_observations({terrain_observation()});
        }
        (void)take_observation_capture();
    });
    std::size_t largest = 0;
    // At least 300 reports, and on a loaded machine, where the recorder may
    // not have run yet, more until one sees its observations (within 20 s).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int round = 0; round < 300 || (largest <= 1 && std::chrono::steady_clock::now() < deadline); ++round) {
        const Json report = runtime_assert_report();
        // A report made before the first publication has no failures or excluded_scenes and its
        // entries have no bindings, so the checks below cannot read it.
        if (report["status"] == "not_run") continue;
        const Json& entries = report["checked_entries"];
        std::size_t failed_checks = 0;
        for (const Json& e : entries)
            for (const Json& c : e["checked_bindings"]) failed_checks += c["status"] == "failed" ? 1 : 0;
        // Scene counts, entries, failure lines and status must all come from one copy of the list;
        // had they been read at different moments, these three assertions could disagree.
        ASSERT_EQ(report["checked_scenes"].get<std::size_t>() + report["excluded_scenes"].get<std::size_t>(),
                  entries.size());
        ASSERT_EQ(report["failures"].size(), failed_checks);
        ASSERT_EQ(report["status"], failed_checks > 0 ? "failed" : "passed");
        largest = std::max(largest, entries.size());
    }
    // The recorder leaves its loop only when it sees this flag, so it must be set before the join.
    stop = true;
    recorder.join();
    // One entry could be just the replacement list; more than one proves that recorded
    // observations reached a report.
    EXPECT_GT(largest, 1u) << "the reports saw the recorder's observations";
}

}  // namespace
}  // namespace qv::shader_check::verify
