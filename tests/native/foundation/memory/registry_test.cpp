/*
 * Checks the registry's accounting of buffers, textures and resident tiles, and how its budget
 * policy treats host-visible requests over the limit. A booking passes through the overflow and
 * budget checks before any counter moves; Enforce refuses what is over the limit, while Warn books
 * it and logs. Preflight checks apply the same limit without booking. Most of the tests build a
 * registry of their own, but the first goes through the ledger functions and so depends on the
 * state of the global one.
 */
#include "foundation/memory/registry.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "support/log_capture.hpp"
#include "foundation/memory/ledger.hpp"

namespace qv::foundation::memory {
namespace {

using qv::testing::LogCapture;
using qv::testing::LogRecord;

// 512 MiB in bytes. It is written out here independently of the library's own constant, so a
// change to the limit there makes these tests fail.
constexpr std::uint64_t kLimit = 536870912;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
constexpr const char* kRegistryTarget = "quarvex::core::memory_tracker::registry";
constexpr const char* kReportingTarget = "quarvex::core::memory_tracker::reporting";

// The counters a refusal must leave alone.
struct Counters {
    std::uint32_t buffer_count;
    std::uint64_t buffer_bytes, host_visible_bytes, peak_host_visible_bytes, peak_total_bytes;
    // Compares every member, so a counter added to the struct is covered by the refusal checks as
    // soon as counters() fills it.
    bool operator==(const Counters&) const = default;
};

Counters counters(const ResourceRegistry& registry) {
    const MemoryMetrics m = registry.get_metrics();
    // The values are matched to the members by position. Four of them have the same type, so a
    // swapped pair would still compile; keep this order in step with the declaration.
    return {m.buffer_count, m.buffer_bytes, m.host_visible_bytes, m.peak_host_visible_bytes, m.peak_total_bytes};
}

TEST(HostVisibleBudget, BookingUpToTheLimitIsAcceptedAndOneByteMoreIsRefused) {
    ResourceRegistry& registry = ResourceRegistry::global();
    // The refusal below needs Enforce, and the exact byte counts need a global registry with no
    // host-visible bookings left in it, so a test that changes either must undo it.
    ASSERT_EQ(registry.policy(), BudgetPolicy::Enforce);
    // The result owns the handle and has to stay alive for the whole test: it keeps the budget
    // full for the second request and releases the bytes at the end.
    auto first = register_buffer_with_ledger(kLimit, true, "staging.big", "src/a.cpp:1");
    ASSERT_TRUE(first.ok()) << first.error().display();
    const Counters full = counters(registry);
    EXPECT_EQ(full.host_visible_bytes, kLimit);

    // The limit itself is allowed. The total stands at exactly 536870912, so a single byte is the
    // smallest request that crosses it.
    auto refused = register_buffer_with_ledger(1, true, "one.more", "src/a.cpp:2");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::Budget);
    EXPECT_EQ(refused.error().message(),
              "Memory budget exceeded: allocation 'one.more' requesting 1 bytes would exceed the 512 MiB "
              "host-visible limit (current: 536870912 bytes); top consumers: staging.big=536870912");
    // The peaks are part of the comparison, so a refused request must not raise them even briefly.
    EXPECT_EQ(counters(registry), full);
    EXPECT_EQ(ledger_top_consumers_string(), "staging.big=536870912");
}

TEST(HostVisibleBudget, WarnPolicyBooksPastTheLimitAndLogsOnce) {
    ResourceRegistry registry;
    registry.set_policy(BudgetPolicy::Warn);
    // Installed before both bookings, so the single expected record also shows that reaching the
    // limit exactly logs nothing.
    LogCapture log;
    ASSERT_TRUE(registry.track_buffer_allocation_labeled(kLimit, true, "a").ok());
    ASSERT_TRUE(registry.track_buffer_allocation_labeled(1, true, "b").ok());

    const MemoryMetrics m = registry.get_metrics();
    EXPECT_EQ(m.host_visible_bytes, kLimit + 1);
    EXPECT_EQ(m.peak_host_visible_bytes, kLimit + 1);
    EXPECT_FALSE(m.within_budget);
    // The ratio is 536870913 / 536870912, which a double can still tell apart from 1.
    EXPECT_GT(m.utilization_ratio, 1.0);
    EXPECT_EQ(m.budget_policy, BudgetPolicy::Warn);
    // The current figure in the text is the total before the booking. The warning also has no list
    // of top consumers, unlike the refusal under Enforce.
    EXPECT_EQ(log.records(), (std::vector<LogRecord>{
                                 {foundation::util::log::Level::Warn, kRegistryTarget,
                                  "Memory budget exceeded: allocation 'b' requesting 1 bytes exceeds the 512 MiB "
                                  "host-visible limit (current: 536870912 bytes)"}}));
}

class OverflowUnderPolicy : public ::testing::TestWithParam<BudgetPolicy> {};

TEST_P(OverflowUnderPolicy, IsRefusedAndBooksNothing) {
    ResourceRegistry registry;
    registry.set_policy(GetParam());
    // The one byte makes the overflow possible: 1 + kMax wraps to 0, whereas 0 + kMax would still
    // fit in 64 bits and take the ordinary over-limit path.
    ASSERT_TRUE(registry.track_buffer_allocation_labeled(1, true, "small").ok());
    const Counters before = counters(registry);
    // Warn gives way on the budget but not here, because the sum cannot be represented and booking
    // it would corrupt the totals. Both policies therefore give the same error and text.
    auto refused = registry.track_buffer_allocation_labeled(kMax, true, "huge");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::Budget);
    EXPECT_EQ(refused.error().message(),
              "Memory budget exceeded: allocation 'huge' requesting 18446744073709551615 bytes overflows "
              "aggregate host-visible accounting");
    EXPECT_EQ(counters(registry), before);
}

