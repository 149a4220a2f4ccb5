/*
 * Checks how an AllocationLedger attributes bookings to captures by thread and by owner, and what
 * the resulting reports hold. A thread's capture runs from begin_capture through insert and remove
 * to finish_capture. Its LedgerReport lists peak host-visible, device-local and total bytes, then
 * the host-visible and device-local bytes still live at the finish, then the peak of each label. A
 * worker can join another thread's capture through a LedgerCaptureHandle, while owner captures and
 * group reports select entries by the AllocationOwner that was active when they were booked.
 * Guards have to outlive the bookings they are meant to mark.
 */
#include <gtest/gtest.h>

#include <barrier>
#include <thread>

#include "foundation/memory/ledger.hpp"
#include "foundation/memory/owners.hpp"

namespace qv::foundation::memory {
namespace {

using Labels = std::map<std::string, std::uint64_t>;

// Books one entry with `owner` active on this thread, as its component would.
std::uint64_t insert_as(AllocationLedger& ledger, const AllocationOwner& owner, std::string label,
                        std::uint64_t bytes, bool host_visible) {
    // The guard needs a name so that it lives until the return expression has been evaluated. An
    // unnamed temporary would end on this line, and the entry would be booked without the owner.
    auto active = owner.activate();
    return ledger.insert(std::move(label), bytes, host_visible,
                         host_visible ? ResourceKind::Buffer : ResourceKind::Texture, "c");
}

TEST(LedgerCapture, ReportsPeaksByVisibilityAndLabel) {
    AllocationLedger ledger;
    ledger.begin_capture(std::nullopt);
    const std::uint64_t a = ledger.insert("A", 1000, true, ResourceKind::Buffer, "c");
    ledger.insert("B", 500, false, ResourceKind::Texture, "c");
    // The first A is gone before the second is booked, so label A holds 1000, then 0, then 200,
    // and its peak is 1000 rather than 1200. The total peaks earlier, at 1000 + 500.
    ledger.remove(a);
    ledger.insert("A", 200, true, ResourceKind::Buffer, "c");
    EXPECT_EQ(ledger.finish_capture(), (LedgerReport{1000, 500, 1500, 200, 500, Labels{{"A", 1000}, {"B", 500}}}));
    EXPECT_EQ(ledger.finish_capture(), LedgerReport{});  // nothing open any more
}

TEST(LedgerCapture, IgnoresReleasesOfAllocationsMadeBeforeItBegan) {
    AllocationLedger ledger;
    const std::uint64_t old = ledger.insert("old", 700, true, ResourceKind::Buffer, "c");
    ledger.begin_capture(std::nullopt);
    ledger.insert("new", 100, false, ResourceKind::Buffer, "c");
    // The capture never counted this entry, so its release must not be subtracted: taking 700 from
    // a host-visible count of 0 would wrap the unsigned value.
    ledger.remove(old);
    EXPECT_EQ(ledger.finish_capture(), (LedgerReport{0, 100, 100, 0, 100, Labels{{"new", 100}}}));
}

// Drives LedgerCapture directly because the ledger hands out its own ids, so a repeated id could
// not be staged through insert.
TEST(LedgerCapture, CountsAnEntryOnce) {
    // host_visible keeps its default here, and the expected reports show the 64 bytes on the
    // device-local side.
    LedgerEntry entry;
    entry.label = "L";
    entry.bytes = 64;
    LedgerCapture capture;
    capture.add(5, entry);
    capture.add(5, entry);
    EXPECT_EQ(capture.report(), (LedgerReport{0, 64, 64, 0, 64, Labels{{"L", 64}}}));
    capture.remove(6, entry);  // never counted
    capture.remove(5, entry);
    // The second release of id 5 finds nothing left to take off. Live bytes go from 64 to 0 and
    // stay there, while the peaks and the label's 64 remain.
    capture.remove(5, entry);
    EXPECT_EQ(capture.report(), (LedgerReport{0, 64, 64, 0, 0, Labels{{"L", 64}}}));
}

TEST(LedgerCapture, AbortAndRestartDropWhatWasCounted) {
    AllocationLedger ledger;
    ledger.begin_capture(std::nullopt);
    ledger.insert("x", 10, true, ResourceKind::Buffer, "c");
    ledger.abort_capture();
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
    insert_as(ledger, owner, "tiles", 4096, false);
    insert_as(ledger, other, "elsewhere", 1, false);
    ledger.insert("unowned", 2, false, ResourceKind::Texture, "c");
    // Passing an owner id counts that owner's live entries at once, so 4096 is reported although
    // nothing is booked after this line. The 1 byte of the other owner and the 2 unowned bytes
    // stay out.
    ledger.begin_capture(owner.id());
    EXPECT_EQ(ledger.finish_capture(), (LedgerReport{0, 4096, 4096, 0, 4096, Labels{{"tiles", 4096}}}));

    // A running capture takes in an owner's live allocations when extended.
    ledger.begin_capture(std::nullopt);
    ledger.extend_capture(other.id());
    // Extending by the same owner again must not count its entry twice; the expected figure is 1
    // byte, not 2.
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
    // The entry is live and has an owner at this point, so the empty report comes from there being
    // no capture, not from a lack of bytes to count.
    ledger.extend_capture(owner.id());
    EXPECT_EQ(ledger.finish_capture(), LedgerReport{});
}

// Two renders' captures open at once on their own threads, with their
// bookings interleaved step by step, while a third thread without a capture
// books, finishes and aborts: each capture reports its own thread's
// allocations, and a release on another thread counts where the entry was
// counted.
TEST(LedgerCapture, EachThreadsCaptureCountsOnlyThatThreadsBookings) {
    AllocationLedger ledger;
    // Three parties share the barrier: both threads and the test's own. Each arrives four times,
    // and the counts must stay equal or the others wait for good. The checks between arrivals are
    // EXPECT because an ASSERT would return early and leave the threads blocked.
    std::barrier step(3);
    // A plain integer is enough: thread b writes it before the second arrival and thread a reads
    // it after, so the barrier orders the two accesses.
    std::uint64_t b1 = 0;
    LedgerReport a_report, b_report;
    std::thread a([&] {
        ledger.begin_capture(std::nullopt);
        step.arrive_and_wait();
        ledger.insert("A", 1000, true, ResourceKind::Buffer, "c");
        step.arrive_and_wait();
        // Thread a's capture never counted this entry, so its own figures do not move. Thread b's
        // live device-local bytes drop from 500 to 0.
        ledger.remove(b1);  // B's, released here
        step.arrive_and_wait();
        ledger.insert("A2", 200, false, ResourceKind::Texture, "c");
        step.arrive_and_wait();
        a_report = ledger.finish_capture();
    });
    std::thread b([&] {
        ledger.begin_capture(std::nullopt);
        step.arrive_and_wait();
        b1 = ledger.insert("B", 500, false, ResourceKind::Texture, "c");
        step.arrive_and_wait();
        // This second arrival in a row sits out the phase in which thread a releases b1. The 40
        // bytes are therefore booked after the 500 are gone, and the total peak stays 500 instead
        // of reaching 540.
        step.arrive_and_wait();
        ledger.insert("B", 40, true, ResourceKind::Buffer, "c");
        step.arrive_and_wait();
        b_report = ledger.finish_capture();
    });
    step.arrive_and_wait();  // both captures open
    ledger.insert("outside", 9, true, ResourceKind::Buffer, "c");
    step.arrive_and_wait();
    EXPECT_EQ(ledger.finish_capture(), LedgerReport{}) << "this thread began no capture";
    ledger.abort_capture();  // nor does this close another thread's
    step.arrive_and_wait();
    step.arrive_and_wait();
    a.join();
    b.join();
    // The reports are read only after both joins, which make the threads' writes visible here. The
    // 9 bytes booked as "outside" appear in neither.
    EXPECT_EQ(a_report, (LedgerReport{1000, 200, 1200, 1000, 200, Labels{{"A", 1000}, {"A2", 200}}}));
    EXPECT_EQ(b_report, (LedgerReport{40, 500, 500, 40, 0, Labels{{"B", 500}}}));
}

TEST(LedgerCapture, EachThreadPreCountsAndExtendsItsOwnCapture) {
    AllocationLedger ledger;
    AllocationOwner shared;
    AllocationOwner extra;
    insert_as(ledger, shared, "shared", 64, false);
    insert_as(ledger, extra, "extra", 8, true);
    // Both captures are open before the first arrival completes, and neither finishes until the
    // extension has been made, so an extension leaking into the other capture would show up in its
    // report.
    std::barrier step(2);
    LedgerReport extended, plain;
    std::thread first([&] {
        ledger.begin_capture(shared.id());
        step.arrive_and_wait();
        ledger.extend_capture(extra.id());
        step.arrive_and_wait();
        extended = ledger.finish_capture();
    });
    std::thread second([&] {
        ledger.begin_capture(shared.id());
        step.arrive_and_wait();
        step.arrive_and_wait();
        plain = ledger.finish_capture();
    });
    first.join();
    second.join();
    // Both captures count the 64 shared bytes, since counting an owner's entries in one does not
    // take them from the other. Only the extended one adds the 8 host-visible bytes, giving a
    // total of 72.
    EXPECT_EQ(extended, (LedgerReport{8, 64, 72, 8, 64, Labels{{"extra", 8}, {"shared", 64}}}));
    EXPECT_EQ(plain, (LedgerReport{0, 64, 64, 0, 64, Labels{{"shared", 64}}}));
}

// A worker allocating on behalf of a render joins the render's capture: its
// bookings count there while it is joined, and it cannot close the capture.
TEST(LedgerCaptureJoin, AWorkersBookingsCountInTheCaptureItJoined) {
    AllocationLedger ledger;
    ledger.begin_capture(std::nullopt);
    const LedgerCaptureHandle render = current_ledger_capture();
    ASSERT_TRUE(render);
    ledger.insert("render", 100, false, ResourceKind::Texture, "c");
    std::thread([&] {
        // A new thread starts without a capture, even while the thread that launched it has one
        // open.
        EXPECT_FALSE(current_ledger_capture());
        {
            // Membership lasts as long as this object. Once the block ends, the 7 bytes booked
            // below count nowhere.
            const LedgerCaptureJoin joined(render);
            EXPECT_EQ(current_ledger_capture(), render);
            ledger.insert("worker", 30, true, ResourceKind::Buffer, "c");
            EXPECT_EQ(ledger.finish_capture(), LedgerReport{}) << "only the render's thread finishes it";
            // The abort must leave the joined capture open. The 20 bytes booked next prove it: the
            // worker label ends at 30 + 20 = 50.
            ledger.abort_capture();
            ledger.insert("worker", 20, true, ResourceKind::Buffer, "c");
        }
        EXPECT_FALSE(current_ledger_capture());
        ledger.insert("after the job", 7, true, ResourceKind::Buffer, "c");
    }).join();
    EXPECT_EQ(ledger.finish_capture(), (LedgerReport{50, 100, 150, 50, 100, Labels{{"render", 100}, {"worker", 50}}}));
    EXPECT_FALSE(current_ledger_capture());

    // A worker still holding the handle of a finished capture counts nowhere,
    // not in the render's next capture.
    ledger.begin_capture(std::nullopt);
    std::thread([&] {
        const LedgerCaptureJoin stale(render);
        ledger.insert("late", 5, true, ResourceKind::Buffer, "c");
    }).join();
    EXPECT_EQ(ledger.finish_capture(), (LedgerReport{0, 0, 0, 0, 0, Labels{}}));
}

TEST(LedgerCaptureJoin, ACaptureBegunOnAJoinedThreadIsItsOwnAndLeavesTheJoinedOneOpen) {
    AllocationLedger ledger;
    ledger.begin_capture(std::nullopt);
    const LedgerCaptureHandle render = current_ledger_capture();
    LedgerReport nested;
    std::thread([&] {
        const LedgerCaptureJoin joined(render);
        // Beginning a capture replaces the joined one as this thread's current capture, so the 3
        // bytes go to the nested report only.
        ledger.begin_capture(std::nullopt);  // a render of the worker's own
        ledger.insert("nested", 3, false, ResourceKind::Texture, "c");
        nested = ledger.finish_capture();
        // Finishing the nested capture does not put the thread back into the joined one, even
        // though the join object is still alive.
        EXPECT_FALSE(current_ledger_capture());
    }).join();
    EXPECT_EQ(nested, (LedgerReport{0, 3, 3, 0, 3, Labels{{"nested", 3}}}));
    ledger.insert("render", 11, false, ResourceKind::Texture, "c");
    EXPECT_EQ(ledger.finish_capture(), (LedgerReport{0, 11, 11, 0, 11, Labels{{"render", 11}}}));
}

TEST(OwnerCapture, CountsOnlyItsOwnersAllocationsFromAnyPoint) {
    AllocationLedger ledger;
    AllocationOwner owner;
    auto active = owner.activate();
    ledger.insert("before", 100, true, ResourceKind::Buffer, "c");
    // Entries the owner already has live are counted when the capture begins, so the earlier 100
    // bytes appear next to the 50 booked afterwards.
    auto capture = ledger.begin_owner_capture(owner.id());
    ledger.insert("during", 50, false, ResourceKind::Buffer, "c");
    // The active owner is kept per thread. This thread has activated none, so its 999 bytes are
    // unowned and stay out of the report.
    std::thread([&] { ledger.insert("other thread", 999, false, ResourceKind::Buffer, "c"); }).join();
    EXPECT_EQ(capture.finish(), (LedgerReport{100, 50, 150, 100, 50, Labels{{"before", 100}, {"during", 50}}}));
    EXPECT_EQ(capture.finish(), LedgerReport{});
}

TEST(OwnerCapture, ADroppedGuardDiscardsTheCaptureTheGuardlessOneStaysOpen) {
    AllocationLedger ledger;
    AllocationOwner owner;
    auto active = owner.activate();
    { auto capture = ledger.begin_owner_capture(owner.id()); }
    // Booked under the active owner, so these 10 bytes would be reported if the capture had
    // outlived its dropped guard.
    ledger.insert("x", 10, false, ResourceKind::Buffer, "c");
    EXPECT_EQ(ledger.finish_owner_capture(owner.id()), LedgerReport{});

    begin_owner_ledger_capture(owner.id());
    // The handle has to be kept: destroying it releases the booking, and the report would then
    // show 0 live bytes instead of 40.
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
            // Activating the owner without a group clears the group instead of inheriting the
            // outer one. The 50 bytes below share owner and label with the 100 above but are left
            // out of the group report.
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
    // Strictly rising ids are what rule out reuse, as a later owner can then never match entries
    // booked under an earlier one.
    EXPECT_GT(second.id(), first.id());
}

TEST(OwnerGroupReport, IsZeroForAPairThatNeverBookedAndKeepsThePeakAfterRelease) {
    AllocationLedger ledger;
    AllocationOwner owner;
    EXPECT_EQ(ledger.owner_group_report(owner.id(), kHeightStreamingGroup), OwnerGroupReport{});
    std::uint64_t a = 0, b = 0;
    {
        auto grouped = owner.activate_group(std::string(kHeightStreamingGroup));
        a = ledger.insert("heights", 300, true, ResourceKind::Buffer, "c");
        b = ledger.insert("pages", 200, false, ResourceKind::Texture, "c");
    }
    // An OwnerGroupReport holds live host-visible bytes, live device-local bytes, the peak total
    // and the live bytes per label. Unlike in a LedgerReport, a label disappears once its bytes
    // are released.
    EXPECT_EQ(ledger.owner_group_report(owner.id(), kHeightStreamingGroup),
              (OwnerGroupReport{300, 200, 500, Labels{{"heights", 300}, {"pages", 200}}}));
    // The group guard has already ended, yet the releases still reach the group's figures, so they
    // follow the entry and not what is active now. 500 falls to 200 and then 0, and the peak stays
    // 500.
    ledger.remove(a);
    ledger.remove(b);
    EXPECT_EQ(ledger.owner_group_report(owner.id(), kHeightStreamingGroup), (OwnerGroupReport{0, 0, 500, Labels{}}));
}

TEST(OwnerGroupReport, TheProcessFormReadsTheHeightStreamingGroup) {
    AllocationOwner owner;
    auto grouped = owner.activate_group(std::string(kHeightStreamingGroup));
    // The handle keeps the booking live while the report is read. With no group argument,
    // owner_group_report selects the group activated above.
    ResourceHandle handle = register_texture_with_ledger(64, "height.page", "c");
    EXPECT_EQ(owner_group_report(owner.id()), (OwnerGroupReport{0, 64, 64, Labels{{"height.page", 64}}}));
}

}  // namespace
}  // namespace qv::foundation::memory
