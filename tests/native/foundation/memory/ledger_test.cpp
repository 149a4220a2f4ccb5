/*
 * Checks the ledger's own books and the handles that tie a ledger entry to its registry booking.
 * Caller labels are derived from source locations, inserts and removes drive the totals and the
 * ranking of top consumers, and a ResourceHandle releases its booking in both the ledger and the
 * registry when it is destroyed. The handle tests work on the process-wide instances, so they
 * compare registry figures with a snapshot taken first instead of with fixed numbers.
 */
#include "foundation/memory/ledger.hpp"

#include <gtest/gtest.h>

#include "foundation/memory/registry.hpp"

namespace qv::foundation::memory {
namespace {

TEST(CallerLabel, NamesTheFileFromTheRepositoryRootAndTheLine) {
    // The location is stored once and used for both sides of the comparison, so the line number
    // agrees wherever the check itself stands.
    const auto here = std::source_location::current();
    EXPECT_EQ(caller_label(here), "tests/native/foundation/memory/ledger_test.cpp:" + std::to_string(here.line()));
}

TEST(CallerLabel, PathsAreNamedFromTheRepositoryWhereverTheCheckoutLives) {
    struct Case {
        const char* recorded;
        const char* label;
    };
    // The label starts at the src or tests directory of the repository. With two src directories
    // in the path the later one counts, so /home/u/src/quarvex/src/memory/ledger.cpp becomes
    // src/memory/ledger.cpp. A path with neither is returned unchanged.
    const Case cases[] = {
        {"/work/main/src/gpu/device.cpp", "src/gpu/device.cpp"},
        // An object a compiler cache made in another checkout.
        {"/home/ci/clone-2/tests/native/x_test.cpp", "tests/native/x_test.cpp"},
        // A checkout inside a folder that is itself called src.
        {"/home/u/src/quarvex/src/memory/ledger.cpp", "src/memory/ledger.cpp"},
        {"../../../src/gpu/device.cpp", "src/gpu/device.cpp"},
        {"./tests/native/y_test.cpp", "tests/native/y_test.cpp"},
        {"src/a.cpp", "src/a.cpp"},
        {"/elsewhere/b.cpp", "/elsewhere/b.cpp"},
    };
    for (const auto& c : cases) EXPECT_EQ(repository_path(c.recorded), c.label) << c.recorded;
}

TEST(Ledger, LiveBytesFollowInsertAndRemoveAndPeaksStay) {
    AllocationLedger ledger;
    const std::uint64_t a = ledger.insert("a", 1000, true, ResourceKind::Buffer, "src/x.cpp:1");
    const std::uint64_t b = ledger.insert("b", 500, false, ResourceKind::Texture, "src/x.cpp:2");
    // Each ledger numbers its own entries from 1, so a fresh one gives predictable ids.
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u);
    ledger.remove(a);
    ledger.remove(a);    // already gone: ignored
    ledger.remove(999);  // never booked: ignored
    const LedgerTotals t = ledger.totals();
    EXPECT_EQ(t.live_host_visible_bytes, 0u);
    EXPECT_EQ(t.live_device_local_bytes, 500u);
    EXPECT_EQ(t.peak_host_visible_bytes, 1000u);
    EXPECT_EQ(t.peak_device_local_bytes, 500u);
    // Both entries were live together before the first was removed, so the total peaked at 1000 +
    // 500.
    EXPECT_EQ(t.peak_total_bytes, 1500u);
    EXPECT_FALSE(ledger.entry(a).has_value());
    ASSERT_TRUE(ledger.entry(b).has_value());
    EXPECT_EQ(ledger.entry(b)->kind, ResourceKind::Texture);
    EXPECT_EQ(ledger.entry(b)->caller, "src/x.cpp:2");
}

TEST(Ledger, TopConsumersSumPerLabelLargestFirst) {
    AllocationLedger ledger;
    EXPECT_EQ(ledger.top_consumers_string(), "(none)");
    ledger.insert("a", 4096, true, ResourceKind::Buffer, "c");
    ledger.insert("b", 1024, false, ResourceKind::Buffer, "c");
    ledger.insert("a", 4096, false, ResourceKind::Texture, "c");
    // Sums go by label alone: the host-visible buffer and the device-local texture named "a" add
    // up to 4096 + 4096 = 8192.
    EXPECT_EQ(ledger.top_consumers_string(), "a=8192, b=1024");
}

TEST(Ledger, TopConsumersKeepFiveWithTiesInLabelOrder) {
    AllocationLedger ledger;
    // Seven labels compete for five places. The three at 50 come out as b, d, e although they are
    // booked as e, d, b, and g with 10 and c with 5 fall off the end.
    const std::pair<const char*, std::uint64_t> bookings[] = {{"g", 10}, {"f", 70}, {"e", 50}, {"d", 50},
                                                              {"c", 5},  {"b", 50}, {"a", 20}};
    for (const auto& [label, bytes] : bookings) ledger.insert(label, bytes, false, ResourceKind::Buffer, "c");
    EXPECT_EQ(ledger.top_consumers_string(), "f=70, b=50, d=50, e=50, a=20");
}

TEST(ResourceHandle, DropReleasesTheBookingOnceInBothBooks) {
    // The registry is shared by the whole process, so the checks below look at differences from
    // this snapshot.
    const MemoryMetrics before = ResourceRegistry::global().get_metrics();
    std::uint64_t id = 0;
    {
        auto booked = register_buffer_with_ledger(4096, true, "readback", "src/y.cpp:7");
        ASSERT_TRUE(booked.ok());
        // Moving the handle out leaves an empty one inside booked. Both are destroyed at the end
        // of the block, but only the handle that owns the id may release it.
        ResourceHandle handle = std::move(*booked);
        id = handle.id();
        EXPECT_EQ(handle.size(), 4096u);
        EXPECT_TRUE(handle.host_visible());
        const auto entry = AllocationLedger::global().entry(id);
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->label, "readback");
        EXPECT_EQ(entry->caller, "src/y.cpp:7");
        EXPECT_EQ(ResourceRegistry::global().get_metrics().host_visible_bytes, before.host_visible_bytes + 4096);

        ResourceHandle moved = std::move(handle);  // the moved-from handle releases nothing
        EXPECT_EQ(moved.id(), id);
    }
    EXPECT_FALSE(AllocationLedger::global().entry(id).has_value());
    const MemoryMetrics after = ResourceRegistry::global().get_metrics();
    EXPECT_EQ(after.host_visible_bytes, before.host_visible_bytes);
    EXPECT_EQ(after.buffer_count, before.buffer_count);
    EXPECT_EQ(after.buffer_bytes, before.buffer_bytes);
}