TEST_P(OverflowUnderPolicy, DeviceLocalBookingsAreNeverRefused) {
    ResourceRegistry registry;
    registry.set_policy(GetParam());
    // Four times the host-visible limit goes through under Enforce too, since only host-visible
    // bytes count against it. The bytes still enter the overall total, which reaches 4 + 1 = 5
    // times the limit with the texture.
    ASSERT_TRUE(registry.track_buffer_allocation_labeled(kLimit * 4, false, "vertices").ok());
    registry.track_texture_allocation(kLimit);
    const MemoryMetrics m = registry.get_metrics();
    EXPECT_EQ(m.buffer_bytes, kLimit * 4);
    EXPECT_EQ(m.host_visible_bytes, 0u);
    EXPECT_EQ(m.peak_host_visible_bytes, 0u);
    EXPECT_EQ(m.peak_total_bytes, kLimit * 5);
    EXPECT_EQ(m.total_bytes, kLimit * 5);
    EXPECT_TRUE(m.within_budget);
}

// The policy name becomes the suffix of each test's name. GoogleTest accepts only letters, digits
// and underscores there, and the names must differ from one another.
INSTANTIATE_TEST_SUITE_P(Policies, OverflowUnderPolicy,
                         ::testing::Values(BudgetPolicy::Enforce, BudgetPolicy::Warn),
                         [](const auto& info) { return std::string(policy_name(info.param)); });

