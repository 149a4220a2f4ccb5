// The Python side of the terrain pass cache in an embedded interpreter: the
// calls that turn a settings object into its JSON records, and the report
// dictionary.
#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <string>

#include "py/terrain/terrain_cache_support.hpp"

namespace qv::py::terrain {
namespace {

// A stand-in for the package's canonical JSON module that records its
// calls and answers with `answer(value)`.
pyb::list install_recording_canonical_json(const char* answer) {
    pyb::dict scope;
    scope["answer_source"] = answer;
    pyb::exec(R"(
import sys, types
calls = []
if "quarvex" not in sys.modules:
    package = types.ModuleType("quarvex")
    package.__path__ = []
    sys.modules["quarvex"] = package
module = types.ModuleType("quarvex._canonical_json")
answer = eval(answer_source)
def canonical_json_bytes(value, *, error_context):
    calls.append((list(value.keys()), error_context))
    return answer(value)
module.canonical_json_bytes = canonical_json_bytes
sys.modules["quarvex._canonical_json"] = module
sys.modules["quarvex"]._canonical_json = module
)",
              scope);
    return scope["calls"];
}

pyb::object settings_object() {
    pyb::dict scope;
    pyb::exec(R"(
import dataclasses
@dataclasses.dataclass
class Shadows:
    technique: str = "PCSS"
@dataclasses.dataclass
class Settings:
    exposure: float = 1.0
    shadows: Shadows = dataclasses.field(default_factory=Shadows)
    light: tuple = (1.0, 2.0)
    size_px: tuple = (64, 48)
settings = Settings()
)",
              scope);
    return scope["settings"];
}

TEST(TerrainCacheSettingsRecords, AsdictThenCanonicalJsonOfTheWholeAndTheShadowSubset) {
    pyb::list calls = install_recording_canonical_json("lambda value: b'{' + str(len(value)).encode() + b'}'");
    const terrain::SettingsJsonRecords records = terrain::settings_json_records(settings_object());
    EXPECT_EQ(std::string(records.settings.begin(), records.settings.end()), "{4}");
    EXPECT_EQ(std::string(records.shadow.begin(), records.shadow.end()), "{3}");
    ASSERT_EQ(pyb::len(calls), 2u);
    EXPECT_EQ(pyb::repr(calls[0]).cast<std::string>(),
              "(['exposure', 'shadows', 'light', 'size_px'], 'native terrain DIZUVIZUZ state')");
    EXPECT_EQ(pyb::repr(calls[1]).cast<std::string>(),
              "(['size_px', 'light', 'shadows'], 'native terrain DIZUVIZUZ shadow state')");
}

TEST(TerrainCacheSettingsRecords, ByteValueListsAreAcceptedOtherResultsRefused) {
    install_recording_canonical_json("lambda value: [123, 125]");
    EXPECT_EQ(terrain::settings_json_records(settings_object()).settings, (std::vector<std::uint8_t>{'{', '}'}));

    install_recording_canonical_json("lambda value: '{}'");
    try {
        terrain::settings_json_records(settings_object());
        FAIL() << "a str is not a sequence of byte values";
    } catch (const pyb::type_error& e) {
        EXPECT_STREQ(e.what(), "canonical JSON must be a sequence of byte values, not str");
    }
    try {
        terrain::settings_json_records(pyb::int_(3));
        FAIL() << "asdict refuses a non-dataclass";
    } catch (pyb::error_already_set& e) {
        EXPECT_TRUE(e.matches(PyExc_TypeError)) << e.what();
    }
}

TEST(TerrainCacheReportDict, KeysInOrderAndTheHitRate) {
    const pyb::dict empty = terrain::cache_report_dict({});
    EXPECT_EQ(pyb::repr(empty).cast<std::string>(),
              "{'hits': [], 'misses': [], 'bytes_read': 0, 'bytes_written': 0, 'wall_ms_saved': 0.0, 'hit_rate': 0.0, "
              "'graph_command_submissions': 0}");
    qv::terrain::cache::TerrainCacheReport report;
    report.hits = {"terrain.prepare"};
    report.misses = {"terrain.shadow", "terrain.forward", "terrain.resolve"};
    report.graph_command_submissions = 2;
    const pyb::dict d = terrain::cache_report_dict(report);
    EXPECT_EQ(d["hit_rate"].cast<double>(), 0.25);
    EXPECT_EQ(pyb::len(d["misses"]), 3u);
    EXPECT_TRUE(pyb::isinstance<pyb::int_>(d["graph_command_submissions"]));
}

}  // namespace
}  // namespace qv::py::terrain
