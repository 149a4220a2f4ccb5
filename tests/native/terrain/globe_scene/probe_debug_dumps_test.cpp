#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "terrain/globe_scene/probe_debug_dumps.hpp"

namespace qv::terrain::globe_scene {
namespace {

// A 2 x 1 probe frame with padded rows: depths 0.5 and NaN, coverage 255, 0.
struct DumpFrame {
    std::vector<std::uint8_t> depth = std::vector<std::uint8_t>(256, 0xAB);
    std::vector<std::uint8_t> coverage = std::vector<std::uint8_t>(256, 7);
    DumpFrame() {
        const float z[2] = {0.5f, std::nanf("")};
        std::memcpy(depth.data(), z, 8);
        coverage[0] = 255;
        coverage[1] = 0;
    }
    CrackImages images() const { return {depth, coverage, 2, 1, 256, 256, 1.0, 100.0}; }
};

std::string dump_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ProbeDebugDumps, Contents) {
    const DumpFrame frame;
    const auto pgm = debug_depth_pgm(frame.images());
    EXPECT_EQ(std::string(pgm.begin(), pgm.end()), "P2\n2 1\n65535\n32767 0 \n");
    const auto coverage = debug_coverage_pgm(frame.images());
    EXPECT_EQ(std::string(coverage.begin(), coverage.end()), "P2\n2 1\n255\n255 0 \n");
    const auto raw = debug_depth_f32(frame.images());
    ASSERT_EQ(raw.size(), 8u);  // no row padding
    EXPECT_EQ(std::memcmp(raw.data(), frame.depth.data(), 8), 0);
}

TEST(ProbeDebugDumps, WrittenOnlyWhileTheVariableIsSetAndNeverThroughALink) {
    const DumpFrame frame;
    qv::testing::TempDir dir("probe-dumps");
    ASSERT_TRUE(dir.ok());
    unsetenv(kCrackDebugVariable);
    write_probe_debug_dumps(dir.path(), frame.images());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    // A link planted at one name: its target must keep its content.
    const auto target = dir.path() / "target.txt";
    std::ofstream(target) << "keep";
    std::filesystem::create_symlink(target, dir.path() / kDebugDepthPgmName);
    setenv(kCrackDebugVariable, "", 1);
    write_probe_debug_dumps(dir.path(), frame.images());
    unsetenv(kCrackDebugVariable);
    EXPECT_EQ(dump_text(target), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(dir.path() / kDebugDepthPgmName));
    EXPECT_EQ(dump_text(dir.path() / kDebugDepthPgmName), "P2\n2 1\n65535\n32767 0 \n");
    EXPECT_EQ(dump_text(dir.path() / kDebugCoveragePgmName), "P2\n2 1\n255\n255 0 \n");
    EXPECT_EQ(std::filesystem::file_size(dir.path() / kDebugDepthF32Name), 8u);
    EXPECT_EQ(std::filesystem::status(dir.path() / kDebugDepthF32Name).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) (void)e, ++entries;
    EXPECT_EQ(entries, 4u);  // no temporary left behind
}

}  // namespace
}  // namespace qv::terrain::globe_scene
