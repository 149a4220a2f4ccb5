/*
 * Follows a page from source payload to decoded records: decode_page on its own first, then
 * PageLoader, whose worker threads decode queued jobs. The payload helpers store each primitive's
 * index in its red channel, because decoding reorders records to suit the page's tree and the
 * tests need the way back. Loader tests send jobs, drain results with take until it returns
 * nothing, and compare the ledger with a value read beforehand. A failed load must arrive as a
 * result under the job's page id and leave the worker running, and dropping the loader must work
 * off its queue.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fake_page_source.hpp"
#include "foundation/memory/ledger.hpp"
#include "foundation/memory/owners.hpp"
#include "points/splat/page_decode.hpp"
#include "points/splat/page_loader.hpp"
#include "points/splat/surfel.hpp"

namespace qv::points::splat {
namespace {

using testing::FakePageSource;
using testing::unit_meta;

constexpr float kLoaderNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kLoaderInf = std::numeric_limits<float>::infinity();

// Makes n splats with k band triples each, stored splat by splat. Red in sh0 is the payload index,
// and red in a band is i * 100 + m, so triple 2 of splat 4 reads 402.
SplatChunk loader_splats(std::size_t n, std::size_t k) {
    SplatChunk chunk;
    for (std::size_t i = 0; i < n; ++i) {
        // Descending x, so that the tree order differs from payload order.
        chunk.positions.push_back({static_cast<float>(n - i) * 10.0f, static_cast<float>(i % 3), 0});
        chunk.scales.push_back({1, 2, 3});
        chunk.rotations.push_back({1, 0, 0, 0});
        // Stays below 1 because i is less than n, and differs from splat to splat.
        chunk.opacities.push_back(static_cast<float>(i) / static_cast<float>(n));
        chunk.sh0.push_back({static_cast<float>(i), 0.5f, 0.25f});
        for (std::size_t m = 0; m < k; ++m) {
            chunk.sh_rest.push_back({static_cast<float>(i * 100 + m), -1.0f, static_cast<float>(m)});
        }
    }
    return chunk;
}

// Red carries the index here too, and x falls from n to 1, so payload order runs against ascending
// x.
PointPayload loader_points(std::size_t n) {
    PointPayload payload;
    for (std::size_t i = 0; i < n; ++i) {
        payload.positions.push_back({static_cast<float>(n - i), 0, static_cast<float>(i % 4)});
        payload.colors.push_back({static_cast<float>(i), 0.5f, 1.0f});
    }
    return payload;
}

// Every record index appears in exactly one leaf.
void expect_leaves_cover(const std::vector<FusionNode>& nodes, std::uint32_t count) {
    std::vector<int> seen(count, 0);
    for (const auto& node : nodes) {
        if (!node.is_leaf()) continue;
        for (std::uint32_t i = 0; i < node.leaf_count(); ++i) {
            // Guards the index into seen. A failing ASSERT leaves only this helper; the calling
            // test goes on.
            ASSERT_LT(node.a + i, count);
            ++seen[node.a + i];
        }
    }
    for (std::uint32_t i = 0; i < count; ++i) EXPECT_EQ(seen[i], 1) << "record " << i;
}

TEST(DecodePage, IdentitySplatRecords) {
    SplatChunk chunk = loader_splats(1, 0);
    // The helper would place a single splat at x = 10. At the origin the box is simply three times
    // the scales on either side.
    chunk.positions[0] = {0, 0, 0};
    const auto page = decode_page(chunk, 3, 0.2f, true);
    ASSERT_TRUE(page.ok()) << page.error().message();
    ASSERT_EQ(page->nodes.size(), 1u);
    EXPECT_EQ(page->nodes[0].aabb_min, (std::array<float, 3>{-3, -6, -9}));
    EXPECT_EQ(page->nodes[0].aabb_max, (std::array<float, 3>{3, 6, 9}));
    // The six packed values 1, 0, 0, 1/4, 0, 1/9 are spread over two groups of four, and the last
    // two floats are zero.
    EXPECT_EQ(page->inv_covs[0].m0, (std::array<float, 4>{1, 0, 0, 0.25f}));
    EXPECT_EQ(page->inv_covs[0].m1, (std::array<float, 4>{0, 1.0f / 9.0f, 0, 0}));
    EXPECT_EQ(page->page_id, 3u);
    EXPECT_EQ(page->count, 1u);
    EXPECT_EQ(page->kind, PageKind::Splat);
    EXPECT_TRUE(page->points.empty());
}

TEST(DecodePage, BandOneOnlyFromThreeCoefficients) {
    struct Case {
        std::size_t k;
        float flag;
    };
    // Only the first three triples reach the record, even when k is 15. With k of 0 the band
    // fields are zero, and so is the flag in the fourth place of sh0_degree.
    for (const Case c : {Case{0, 0.0f}, Case{3, 1.0f}, Case{15, 1.0f}}) {
        const SplatChunk chunk = loader_splats(9, c.k);
        const auto page = decode_page(chunk, 0, 0.2f, true);
        ASSERT_TRUE(page.ok());
        for (const auto& s : page->splats) {
            const std::size_t idx = static_cast<std::size_t>(s.sh0_degree[0]);  // sh0 r carries the index
            EXPECT_EQ(s.sh0_degree, (std::array<float, 4>{static_cast<float>(idx), 0.5f, 0.25f, c.flag}));
            EXPECT_EQ(s.pos_opacity[3], chunk.opacities[idx]);
            for (std::size_t m = 0; m < 3; ++m) {
                const auto& band = m == 0 ? s.sh1_0 : m == 1 ? s.sh1_1 : s.sh1_2;
                const std::array<float, 4> expected =
                    c.k == 0 ? std::array<float, 4>{0, 0, 0, 0}
                             : std::array<float, 4>{static_cast<float>(idx * 100 + m), -1.0f, static_cast<float>(m), 0};
                EXPECT_EQ(band, expected) << "k " << c.k << " m " << m;
            }
        }
    }
}

TEST(DecodePage, RecordsFollowTheTreePermutation) {
    const SplatChunk chunk = loader_splats(23, 0);
    const auto splat_page = decode_page(chunk, 0, 0.2f, true);
    ASSERT_TRUE(splat_page.ok());
    ASSERT_EQ(splat_page->splats.size(), 23u);
    ASSERT_EQ(splat_page->inv_covs.size(), 23u);
    expect_leaves_cover(splat_page->nodes, 23);
    // Payload order is descending x; the tree puts the lower half first.
    EXPECT_LT(splat_page->splats.front().pos_opacity[0], splat_page->splats.back().pos_opacity[0]);
    for (const auto& node : splat_page->nodes) {
        if (!node.is_leaf()) continue;
        EXPECT_LE(node.leaf_count(), 4u);
        for (std::uint32_t i = node.a; i < node.a + node.leaf_count(); ++i) {
            const auto& p = splat_page->splats[i].pos_opacity;
            // The scale along x is 1 and the rotation is the identity, so a splat reaches 3 to
            // either side of its centre and its leaf must enclose that.
            EXPECT_GE(p[0] - 3, node.aabb_min[0]);
            EXPECT_LE(p[0] + 3, node.aabb_max[0]);
        }
    }
    const PointPayload payload = loader_points(17);
    // With the last argument false no surfels are estimated, and the points must carry the kSphere
    // word.
    const auto point_page = decode_page(payload, 0, 0.5f, false);
    ASSERT_TRUE(point_page.ok());
    expect_leaves_cover(point_page->nodes, 17);
    std::set<float> colours;
    for (const auto& p : point_page->points) {
        const auto idx = static_cast<std::size_t>(p.color[0]);
        EXPECT_EQ(p.pos_radius, (std::array<float, 4>{payload.positions[idx][0], payload.positions[idx][1],
                                                      payload.positions[idx][2], 0.5f}));
        EXPECT_EQ(p.normal_oct, surfel::kSphere);
        colours.insert(p.color[0]);
    }
    // 17 distinct tags from a payload of 17 points: none was lost or replaced by a copy of
    // another.
    EXPECT_EQ(colours.size(), 17u);
    EXPECT_NE(point_page->points.front().color[0], 0.0f);  // not payload order
}

TEST(DecodePage, SurfelWordsTravelWithTheirPoints) {
    // An 11 by 11 grid in the plane y = 0, with 0.1 between neighbours.
    PointPayload grid;
    for (int i = -5; i <= 5; ++i) {
        for (int j = -5; j <= 5; ++j) {
            grid.positions.push_back({0.1f * static_cast<float>(i), 0, 0.1f * static_cast<float>(j)});
            // The size is read before the push, so the tags run from 0 to 120.
            grid.colors.push_back({static_cast<float>(grid.colors.size()), 0, 0});
        }
    }
    // Reference words in payload order. They use the same radius as the decode below, and the page
    // must deliver the same word for a point wherever the tree has put it.
    const auto words = surfel::estimate_point_surfels(grid.positions, 0.2f);
    const auto page = decode_page(grid, 0, 0.2f, true);
    ASSERT_TRUE(page.ok());
    int surfels = 0;
    for (const auto& p : page->points) {
        EXPECT_EQ(p.normal_oct, words[static_cast<std::size_t>(p.color[0])]);
        surfels += p.normal_oct == 0xFFFF8000u;
    }
    // Keeps the comparison above from being met without this word turning up: more than 50 of the
    // 121 points must have it.
    EXPECT_GT(surfels, 50);
}

TEST(DecodePage, Refusals) {
    struct Case {
        const char* name;
        PagePayload payload;
        float radius;
        const char* message;
    };
    // Each of these payloads has one spoiled primitive among good ones. The messages name the
    // page, not the primitive.
    SplatChunk nan_position = loader_splats(3, 0);
    nan_position.positions[1][2] = kLoaderNaN;
    SplatChunk infinite_scale = loader_splats(3, 0);
    infinite_scale.scales[2][0] = kLoaderInf;
    SplatChunk zero_scale = loader_splats(3, 0);
    // A zero scale leaves the box finite, so the fault surfaces only in the inverse covariance,
    // where 1 / s^2 is infinite.
    zero_scale.scales[0][1] = 0.0f;
    SplatChunk tiny_scale = loader_splats(3, 0);
    // Positive and finite, but the square, 1e-60, is below the smallest float and its inverse,
    // 1e60, above the largest, so the inverse covariance does not fit.
    tiny_scale.scales[0] = {1e-30f, 1, 1};
    PointPayload infinite_point = loader_points(4);
    infinite_point.positions[3][0] = -kLoaderInf;
    // An empty payload is reported before a bad radius, and a bad radius before a bad position.
    // Numbers appear in plain decimals, so -1e-7 reads -0.0000001.
    const Case cases[] = {
        {"empty splats", SplatChunk{}, 0.2f, "page 7 decoded to zero primitives"},
        {"empty points", PointPayload{}, 0.2f, "page 7 decoded to zero primitives"},
        {"empty before radius", PointPayload{}, kLoaderNaN, "page 7 decoded to zero primitives"},
        {"radius 0", loader_points(2), 0.0f, "LiDAR sphelet radius must be finite and > 0, got 0"},
        {"radius -0", loader_points(2), -0.0f, "LiDAR sphelet radius must be finite and > 0, got -0"},
        {"radius NaN", loader_points(2), kLoaderNaN, "LiDAR sphelet radius must be finite and > 0, got NaN"},
        {"radius inf", loader_points(2), kLoaderInf, "LiDAR sphelet radius must be finite and > 0, got inf"},
        {"radius before position", infinite_point, -1e-7f,
         "LiDAR sphelet radius must be finite and > 0, got -0.0000001"},
        {"NaN position", nan_position, 0.2f, "page 7 contains a splat with a non-finite bounding proxy"},
        {"infinite scale", infinite_scale, 0.2f, "page 7 contains a splat with a non-finite bounding proxy"},
        {"infinite point", infinite_point, 0.2f, "page 7 contains a point with a non-finite position"},
        {"zero scale", zero_scale, 0.2f, "page 7 contains a splat with a non-finite inverse covariance"},
        {"underflowing scale", tiny_scale, 0.2f, "page 7 contains a splat with a non-finite inverse covariance"},
    };
    for (const auto& c : cases) {
        const auto page = decode_page(c.payload, 7, c.radius, true);
        ASSERT_FALSE(page.ok()) << c.name;
        EXPECT_EQ(page.error().kind(), ErrorKind::Upload) << c.name;
        EXPECT_EQ(page.error().message(), c.message) << c.name;
    }
    // A radius of 1e-7 is a valid radius: the message form is the caller's.
    const auto small = decode_page(loader_points(2), 7, 1e-7f, true);
    EXPECT_TRUE(small.ok());
}

// The metas claim one primitive per page while the payloads set below hold more. The loads in the
// booking test still succeed, so the two need not agree.
std::shared_ptr<FakePageSource> fake_source(PageKind kind, std::size_t pages) {
    std::vector<PageMeta> metas(pages, unit_meta(1, kind));
    return std::make_shared<FakePageSource>(kind, metas);
}

// Wraps the list in the shared const form that PageLoader::start takes. A test that keeps its own
// pointer to a source can still read that source's counters afterwards.
SharedPageSources list_of(std::vector<std::shared_ptr<const PageSource>> sources) {
    return std::make_shared<const PageSources>(std::move(sources));
}

// Works on Linux, where each thread of the process has a directory under /proc/self/task with its
// name in comm. The newline after each name lets a search match the end of a name too.
std::string system_thread_names() {
    std::string names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names += name + "\n";
    }
    return names;
}

TEST(PageLoader, ZeroThreadsStartOneNamedWorker) {
    // A request for zero threads still starts one worker; with none, queued jobs would never be
    // decoded.
    auto loader = PageLoader::start(list_of({}), true, 0, foundation::memory::AllocationOwner(), 0.2f);
    ASSERT_TRUE(loader.ok());
    EXPECT_EQ((*loader)->worker_names(), (std::vector<std::string>{"fusion-page-loader-0"}));
    // Linux keeps at most 15 characters of a thread name, which cuts fusion-page-loader-0 to
    // fusion-page-loa. worker_names() reports the full form.
    EXPECT_NE(system_thread_names().find("fusion-page-loa\n"), std::string::npos);
    auto three = PageLoader::start(list_of({}), true, 3, foundation::memory::AllocationOwner(), 0.2f);
    ASSERT_TRUE(three.ok());
    EXPECT_EQ((*three)->worker_names(),
              (std::vector<std::string>{"fusion-page-loader-0", "fusion-page-loader-1", "fusion-page-loader-2"}));
}

TEST(PageLoader, BooksPagesUnderTheOwnerUntilDropped) {
    auto splat_source = fake_source(PageKind::Splat, 1);
    splat_source->payload = [](std::uint32_t) {
        return Result<SharedPayload>(std::make_shared<const PagePayload>(loader_splats(10, 3)));
    };
    auto point_source = fake_source(PageKind::Point, 1);
    point_source->payload = [](std::uint32_t) {
        return Result<SharedPayload>(std::make_shared<const PagePayload>(loader_points(6)));
    };
    const foundation::memory::AllocationOwner owner;
    const auto live = [] { return foundation::memory::AllocationLedger::global().totals().live_host_visible_bytes; };
    const std::uint64_t before = live();
    auto loader = PageLoader::start(list_of({splat_source, point_source}), true, 2, owner, 0.2f);
    ASSERT_TRUE(loader.ok());
    (*loader)->send({0, 0, 11});
    (*loader)->send({1, 0, 12});
    // A job counts from send until its result is taken, so this holds however far the two workers
    // have got.
    EXPECT_EQ((*loader)->in_flight(), 2u);
    // The loop relies on take waiting for jobs that are still being decoded; an early empty return
    // would leave results missing. Two workers may finish in either order, so results are told
    // apart by kind and not by position.
    std::vector<PageLoadResult> results;
    while (auto result = (*loader)->take()) results.push_back(std::move(*result));
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ((*loader)->in_flight(), 0u);
    std::uint64_t booked = 0;
    for (auto& result : results) {
        ASSERT_TRUE(result.outcome.ok()) << result.outcome.error().message();
        const DecodedPage& page = *result.outcome;
        EXPECT_EQ(page.page_id, result.page_id);
        // A splat takes 80 bytes of record and 32 of inverse covariance, a point 32, and each tree
        // node 32. Ten splats are 1120 bytes before nodes, six points 192.
        const std::uint64_t expected = page.kind == PageKind::Splat ? 112u * 10 + 32u * page.nodes.size()
                                                                     : 32u * (6 + page.nodes.size());
        EXPECT_EQ(page.allocation.size(), expected);
        const auto entry = foundation::memory::AllocationLedger::global().entry(page.allocation.id());
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->owner, owner.id());
        EXPECT_EQ(entry->label, "fusion-decoded-page");
        EXPECT_TRUE(entry->host_visible);
        booked += expected;
    }
    EXPECT_EQ(live() - before, booked);
    // The booking belongs to the decoded page, so dropping the results returns the bytes while the
    // loader is still there.
    results.clear();
    EXPECT_EQ(live(), before);
}

TEST(PageLoader, FailuresAreTaggedAndTheWorkerGoesOn) {
    auto source = fake_source(PageKind::Splat, 4);
    // One page per outcome: an exception, an error result, a payload that decode_page refuses, and
    // a good one.
    source->payload = [](std::uint32_t page) -> Result<SharedPayload> {
        if (page == 0) throw std::runtime_error("disk on fire");
        if (page == 1) return unexpected(Error::io("read failed"));
        if (page == 2) return SharedPayload(std::make_shared<const PagePayload>(SplatChunk{}));
        return SharedPayload(std::make_shared<const PagePayload>(loader_splats(2, 0)));
    };
    // With a single worker the last page can succeed only if that thread has outlived the three
    // failures before it.
    auto loader = PageLoader::start(list_of({source}), true, 1, foundation::memory::AllocationOwner(), 0.2f);
    ASSERT_TRUE(loader.ok());
    // The third number is the id that results carry. Starting at 40 keeps it apart from the page
    // index, so a message shows which of the two it uses.
    for (std::uint32_t page = 0; page < 4; ++page) (*loader)->send({0, page, 40 + page});
    std::map<std::uint32_t, std::string> outcomes;
    while (auto result = (*loader)->take()) {
        outcomes[result->page_id] = result->outcome.ok() ? "ok" : result->outcome.error().display();
    }
    // The exception becomes an Upload error that names the page id, while the source's own IO
    // error passes through unchanged.
    EXPECT_EQ(outcomes[40], "Upload error: page 40 load ended abnormally: disk on fire");
    EXPECT_EQ(outcomes[41], "IO error: read failed");
    EXPECT_EQ(outcomes[42], "Upload error: page 42 decoded to zero primitives");
    EXPECT_EQ(outcomes[43], "ok");
    EXPECT_EQ((*loader)->in_flight(), 0u);
    // With nothing in flight take returns empty instead of waiting for a result that cannot come.
    EXPECT_FALSE((*loader)->take().has_value());
}

TEST(PageLoader, DroppingDecodesTheQueuedJobsAndReleasesThem) {
    auto source = fake_source(PageKind::Point, 1);
    source->payload = [](std::uint32_t) {
        // Slows each load so that jobs pile up: 30 loads of 2 ms on two workers need about 30 ms,
        // so most should still be queued when the loader goes out of scope.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return Result<SharedPayload>(std::make_shared<const PagePayload>(loader_points(50)));
    };
    const auto live = [] { return foundation::memory::AllocationLedger::global().totals().live_host_visible_bytes; };
    const std::uint64_t before = live();
    {
        auto loader = PageLoader::start(list_of({source}), true, 2, foundation::memory::AllocationOwner(), 0.2f);
        ASSERT_TRUE(loader.ok());
        // No result is taken, so releasing the decoded pages is left entirely to the loader.
        for (std::uint32_t i = 0; i < 30; ++i) (*loader)->send({0, 0, i});
    }
    // The count reaches 30 only if destruction waits until the workers have emptied the queue. The
    // ledger check then shows that the untaken pages have given back their bytes.
    EXPECT_EQ(source->loads.load(), 30);
    EXPECT_EQ(live(), before);
}

}  // namespace
}  // namespace qv::points::splat