TEST(Registry, ReleasesStopAtZeroAndNeverLowerPeaks) {
    ResourceRegistry registry;
    ASSERT_TRUE(registry.track_buffer_allocation_labeled(100, true, "a").ok());
    registry.track_texture_allocation(50);
    // Releases 500 bytes where 100 are booked, then does it again with none left. Bytes and count
    // must stop at 0, as an unsigned subtraction would wrap to a huge value.
    registry.free_buffer_allocation(500, true);
    registry.free_buffer_allocation(500, true);
    registry.free_texture_allocation(70);
    registry.free_texture_allocation(70);
    const MemoryMetrics m = registry.get_metrics();
    EXPECT_EQ(m.buffer_count, 0u);
    EXPECT_EQ(m.texture_count, 0u);
    EXPECT_EQ(m.buffer_bytes, 0u);
    EXPECT_EQ(m.texture_bytes, 0u);
    EXPECT_EQ(m.host_visible_bytes, 0u);
    EXPECT_EQ(m.peak_host_visible_bytes, 100u);
    // The buffer's 100 and the texture's 50 were live together, and the releases leave that peak
    // alone.
    EXPECT_EQ(m.peak_total_bytes, 150u);
}

TEST(Registry, FreshMetricsReportTheBudgetAndThePublishedStagingValues) {
    ResourceRegistry registry;
    MemoryMetrics m = registry.get_metrics();
    EXPECT_EQ(m.limit_bytes, kLimit);
    EXPECT_TRUE(m.within_budget);
    EXPECT_EQ(m.utilization_ratio, 0.0);
    EXPECT_EQ(m.budget_policy, BudgetPolicy::Enforce);

    ASSERT_TRUE(registry.track_buffer_allocation_labeled(kLimit / 4, true, "quarter").ok());
    // The arguments are bytes in flight, ring count, buffer size and stalls. They are published
    // figures only and do not change the utilization, which stays at the 0.25 of the booked
    // quarter.
    registry.set_staging_stats(3 << 20, 3, 8 << 20, 7);
    m = registry.get_metrics();
    // Exact comparison works because a quarter of a power of two divided by it is exactly
    // representable.
    EXPECT_EQ(m.utilization_ratio, 0.25);
    EXPECT_EQ(m.staging_bytes_in_flight, 3u << 20);
    EXPECT_EQ(m.staging_ring_count, 3u);
    EXPECT_EQ(m.staging_buffer_size, 8u << 20);
    EXPECT_EQ(m.staging_buffer_stalls, 7u);
}

TEST(Registry, ResidentFamiliesSumOverOwnersAndEmptyOwnersDisappear) {
    ResourceRegistry registry;
    const std::uint64_t first = registry.next_resident_owner_id();
    const std::uint64_t second = registry.next_resident_owner_id();
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);

    // Figures are kept per owner and family and summed when the metrics are read: 3 + 2 + 1 = 6
    // tiles and 300 + 200 + 10 = 510 bytes, with Albedo at 3 tiles and 210 bytes across both
    // owners.
    registry.set_resident_family_for_owner(first, ResidentFamily::Height, 3, 300);
    registry.set_resident_family_for_owner(first, ResidentFamily::Albedo, 2, 200);
    registry.set_resident_family_for_owner(second, ResidentFamily::Albedo, 1, 10);
    MemoryMetrics m = registry.get_metrics();
    EXPECT_EQ(m.resident_tiles, 6u);
    EXPECT_EQ(m.resident_tile_bytes, 510u);
    EXPECT_EQ(m.resident_by_family[static_cast<int>(ResidentFamily::Albedo)], (ResidentCount{3, 210}));
    EXPECT_EQ(m.resident_by_family[static_cast<int>(ResidentFamily::Height)], (ResidentCount{3, 300}));

    // Setting a family replaces the owner's earlier figure instead of adding to it. After both
    // zeros only the second owner's 1 tile and 10 bytes remain.
    registry.set_resident_family_for_owner(first, ResidentFamily::Height, 0, 0);
    registry.set_resident_family_for_owner(first, ResidentFamily::Albedo, 0, 0);
    m = registry.get_metrics();
    EXPECT_EQ(m.resident_tiles, 1u);
    EXPECT_EQ(m.resident_tile_bytes, 10u);

    // Clearing drops the owner in one call, without its families having to be set to zero first.
    registry.clear_resident_owner(second);
    m = registry.get_metrics();
    EXPECT_EQ(m.resident_tiles, 0u);
    EXPECT_EQ(m.resident_tile_bytes, 0u);
    EXPECT_EQ(m.resident_by_family[static_cast<int>(ResidentFamily::Albedo)], (ResidentCount{}));
}

