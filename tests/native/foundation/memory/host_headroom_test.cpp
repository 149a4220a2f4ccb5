/*
 * Checks how much host memory is judged obtainable and how that bounds bookings. Fixed readings go
 * through obtainable_bytes and sample text through meminfo_bytes, then read_host_memory supplies
 * the figures of the running machine. The last test meets the same bound through ResourceRegistry,
 * where the budget policy decides which refusal comes first.
 */
#include "foundation/memory/host_headroom.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <limits>

#include "foundation/memory/registry.hpp"

namespace qv::foundation::memory {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

TEST(HostHeadroom, TheLeastKnownHeadroomBinds) {
    struct Case {
        const char* name;
        HostMemoryReadings readings;
        std::optional<std::uint64_t> obtainable;
    };
    // Each known pair gives limit minus use, and the smallest headroom wins. In the last case the
    // candidates are 9000 - 600 = 8400, 4096 and 2048 - 2000 = 48 MiB, so 48 is expected. Use
    // above its limit gives 0 instead of wrapping, and a limit without a matching use is skipped.
    const Case cases[] = {
        {"nothing known", {}, std::nullopt},
        {"address space", {.address_space_limit = 900 * kMiB, .address_space_used = 600 * kMiB}, 300 * kMiB},
        {"address space over its limit", {.address_space_limit = 100, .address_space_used = 200}, 0},
        {"a limit without its use says nothing", {.address_space_limit = 100}, std::nullopt},
        {"available memory", {.available = 4096 * kMiB}, 4096 * kMiB},
        {"the address space binds",
         {.address_space_limit = 900 * kMiB, .address_space_used = 600 * kMiB, .available = 4096 * kMiB},
         300 * kMiB},
        {"the control group binds",
         {.address_space_limit = 9000 * kMiB, .address_space_used = 600 * kMiB, .available = 4096 * kMiB,
          .group_limit = 2048 * kMiB, .group_used = 2000 * kMiB},
         48 * kMiB},
    };
    for (const Case& c : cases) EXPECT_EQ(obtainable_bytes(c.readings), c.obtainable) << c.name;
}

TEST(HostHeadroom, MeminfoFiguresAreReadInBytes) {
    // MemAvailableX stands before MemAvailable so that a lookup matching only the start of a name
    // would return 1 kB. The last line has no newline, and its value is not a number.
    const std::string_view meminfo =
        "MemTotal:       24000000 kB\n"
        "MemFree:        10000000 kB\n"
        "MemAvailableX:  1 kB\n"
        "MemAvailable:   20508152 kB\n"
        "SwapFree:              0 kB\n"
        "Broken:         lots kB";
    EXPECT_EQ(meminfo_bytes(meminfo, "MemAvailable"), std::uint64_t{20508152} * 1024);
    // A figure of zero is a known value and must stay distinct from nullopt, which means that no
    // figure was found.
    EXPECT_EQ(meminfo_bytes(meminfo, "SwapFree"), 0u);
    EXPECT_EQ(meminfo_bytes(meminfo, "MemTotal"), std::uint64_t{24000000} * 1024);
    EXPECT_EQ(meminfo_bytes(meminfo, "Mem"), std::nullopt);
    EXPECT_EQ(meminfo_bytes(meminfo, "Broken"), std::nullopt);
    EXPECT_EQ(meminfo_bytes(meminfo, "Cached"), std::nullopt);
    EXPECT_EQ(meminfo_bytes("", "MemAvailable"), std::nullopt);
}

TEST(HostHeadroom, ThisProcessHasAKnownHeadroom) {
    const HostMemoryReadings readings = read_host_memory();
    ASSERT_TRUE(readings.address_space_used.has_value());
    EXPECT_GT(*readings.address_space_used, 0u);
    ASSERT_TRUE(readings.available.has_value());
    const auto obtainable = obtainable_bytes(readings);
    ASSERT_TRUE(obtainable.has_value());
    // The result is the least of the known headrooms, so it can never be above the available
    // memory in the same readings.
    EXPECT_LE(*obtainable, *readings.available);
    // Read again, the figures have moved on (other processes free and take
    // memory meanwhile), so only that there is one is compared.
    EXPECT_TRUE(obtainable_host_bytes().has_value());
}

// A booking no machine can hold is refused as running out of memory under
// the warn policy, which lets it pass the budget; under enforce the budget
// refuses it first.
TEST(HostHeadroom, ABookingBeyondTheHeadroomIsRefusedUnderEitherPolicy) {
    // 2^62 is far beyond real memory but still leaves room in 64 bits, so adding it to the current
    // total does not overflow and the overflow refusal stays out of the way.
    constexpr std::uint64_t kHuge = std::uint64_t{1} << 62;
    ResourceRegistry registry;
    registry.set_policy(BudgetPolicy::Warn);
    auto refused = registry.track_buffer_allocation_labeled(kHuge, true, "pages");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::Io);
    EXPECT_EQ(refused.error().os_code(), ENOMEM);
    EXPECT_TRUE(refused.error().message().starts_with("allocation 'pages' requesting 4611686018427387904 bytes "
                                                      "exceeds the "))
        << refused.error().message();
    // The refusal must come before anything is booked, so even the peaks are still 0.
    const MemoryMetrics m = registry.get_metrics();
    EXPECT_EQ(m.buffer_count, 0u);
    EXPECT_EQ(m.host_visible_bytes, 0u);
    EXPECT_EQ(m.peak_host_visible_bytes, 0u);

    registry.set_policy(BudgetPolicy::Enforce);
    auto budget = registry.track_buffer_allocation_labeled(kHuge, true, "pages");
    ASSERT_FALSE(budget.ok());
    EXPECT_EQ(budget.error().kind(), ErrorKind::Budget);

    // Device-local bookings and small ones are not the host's to refuse.
    EXPECT_TRUE(registry.track_buffer_allocation_labeled(kHuge, false, "device").ok());
    // This is the largest size still under the threshold. Enforce is in force here, but both huge
    // host-visible requests were refused, so the budget is still empty.
    EXPECT_TRUE(registry.track_buffer_allocation_labeled(kHeadroomCheckBytes - 1, true, "small").ok());
}

}  // namespace
}  // namespace qv::foundation::memory
