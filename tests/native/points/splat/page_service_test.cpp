/*
 * Runs the paging service on the CPU against a fake page source and a simulated page table, and
 * checks what a service call reads, uploads, publishes and reports. Most tests build a rig, let
 * rays mark the table, then call the service, which reads the marks, sends load jobs, uploads
 * decoded pages into slots and writes the table back. The table words are the shared state: rays
 * add to them and a publish replaces them, so trace comes before the call that should see it. The
 * last two tests check the slot capacity rules without a rig.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <thread>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_page_source.hpp"
#include "foundation/memory/owners.hpp"
#include "points/splat/fused_scene.hpp"
#include "points/splat/fusion_params.hpp"
#include "points/splat/page_service.hpp"

namespace qv::points::splat {
namespace {

using testing::FakePageSource;
using testing::unit_meta;

// The GPU half as the kernel would leave it: a table that rays fill in, and
// a log of what the host read, wrote and uploaded.
class SimulatedTable final : public PageTableDevice {
public:
    explicit SimulatedTable(const PageTableCopy& initial) : words(initial.words().begin(), initial.words().end()) {}

    // One frame of rays, one entry per ray: the page it reached.
    void trace(const std::vector<std::uint32_t>& rays) {
        // Misses count rays, not pages: seven rays to one absent page add seven to its request
        // word and seven to the miss word. A resident page gets a flag instead, so repeated hits
        // leave it at 1. Nothing is cleared here, so the counts of several traces add up until a
        // publish replaces the table.
        for (const std::uint32_t p : rays) {
            if (words[page_table_slot_word(p)] == kPageNotResident) {
                ++words[page_table_request_word(p)];
                ++words[kPageTableMissWord];
            } else {
                words[page_table_touched_word(p)] = 1;
            }
        }
    }

    Result<std::vector<std::uint32_t>> read_table(std::uint64_t bytes) override {
        // Logged in bytes, before the division into words, so a test can tell a header read from a
        // read of the whole table.
        reads.push_back(bytes);
        return std::vector<std::uint32_t>(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(bytes / 4));
    }
    // Each page has four words after the four-word header, and the first of them is its slot. So a
    // / 4 - 1 turns a word offset into a page: offset 12 is page 2. Pages of different kinds may
    // hold the same slot number. ADD_FAILURE records a clash without ending the test.
    Result<void> write_table(std::span<const std::uint32_t> table) override {
        // No published table may list two pages in one slot of one kind.
        for (std::size_t a = 4; a < table.size(); a += 4)
            for (std::size_t b = a + 4; b < table.size(); b += 4)
                if (table[a] != kPageNotResident && table[a] == table[b] && kinds[a / 4 - 1] == kinds[b / 4 - 1])
                    ADD_FAILURE() << "pages " << a / 4 - 1 << " and " << b / 4 - 1 << " share slot " << table[a];
        words.assign(table.begin(), table.end());
        ++publishes;
        return {};
    }
    Result<void> upload_page(const DecodedPage& page, std::uint32_t slot) override {
        uploads.push_back({page.page_id, slot});
        return {};
    }

    std::vector<std::uint32_t> words;
    // Indexed by page id. It is filled after construction and must be complete before the first
    // publish, as write_table looks kinds up when two pages list the same slot.
    std::vector<PageKind> kinds;
    std::vector<std::uint64_t> reads;
    int publishes = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> uploads;  // page, slot
};

// Splats one unit apart on x. The count comes from n alone, so a test can return a page larger
// than its metadata announced.
SharedPayload splat_payload(std::size_t n) {
    SplatChunk chunk;
    for (std::size_t i = 0; i < n; ++i) {
        chunk.positions.push_back({static_cast<float>(i), 0, 0});
        chunk.scales.push_back({0.1f, 0.1f, 0.1f});
        chunk.rotations.push_back({1, 0, 0, 0});
        chunk.opacities.push_back(0.5f);
        chunk.sh0.push_back({1, 1, 1});
    }
    return std::make_shared<const PagePayload>(std::move(chunk));
}

// The defaults give every page a slot, so nothing competes for one unless a test lowers
// splat_slots. Designated initializers must follow the declaration order, so the place of a new
// field matters to the tests that name several.
struct Setup {
    std::uint32_t pages = 4;
    std::uint32_t splat_slots = 4;
    PagingPolicy policy = PagingPolicy::Exact;
    std::uint32_t loader_threads = 1;
    std::uint32_t primitives_per_page = 3;
    std::uint32_t capacity = 4;
};

// Members are destroyed in reverse order, so the service goes before the scene it was started on.
// The scene sits behind a pointer and keeps its address when the rig is moved.
struct Rig {
    std::shared_ptr<FakePageSource> source;
    std::unique_ptr<FusedScene> scene;
    std::unique_ptr<PageService> service;
    std::unique_ptr<SimulatedTable> gpu;
};

Rig make_rig(const Setup& setup) {
    Rig rig;
    std::vector<PageMeta> metas(setup.pages, unit_meta(setup.primitives_per_page, PageKind::Splat));
    rig.source = std::make_shared<FakePageSource>(PageKind::Splat, metas);
    const std::uint32_t n = setup.primitives_per_page;
    // Captures n by value because the closure outlives this function. Tests can still replace the
    // payload before their first trace, since loads start when a serviced miss asks for them.
    rig.source->payload = [n](std::uint32_t) -> Result<SharedPayload> { return splat_payload(n); };
    FusionArguments arguments;
    arguments.splat_slots = setup.splat_slots;
    // No test page uses the point slot, but its count appears in the budget message that a test
    // below compares in full.
    arguments.point_slots = 1;
    arguments.page_capacity = setup.capacity;
    arguments.loader_threads = setup.loader_threads;
    arguments.policy = setup.policy == PagingPolicy::Exact ? "exact" : "progressive";
    auto params = fusion_params(arguments);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return a Rig.
    EXPECT_TRUE(params.ok());
    auto scene = FusedScene::create({rig.source}, params.value());
    EXPECT_TRUE(scene.ok()) << (scene.ok() ? "" : scene.error().message());
    rig.scene = std::make_unique<FusedScene>(std::move(scene).value());
    auto service = PageService::start(*rig.scene, foundation::memory::AllocationOwner());
    EXPECT_TRUE(service.ok());
    rig.service = std::move(service).value();
    rig.gpu = std::make_unique<SimulatedTable>(rig.service->table());
    rig.gpu->kinds.assign(setup.pages, PageKind::Splat);
    return rig;
}

// The parentheses matter: they make count copies of page, where braces would make a list of two
// numbers.
std::vector<std::uint32_t> rays_to(std::uint32_t page, int count) { return std::vector<std::uint32_t>(count, page); }

TEST(PageService, AFrameWithoutMissesReadsOnlyTheHeader) {
    Rig rig = make_rig({});
    auto report = rig.service->service(*rig.gpu, 1);
    ASSERT_TRUE(report.ok());
    EXPECT_EQ(report->misses + report->requested + report->admitted + report->deferred, 0u);
    // Sixteen bytes are the four header words. With no miss counted there, the page entries hold
    // no request to look for.
    EXPECT_EQ(rig.gpu->reads, (std::vector<std::uint64_t>{16}));
    // Published all the same, so the touched flags it may have set are
    // cleared before the next frame sets its own.
    EXPECT_EQ(rig.gpu->publishes, 1);
    EXPECT_EQ(rig.source->loads.load(), 0);
    EXPECT_EQ(rig.service->stats().services, 1u);
}

TEST(PageService, MissesAreLoadedByDemandAndAdmitted) {
    Rig rig = make_rig({.pages = 4, .splat_slots = 4});
    // Page 2 has the most rays and goes first although it is traced last; pages 1 and 3 tie at
    // seven and the smaller id wins. The load order is therefore 2, 1, 3, and the misses are 7 + 7
    // + 9 = 23.
    std::vector<std::uint32_t> rays = rays_to(1, 7);
    for (auto r : rays_to(3, 7)) rays.push_back(r);
    for (auto r : rays_to(2, 9)) rays.push_back(r);
    rig.gpu->trace(rays);
    auto report = rig.service->service(*rig.gpu, 1);
    ASSERT_TRUE(report.ok()) << report.error().message();
    EXPECT_EQ(report->misses, 23u);
    EXPECT_EQ(report->requested, 3u);
    EXPECT_EQ(report->admitted, 3u);
    // The header reports misses, so a second read fetches the whole table: the header and four
    // page entries of 16 bytes each, 80 in all.
    EXPECT_EQ(rig.gpu->reads, (std::vector<std::uint64_t>{16, 5 * 16}));
    // One worker: results come back in send order, and slots fill in order.
    EXPECT_EQ(rig.gpu->uploads, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{2, 0}, {1, 1}, {3, 2}}));
    EXPECT_EQ(rig.gpu->publishes, 1);
    EXPECT_EQ(rig.gpu->words[0], 0u);
    for (std::uint32_t p = 0; p < 4; ++p) {
        EXPECT_EQ(rig.gpu->words[page_table_request_word(p)], 0u) << p;
        // The loop includes page 0, which no ray reached, so host and table must also agree on a
        // page that was not loaded.
        EXPECT_EQ(rig.gpu->words[page_table_slot_word(p)], rig.service->residency().slot(p)) << p;
    }
    EXPECT_EQ(rig.service->loader().in_flight(), 0u);
    const PagingStats stats = rig.service->stats();
    EXPECT_EQ(stats.miss_events, 23u);
    EXPECT_EQ(stats.loads, 3u);
    EXPECT_EQ(stats.resident_pages, 3u);
}

TEST(PageService, AnOutstandingPageGetsNoSecondJob) {
    // Progressive is needed here: an exact call would wait for the load, the load waits for the
    // promise, and the promise is set further down.
    Rig rig = make_rig({.policy = PagingPolicy::Progressive});
    // Hold the loader on page 0 until the second frame was serviced.
    std::promise<void> release;
    // The promise is declared after the rig and so destroyed before it. If an assertion returns
    // early, its destruction makes the future ready too, and the loader thread is not left
    // waiting.
    std::shared_future<void> released = release.get_future().share();
    rig.source->payload = [released](std::uint32_t) -> Result<SharedPayload> {
        released.wait();
        return splat_payload(3);
    };
    rig.gpu->trace(rays_to(0, 2));
    auto first = rig.service->service(*rig.gpu, 1);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first->requested, 1u);
    EXPECT_EQ(first->admitted, 0u);
    rig.gpu->trace(rays_to(0, 2));
    auto second = rig.service->service(*rig.gpu, 2);
    ASSERT_TRUE(second.ok());
    // Two and not four: the first call published cleared counters even though it admitted nothing.
    EXPECT_EQ(second->misses, 2u);
    EXPECT_EQ(second->requested, 0u);
    EXPECT_EQ(rig.service->in_flight_pages(), (std::vector<std::uint32_t>{0}));
    release.set_value();
    // Nothing was traced: the header shows no misses, the result is admitted.
    ServiceReport third;
    // The worker finishes at its own pace, so the test polls, with a 1 ms sleep after each empty
    // round and a limit that turns a lost result into a failure instead of a hang.
    for (int round = 0; round < 2000 && third.admitted == 0; ++round) {
        auto r = rig.service->service(*rig.gpu, 3);
        ASSERT_TRUE(r.ok());
        third = r.value();
        if (third.admitted == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(third.admitted, 1u);
    EXPECT_EQ(rig.source->loads.load(), 1);
    EXPECT_TRUE(rig.service->in_flight_pages().empty());
}

TEST(PageService, WorkingSetBeyondTheUnpinnedSlots) {
    for (const PagingPolicy policy : {PagingPolicy::Exact, PagingPolicy::Progressive}) {
        const bool exact = policy == PagingPolicy::Exact;
        Rig rig = make_rig({.pages = 4, .splat_slots = 2, .policy = policy});
        // One ray each, so the four pages tie and load in id order. Pages 0 and 1 take the two
        // slots and stay pinned by this frame, which leaves 2 and 3 without one.
        rig.gpu->trace({0, 1, 2, 3});
        auto report = rig.service->service(*rig.gpu, 1);
        if (exact) {
            ASSERT_FALSE(report.ok());
            EXPECT_EQ(report.error().kind(), ErrorKind::Budget);
            EXPECT_EQ(report.error().message(),
                      "fused scene working set does not fit the residency pool: 2 page(s) needed by the current "
                      "frame could not be admitted (2 splat slots, 1 point slots, all pinned); raise the pool or use "
                      "the progressive policy");
            // The failed call publishes nothing, yet pages 0 and 1 stay admitted on the host side,
            // as the checks after the branch show.
            EXPECT_EQ(rig.gpu->publishes, 0);
        } else {
            // Progressive may not have the results yet; take them all.
            ServiceReport total;
            // The loop variable just counts rounds; the service gets 1 each time. That keeps the
            // pages admitted in earlier rounds pinned, so late results are deferred and do not
            // evict them.
            for (std::uint64_t tick = 1; total.admitted + total.deferred < 4; ++tick) {
                ASSERT_LT(tick, 5000u);
                if (tick > 1) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    report = rig.service->service(*rig.gpu, 1);
                }
                ASSERT_TRUE(report.ok());
                total.admitted += report->admitted;
                total.deferred += report->deferred;
            }
            EXPECT_EQ(total.deferred, 2u);
            // The deferred pages are asked for again by the next frame.
            rig.gpu->trace({0, 1, 2, 3});
            // Pages 0 and 1 are hits now, which leaves 2 and 3 to request. How many of their
            // results arrive within this call depends on the worker, so the total below is
            // compared with whatever this report deferred.
            auto again = rig.service->service(*rig.gpu, 2);
            ASSERT_TRUE(again.ok());
            EXPECT_EQ(again->requested, 2u);
            // Results that arrive now find both slots pinned by frame 2.
            EXPECT_EQ(rig.service->stats().deferred_pages, 2u + again->deferred);
        }
        EXPECT_EQ(rig.service->residency().resident_pages(), 2u) << exact;
        EXPECT_TRUE(rig.service->residency().resident(0)) << exact;
        EXPECT_TRUE(rig.service->residency().resident(1)) << exact;
        if (exact) {
            EXPECT_EQ(rig.service->stats().deferred_pages, 2u);
        }
    }
}

TEST(PageService, StreamingTwoPagesThroughOneSlot) {
    Rig rig = make_rig({.pages = 2, .splat_slots = 1});
    std::uint64_t tick = 0;
    for (const std::uint32_t page : {0u, 1u, 0u}) {
        rig.gpu->trace({page});
        // The tick has to grow, so that the page of the previous frame is no longer pinned and can
        // give up the slot. The order 0, 1, 0 costs three loads but two evictions, as the first
        // page finds the slot free.
        auto report = rig.service->service(*rig.gpu, ++tick);
        ASSERT_TRUE(report.ok()) << report.error().message();
        EXPECT_EQ(report->admitted, 1u);
        EXPECT_EQ(rig.gpu->words[page_table_slot_word(page)], 0u);
        EXPECT_EQ(rig.gpu->words[page_table_slot_word(1 - page)], kPageNotResident);
    }
    const PagingStats stats = rig.service->stats();
    EXPECT_EQ(stats.loads, 3u);
    EXPECT_EQ(stats.evictions, 2u);
    EXPECT_EQ(stats.peak_resident_pages, 1u);
    EXPECT_EQ(stats.services, 3u);
}

TEST(PageService, ErrorsEndTheCall) {
    struct Case {
        std::string name;
        std::function<Result<SharedPayload>(std::uint32_t)> payload;
        std::uint32_t capacity;
        ErrorKind kind;
        std::string message;
    };
    const std::vector<Case> cases = {
        // The tree of 5 splats in leaves of 4 needs 3 nodes; capacity 2 gives
        // a node budget of 2.
        {"beyond the slot capacity", [](std::uint32_t) -> Result<SharedPayload> { return splat_payload(5); }, 2,
         ErrorKind::Render, "page 0 decoded to 3 nodes / 5 primitives, beyond the slot capacity"},
        {"a source that faults", [](std::uint32_t) -> Result<SharedPayload> { throw std::runtime_error("disk gone"); },
         4, ErrorKind::Upload, "page 0 load ended abnormally: disk gone"},
        {"a source that fails", [](std::uint32_t) -> Result<SharedPayload> { return unexpected(Error::io("bad")); },
         4, ErrorKind::Io, "bad"},
    };
    // An exception from the source comes back as an Upload error that names the page, while an
    // error it returns keeps its own kind and text.
    for (const Case& c : cases) {
        // The metadata announces one primitive, which fits each capacity used here, so the rig
        // starts and the oversized page is noticed once it is decoded.
        Rig rig = make_rig({.pages = 1, .splat_slots = 1, .primitives_per_page = 1, .capacity = c.capacity});
        rig.source->payload = c.payload;
        rig.gpu->trace({0});
        auto report = rig.service->service(*rig.gpu, 1);
        ASSERT_FALSE(report.ok()) << c.name;
        EXPECT_EQ(report.error().kind(), c.kind) << c.name;
        EXPECT_EQ(report.error().message(), c.message) << c.name;
        EXPECT_FALSE(rig.service->residency().resident(0)) << c.name;
        // A failed page has to leave the in-flight set, or a later miss on it would count as
        // outstanding and send no new job.
        EXPECT_TRUE(rig.service->in_flight_pages().empty()) << c.name;
        EXPECT_EQ(rig.service->loader().in_flight(), 0u) << c.name;
    }
}

TEST(PageService, AJobLeftOutByAnErrorIsTakenByTheNextExactCall) {
    Rig rig = make_rig({.pages = 2, .splat_slots = 2});
    // Page 0 fails on its first load only.
    auto failed = std::make_shared<std::atomic<bool>>(false);
    // std::function needs a copyable closure and an atomic cannot be copied, so the copies share
    // one flag through the pointer.
    rig.source->payload = [failed](std::uint32_t page) -> Result<SharedPayload> {
        // exchange returns the old value: false on the first load of page 0, true afterwards. The
        // page is tested first, so a load of page 1 does not use up the failure.
        if (page == 0 && !failed->exchange(true)) return unexpected(Error::io("page 0 unreadable"));
        return splat_payload(3);
    };
    // Page 0 has more rays, so its job goes first; one worker answers in
    // that order, and the error ends the call before page 1's result.
    rig.gpu->trace({0, 0, 1});
    auto first = rig.service->service(*rig.gpu, 1);
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error().message(), "page 0 unreadable");
    EXPECT_EQ(rig.service->in_flight_pages(), (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(rig.service->loader().in_flight(), 1u);
    EXPECT_EQ(rig.gpu->publishes, 0);
    // The counters were not cleared: the next call sees the same misses,
    // sends page 0 again and waits for both results.
    auto second = rig.service->service(*rig.gpu, 2);
    ASSERT_TRUE(second.ok()) << second.error().message();
    // The single trace still counts as 2 + 1 misses. Page 1 is in flight from the first call, so
    // one new job is enough for two admissions.
    EXPECT_EQ(second->misses, 3u);
    EXPECT_EQ(second->requested, 1u);
    EXPECT_EQ(second->admitted, 2u);
    EXPECT_EQ(rig.service->loader().in_flight(), 0u);
    EXPECT_TRUE(rig.service->residency().resident(0));
    EXPECT_TRUE(rig.service->residency().resident(1));
    EXPECT_EQ(rig.gpu->publishes, 1);
}

TEST(PageService, APageBeyondOneSlotIsRefused) {
    // C = 5: N = 6 nodes and five primitives fit one slot.
    const struct {
        std::uint32_t nodes, count;
        const char* display;  // nullptr when the page fits
    } cases[] = {
        {6, 5, nullptr},
        {7, 5, "[Render] Render error: page 3 decoded to 7 nodes / 5 primitives, beyond the slot capacity"},
        {1, 6, "[Render] Render error: page 3 decoded to 1 nodes / 6 primitives, beyond the slot capacity"},
    };
    for (const auto& c : cases) {
        // The payload sets the primitive count and the resize sets the node count, so each limit
        // can be exceeded alone. The first row sits exactly on both limits and must pass.
        auto page = decode_page(*splat_payload(c.count), 3, 0.1f, false);
        ASSERT_TRUE(page.ok()) << page.error().display();
        page->nodes.resize(c.nodes);  // as a tree beyond the node budget would be
        const auto refusal = slot_capacity_refusal(*page, slot_node_budget(5), 5);
        if (!c.display) {
            EXPECT_FALSE(refusal.has_value()) << c.nodes;
            continue;
        }
        ASSERT_TRUE(refusal.has_value()) << c.nodes;
        // As the binding layer raises it: the kind's label, then the text.
        EXPECT_EQ("[" + std::string(refusal->label()) + "] " + refusal->display(), c.display);
    }
}

TEST(PageService, SlotNodeBudget) {
    // The rows agree with rounding the capacity up to an even number, with a floor of one node: 5
    // gives 6, 4 stays 4, and 0 gives 1.
    for (const auto& [capacity, nodes] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
             {0, 1}, {1, 2}, {4, 4}, {5, 6}, {4096, 4096}, {65535, 65536}}) {
        EXPECT_EQ(slot_node_budget(capacity), nodes) << capacity;
    }
}

}  // namespace
}  // namespace qv::points::splat