TEST(BudgetPreflight, PassesWithinTheLimitAndBooksNothing) {
    ResourceRegistry registry;
    EXPECT_TRUE(registry.check_budget(kLimit).ok());
    // Passes at the full limit a second time because the check above reserved nothing; otherwise
    // the two would add up to twice the limit.
    EXPECT_TRUE(registry.check_labeled_budget("x", kLimit).ok());
    EXPECT_EQ(registry.get_metrics().host_visible_bytes, 0u);
}

TEST(BudgetPreflight, EnforceRefusesWithTheTextWarnLogsIt) {
    ResourceRegistry registry;
    auto plain = registry.check_budget(kLimit + 1);
    ASSERT_FALSE(plain.ok());
    const std::string plain_text =
        "Memory budget exceeded: current 0 bytes + requested 536870913 bytes would exceed limit of 536870912 bytes";
    EXPECT_EQ(plain.error().kind(), ErrorKind::Budget);
    EXPECT_EQ(plain.error().message(), plain_text);
    // Nothing is booked, so kMax + 0 does not overflow, and the request gets the over-limit text
    // instead of the overflow one.
    auto labeled = registry.check_labeled_budget("tiles", kMax);
    ASSERT_FALSE(labeled.ok());
    EXPECT_EQ(labeled.error().kind(), ErrorKind::Budget);
    EXPECT_EQ(labeled.error().message(),
              "Memory budget exceeded: allocation 'tiles' requesting 18446744073709551615 bytes would exceed the "
              "512 MiB host-visible limit (current: 0 bytes); top consumers: (none)");

    registry.set_policy(BudgetPolicy::Warn);
    LogCapture log;
    EXPECT_TRUE(registry.check_budget(kLimit + 1).ok());
    EXPECT_TRUE(registry.check_labeled_budget("tiles", kLimit + 1).ok());
    // The whole list is compared, so the order and the number of warnings count as well. The plain
    // text is identical to the refusal, while the labeled one loses its list of top consumers.
    EXPECT_EQ(log.records(),
              (std::vector<LogRecord>{
                  {foundation::util::log::Level::Warn, kReportingTarget, plain_text},
                  {foundation::util::log::Level::Warn, kReportingTarget,
                   "Memory budget exceeded: allocation 'tiles' requesting 536870913 bytes would exceed the 512 MiB "
                   "host-visible limit (current: 0 bytes)"}}));
    EXPECT_EQ(registry.get_metrics().host_visible_bytes, 0u);
}

TEST(BudgetPolicyText, OnlyTheExactNamesParse) {
    EXPECT_EQ(parse_policy("enforce"), BudgetPolicy::Enforce);
    EXPECT_EQ(parse_policy("warn"), BudgetPolicy::Warn);
    // Case and surrounding spaces matter: nothing is trimmed or folded, and an empty text is not
    // taken as a default.
    for (const char* text : {"Warn", "warn ", " enforce", "ENFORCE", ""}) EXPECT_EQ(parse_policy(text), std::nullopt) << text;
    EXPECT_EQ(policy_name(BudgetPolicy::Warn), "warn");
    EXPECT_EQ(policy_name(BudgetPolicy::Enforce), "enforce");
    EXPECT_EQ(policy_argument("warn").value(), BudgetPolicy::Warn);
    // policy_argument accepts the same names as parse_policy but turns a mismatch into an
    // InvalidArgument error that quotes the text as given.
    const auto refused = policy_argument("Warn");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::InvalidArgument);
    EXPECT_EQ(refused.error().message(), "Unknown memory budget policy \"Warn\"; expected 'enforce' or 'warn'");
}

}  // namespace
}  // namespace qv::foundation::memory
