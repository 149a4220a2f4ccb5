/*
 * Checks how a ledger of GPU allocations sums up what was booked while a capture was open. Most
 * tests drive a local AllocationLedger through insert() and remove(); the free functions book into
 * the ledger of the whole process. An AllocationOwner guard sets the owner, and perhaps a group,
 * for the current thread, and insert() picks these up, so the guard must be alive at that moment.
 * Finishing a capture closes it, and finishing again gives an empty report.
 */
#include <gtest/gtest.h>

#include <thread>

#include "memory/ledger.hpp"
#include "memory/owners.hpp"

namespace qv::memory {
namespace {

using Labels = std::map<std::string, std::uint64_t>;

TEST(LedgerCapture, ReportsPeaksByVisibilityAndLabel) {
    AllocationLedger ledger;
    ledger.begin_capture(std::nullopt);
    const std::uint64_t a = ledger.insert("A", 1000, true, ResourceKind::Buffer, "c");
    ledger.insert("B", 500, false, ResourceKind::Texture, "c");
    ledger.remove(a);
    ledger.insert("A", 200, true, ResourceKind::Buffer, "c");
    // The first three figures are peaks (visible, not visible, total), the next two what is still
    // live. Visible bytes go 1000, 0, 200, so the peak is 1000 and 200 remain; the total peaks at
    // 1000 + 500. Label A shows its peak of 1000, not the sum 1200.
    EXPECT_EQ(ledger.finish_capture(), (LedgerReport{1000, 500, 1500, 200, 500, Labels{{"A", 1000}, {"B", 500}}}));
    EXPECT_EQ(ledger.finish_capture(), LedgerReport{});  // nothing open any more
}

TEST(LedgerCapture, IgnoresReleasesOfAllocationsMadeBeforeItBegan) {
    AllocationLedger ledger;
    const std::uint64_t old = ledger.insert("old", 700, true, ResourceKind::Buffer, "c");
    ledger.begin_capture(std::nullopt);
    ledger.insert("new", 100, false, ResourceKind::Buffer, "c");
    // The 700 bytes were not counted in this capture, so their release must not be subtracted from
    // its live figures.
    ledger.remove(old);
    EXPECT_EQ(ledger.finish_capture(), (LedgerReport{0, 100, 100, 0, 100, Labels{{"new", 100}}}));
}

TEST(LedgerCapture, CountsAnEntryOnce) {
    LedgerEntry entry;
    entry.label = "L";
    entry.bytes = 64;
    LedgerCapture capture;
    capture.add(5, entry);
    // The same id again must not double the 64 bytes.
    capture.add(5, entry);
    EXPECT_EQ(capture.report(), (LedgerReport{0, 64, 64, 0, 64, Labels{{"L", 64}}}));
    capture.remove(6, entry);  // never counted
    capture.remove(5, entry);
    // The second removal of id 5 changes nothing. Live bytes are back at 0, while the peaks and
    // the label's figure stay at 64.
    capture.remove(5, entry);
    EXPECT_EQ(capture.report(), (LedgerReport{0, 64, 64, 0, 0, Labels{{"L", 64}}}));
}

TEST(LedgerCapture, AbortAndRestartDropWhatWasCounted) {
    AllocationLedger ledger;
    ledger.begin_capture(std::nullopt);
    ledger.insert("x", 10, true, ResourceKind::Buffer, "c");
    ledger.abort_capture();
    // An aborted capture leaves nothing to finish, so the report equals a default one.
    EXPECT_EQ(ledger.finish_capture(), LedgerReport{});

    ledger.begin_capture(std::nullopt);
    ledger.insert("y", 20, true, ResourceKind::Buffer, "c");
    ledger.begin_capture(std::nullopt);  // restarts: y is not counted
    ledger.insert("z", 30, true, ResourceKind::Buffer, "c");
    EXPECT_EQ(ledger.finish_capture(), (LedgerReport{30, 0, 30, 30, 0, Labels{{"z", 30}}}));
}

TEST(LedgerCapture, BeginningWithAnOwnerCountsItsLiveAllocations) {
    AllocationLedger ledger;
    AllocationOwner owner;
    AllocationOwner other;
    {
        // The guard lives only in this block, so the insertions after it are not booked to owner.
        auto active = owner.activate();
        ledger.insert("tiles", 4096, false, ResourceKind::Texture, "c");
    }
    {
        auto active = other.activate();
        ledger.insert("elsewhere", 1, false, ResourceKind::Texture, "c");
    }
    ledger.insert("unowned", 2, false, ResourceKind::Texture, "c");
    // Starts from what the owner holds now: 4096 counts, while the other owner's 1 byte and the
    // unowned 2 do not. The sizes differ so that a stray entry would show in the totals.
    ledger.begin_capture(owner.id());
    EXPECT_EQ(ledger.finish_capture(), (LedgerReport{0, 4096, 4096, 0, 4096, Labels{{"tiles", 4096}}}));

    // A running capture takes in an owner's live allocations when extended.
    ledger.begin_capture(std::nullopt);
    ledger.extend_capture(other.id());
    // Extending twice must still count the allocation once, giving 1 byte and not 2.
    ledger.extend_capture(other.id());
    EXPECT_EQ(ledger.finish_capture(), (LedgerReport{0, 1, 1, 0, 1, Labels{{"elsewhere", 1}}}));
}

TEST(LedgerCapture, ExtendingWithoutAnOpenCaptureDoesNothing) {
    AllocationLedger ledger;
    AllocationOwner owner;
    {
        auto active = owner.activate();
        ledger.insert("tiles", 8, false, ResourceKind::Texture, "c");
    }
    ledger.extend_capture(owner.id());
    EXPECT_EQ(ledger.finish_capture(), LedgerReport{});
}

TEST(OwnerCapture, CountsOnlyItsOwnersAllocationsFromAnyPoint) {
    AllocationLedger ledger;
    AllocationOwner owner;
    auto active = owner.activate();
    ledger.insert("before", 100, true, ResourceKind::Buffer, "c");
    auto capture = ledger.begin_owner_capture(owner.id());
    ledger.insert("during", 50, false, ResourceKind::Buffer, "c");
    // The active owner is set per thread. This thread has none, so the 999 bytes are missing from
    // the report although owner is active outside.
    std::thread([&] { ledger.insert("other thread", 999, false, ResourceKind::Buffer, "c"); }).join();
    EXPECT_EQ(capture.finish(), (LedgerReport{100, 50, 150, 100, 50, Labels{{"before", 100}, {"during", 50}}}));
    EXPECT_EQ(capture.finish(), LedgerReport{});
}

TEST(OwnerCapture, ADroppedGuardDiscardsTheCaptureTheGuardlessOneStaysOpen) {
    AllocationLedger ledger;
    AllocationOwner owner;
    auto active = owner.activate();
    { auto capture = ledger.begin_owner_capture(owner.id()); }
    // The guard went out of scope just above and took its capture with it, so this insertion is
    // not counted even though the owner is active.
    ledger.insert("x", 10, false, ResourceKind::Buffer, "c");
    EXPECT_EQ(ledger.finish_owner_capture(owner.id()), LedgerReport{});

    begin_owner_ledger_capture(owner.id());
    // The handle is kept in a variable so that the 40 bytes are still live when the capture
    // finishes.
    auto booked = register_texture_with_ledger(40, "kept", "c");
    EXPECT_EQ(finish_owner_ledger_capture(owner.id()), (LedgerReport{0, 40, 40, 0, 40, Labels{{"kept", 40}}}));
}

TEST(AllocationOwner, GuardsNestAndRestoreOwnerAndGroup) {
    AllocationLedger ledger;
    AllocationOwner owner;
    {
        auto grouped = owner.activate_group(std::string(kHeightStreamingGroup));
        EXPECT_EQ(active_allocation_group(), std::string(kHeightStreamingGroup));
        ledger.insert("L", 100, false, ResourceKind::Buffer, "c");
        {
            // A plain activation inside a group clears the group until its guard ends. The 50
            // bytes booked here therefore stay out of the group report below, which shows 100 and
            // not 150.
            auto plain = owner.activate();
            EXPECT_EQ(active_allocation_owner(), owner.id());
            EXPECT_EQ(active_allocation_group(), std::nullopt);
            ledger.insert("L", 50, false, ResourceKind::Buffer, "c");
        }
        EXPECT_EQ(active_allocation_group(), std::string(kHeightStreamingGroup));
    }
    EXPECT_EQ(active_allocation_owner(), std::nullopt);
    EXPECT_EQ(active_allocation_group(), std::nullopt);
    EXPECT_EQ(ledger.owner_group_report(owner.id(), kHeightStreamingGroup),
              (OwnerGroupReport{0, 100, 100, Labels{{"L", 100}}}));
}

TEST(AllocationOwner, IdsAreNeverReused) {
    AllocationOwner first;
    AllocationOwner second;
    // Greater, not merely different: ids that keep rising cannot come back to an earlier value.
    EXPECT_GT(second.id(), first.id());
}

TEST(OwnerGroupReport, IsZeroForAPairThatNeverBookedAndKeepsThePeakAfterRelease) {
    AllocationLedger ledger;
    AllocationOwner owner;
    // A pair without bookings gives a zero report, not an error.
    EXPECT_EQ(ledger.owner_group_report(owner.id(), kHeightStreamingGroup), OwnerGroupReport{});
    std::uint64_t a = 0, b = 0;
    {
        auto grouped = owner.activate_group(std::string(kHeightStreamingGroup));
        a = ledger.insert("heights", 300, true, ResourceKind::Buffer, "c");
        b = ledger.insert("pages", 200, false, ResourceKind::Texture, "c");
    }
    EXPECT_EQ(ledger.owner_group_report(owner.id(), kHeightStreamingGroup),
              (OwnerGroupReport{300, 200, 500, Labels{{"heights", 300}, {"pages", 200}}}));
    ledger.remove(a);
    ledger.remove(b);
    // The total peak of 500 outlives the release, but the labels here list live bytes and become
    // empty. A LedgerReport differs in that its labels keep their peaks.
    EXPECT_EQ(ledger.owner_group_report(owner.id(), kHeightStreamingGroup), (OwnerGroupReport{0, 0, 500, Labels{}}));
}

TEST(OwnerGroupReport, TheProcessFormReadsTheHeightStreamingGroup) {
    AllocationOwner owner;
    auto grouped = owner.activate_group(std::string(kHeightStreamingGroup));
    // Held until the end of the test, so the 64 bytes are live when the report is read.
    ResourceHandle handle = register_texture_with_ledger(64, "height.page", "c");
    EXPECT_EQ(owner_group_report(owner.id()), (OwnerGroupReport{0, 64, 64, Labels{{"height.page", 64}}}));
}

}  // namespace
}  // namespace qv::memory