TEST(ResourceHandle, TextureBookingsAreDeviceLocalAndCounted) {
    const MemoryMetrics before = ResourceRegistry::global().get_metrics();
    {
        // Registering a texture returns the handle directly, not a result to be checked as for
        // buffers, because device-local bookings do not go against the host-visible budget.
        ResourceHandle handle = register_texture_with_ledger(1 << 20, "albedo", "src/z.cpp:3");
        EXPECT_EQ(handle.kind(), ResourceKind::Texture);
        EXPECT_FALSE(handle.host_visible());
        const MemoryMetrics during = ResourceRegistry::global().get_metrics();
        EXPECT_EQ(during.texture_count, before.texture_count + 1);
        EXPECT_EQ(during.texture_bytes, before.texture_bytes + (1 << 20));
        EXPECT_EQ(during.host_visible_bytes, before.host_visible_bytes);
    }
    EXPECT_EQ(ResourceRegistry::global().get_metrics().texture_bytes, before.texture_bytes);
}

TEST(TrackedHostAllocation, BooksHostVisibleBytesUnderItsLabelAndCallingLine) {
    // The + 1 stands for the call on the very next line, whose location becomes the caller label.
    // Keep the two statements adjacent, or the expected line number no longer matches.
    const auto line = std::source_location::current().line() + 1;
    auto booked = tracked_host_allocation(300, "lut.upload");
    ASSERT_TRUE(booked.ok());
    const auto entry = AllocationLedger::global().entry(booked->id());
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->label, "lut.upload");
    EXPECT_EQ(entry->caller, "tests/native/foundation/memory/ledger_test.cpp:" + std::to_string(line));
    EXPECT_TRUE(entry->host_visible);
    EXPECT_EQ(entry->kind, ResourceKind::Buffer);
}

TEST(TrackedHostAllocation, ARefusalBooksNothing) {
    const MemoryMetrics before = ResourceRegistry::global().get_metrics();
    // One byte above the whole limit is over budget whatever else is booked, so the refusal does
    // not depend on the state left by other tests. It does depend on the global registry enforcing
    // its budget.
    auto refused = tracked_host_allocation(kHostVisibleLimitBytes + 1, "too.big");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::Budget);
    EXPECT_EQ(ResourceRegistry::global().get_metrics().buffer_count, before.buffer_count);
    EXPECT_EQ(ledger_top_consumers_string().find("too.big"), std::string::npos);
}

}  // namespace
}  // namespace qv::foundation::memory
