/*
 * Checks the byte count of the image-based lighting textures and the log lines of the memory
 * report. The count is a table of parameterized cases. The report tests install a LogCapture
 * before calling log_summary and then compare the captured records, including their order and
 * level.
 */
#include "foundation/memory/budget.hpp"

#include <gtest/gtest.h>

#include "support/log_capture.hpp"

namespace qv::foundation::memory {
namespace {

using qv::testing::LogCapture;
using qv::testing::LogRecord;

constexpr const char* kTarget = "quarvex::util::memory_budget";

struct IblCase {
    const char* name;
    std::uint32_t base, specular, mips, irradiance, brdf;
    std::uint64_t bytes;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of a byte
// dump.
void PrintTo(const IblCase& c, std::ostream* out) { *out << c.name; }

class IblBytes : public ::testing::TestWithParam<IblCase> {};

TEST_P(IblBytes, CountsCubeLevelsAndTheBrdfTable) {
    const IblCase& c = GetParam();
    EXPECT_EQ(total_ibl_bytes_explicit(c.base, c.specular, c.mips, c.irradiance, c.brdf), c.bytes);
}

// In the first case the base has 262144 texels per face, the nine specular levels from 256 down to
// 1 have 87381 and the irradiance 1024. These 350549 texels times 48 bytes (six faces of 8) plus
// 262144 table texels of 8 bytes give 18923504.
INSTANTIATE_TEST_SUITE_P(
    Cases, IblBytes,
    ::testing::Values(IblCase{"example", 512, 256, 9, 32, 512, 18923504},
                      // No specular level at all.
                      IblCase{"no_specular_mips", 512, 256, 0, 32, 512, 48 * (262144 + 1024) + 8 * 262144},
                      // The chain stops at the first level of size 0.
                      IblCase{"chain_ends_at_size_zero", 0, 1, 5, 0, 0, 48}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MemoryUsageReport, LogsTheTotalAndEachCategoryWithinTheBudget) {
    LogCapture log;
    // The fields are 256, 3, 1.5 and 0.5 MiB, 261 in total. The last one is zero, and its "Other"
    // line is then left out.
    MemoryUsageReport report{268435456, 3145728, 1572864, 524288, 0};
    report.log_summary("Medium");
    EXPECT_EQ(log.records(), (std::vector<LogRecord>{
                                 {foundation::util::log::Level::Info, kTarget, "Memory usage: 261.00 MiB / 512 MiB (tier: Medium)"},
                                 {foundation::util::log::Level::Info, kTarget, "  Material textures: 256.00 MiB"},
                                 {foundation::util::log::Level::Info, kTarget, "  IBL irradiance:    3.00 MiB"},
                                 {foundation::util::log::Level::Info, kTarget, "  IBL specular:      1.50 MiB"},
                                 {foundation::util::log::Level::Info, kTarget, "  IBL BRDF LUT:      0.50 MiB"}}));
}

TEST(MemoryUsageReport, ExactlyTheBudgetIsInformationOneByteMoreIsAWarning) {
    {
        // The block destroys this capture before the next one is constructed.
        LogCapture log;
        MemoryUsageReport{536870912, 0, 0, 0, 0}.log_summary("Ultra");
        ASSERT_FALSE(log.records().empty());
        EXPECT_EQ(log.records().front(),
                  (LogRecord{foundation::util::log::Level::Info, kTarget, "Memory usage: 512.00 MiB / 512 MiB (tier: Ultra)"}));
    }
    LogCapture log;
    // One byte over still prints as 512.00 MiB, so only the level and the wording show the excess.
    // The six records are the headline, four categories logged even at zero, and "Other", now
    // nonzero.
    MemoryUsageReport{536870912, 0, 0, 0, 1}.log_summary("Ultra");
    const auto records = log.records();
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records.front(),
              (LogRecord{foundation::util::log::Level::Warn, kTarget, "Memory usage EXCEEDS budget: 512.00 MiB / 512 MiB (tier: Ultra)"}));
    EXPECT_EQ(records.back(), (LogRecord{foundation::util::log::Level::Info, kTarget, "  Other:             0.00 MiB"}));
}

TEST(MemoryUsageReport, LinesBelowTheSinkLevelAreNotBuilt) {
    LogCapture log(foundation::util::log::Level::Warn);
    // Over budget, the headline is a warning and passes the threshold, while the category lines
    // are Info and do not.
    MemoryUsageReport{536870912, 0, 0, 0, 1}.log_summary("Low");
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_EQ(log.records().front().level, foundation::util::log::Level::Warn);
}

}  // namespace
}  // namespace qv::foundation::memory
