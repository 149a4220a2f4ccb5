// The Python side of the terrain pass cache in an embedded interpreter: the
// report dictionary.
#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <string>

#include "py/terrain/terrain_cache_support.hpp"

namespace qv::py::terrain {
namespace {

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
