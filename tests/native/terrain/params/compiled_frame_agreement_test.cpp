#include <gtest/gtest.h>

#include "terrain/frame_compiler/compiled_frame.hpp"
#include "terrain/frame_compiler/frame_seed.hpp"
#include "terrain/params/terrain_params.hpp"

namespace qv::terrain::params {
namespace {

std::string agreement_frame_text(std::uint64_t base_seed, std::uint32_t samples) {
    return terrain::frame_compiler::CompiledFrame::compile_texts(3, base_seed, samples, "{}", "{}").value().canonical_text();
}

TEST(TerrainCompiledFrame, SeedAndSamplesMustBeTheFrames) {
    const std::string text = agreement_frame_text(11, 16);
    const std::uint64_t seed = terrain::frame_compiler::frame_seed(11, 3);

    const auto frame = matching_compiled_frame(text, seed, 16);
    ASSERT_TRUE(frame.ok()) << frame.error().message();
    EXPECT_EQ((*frame)->state().frame_seed, seed);

    EXPECT_EQ(matching_compiled_frame(text, std::nullopt, 16).error().message(),
              "vidovez frame mismatch: aa_seed None != compiled frame_seed " + std::to_string(seed));
    EXPECT_EQ(matching_compiled_frame(text, 5, 16).error().message(),
              "vidovez frame mismatch: aa_seed Some(5) != compiled frame_seed " + std::to_string(seed));
    EXPECT_EQ(matching_compiled_frame(text, seed, 4).error().message(),
              "vidovez frame mismatch: aa_samples 4 != compiled samples 16");
}

TEST(TerrainCompiledFrame, ParserRefusalsKeepTheirText) {
    const auto broken = matching_compiled_frame("{", 1, 1);
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().kind(), ErrorKind::InvalidArgument);
    EXPECT_EQ(broken.error().message().rfind("compiled frame JSON parse failed: ", 0), 0u) << broken.error().message();
}

}  // namespace
}  // namespace qv::terrain::params
