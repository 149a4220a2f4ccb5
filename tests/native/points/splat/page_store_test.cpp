/*
 * Exercises the page store file from writing to reading: a writer takes pages one by one, finish
 * completes the file, and opening it gives an object that loads pages on demand. Most tests start
 * from one ten-splat store, then compare it with its source values, damage its bytes, shorten it
 * or try to replace it. The expected sizes rest on a layout of a 96-byte header, the page records,
 * and a closing index of 56 bytes per page. Each test works in its own temporary directory, and
 * finish must run before a store can be opened.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "foundation/memory/ledger.hpp"
#include "points/splat/page_store.hpp"
#include "support/temp_dir.hpp"

namespace qv::points::splat {
namespace {

// n splats along x with distinct attributes; `triples` band triples each.
SplatChunk splats(std::size_t n, std::size_t triples = 0, float x0 = 0) {
    SplatChunk chunk;
    for (std::size_t i = 0; i < n; ++i) {
        const float f = static_cast<float>(i);
        chunk.positions.push_back({x0 + f, 2 * f, -f});
        chunk.scales.push_back({0.1f, 0.2f, 0.3f});
        chunk.rotations.push_back({1, 0, 0, 0});
        chunk.opacities.push_back(0.5f);
        chunk.sh0.push_back({f, 0.5f, -f});
        // The triples of all splats share one flat list, so triple j of splat i sits at i *
        // triples + j.
        for (std::size_t j = 0; j < triples; ++j) chunk.sh_rest.push_back({f, static_cast<float>(j), 1});
    }
    return chunk;
}

// Binary mode keeps the bytes unchanged, which the size checks and the offset patches depend on.
std::string bytes_of(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The stream is a temporary, destroyed at the end of the statement, so the bytes are flushed
// before a caller opens the file.
void put_bytes(const std::string& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

class PageStore : public ::qv::testing::TempDirTest {
protected:
    // Ten splats of degree 1 in pages of at most four: 4, 4, 2.
    std::string ten_splat_store(const std::string& name = "ten.qvps") {
        const std::string file = path(name);
        auto writer = PageStoreWriter::create(file, PageKind::Splat, 4, 1);
        EXPECT_TRUE(writer.ok());
        const SplatChunk all = splats(10, 3);
        // Starts at 0, 4 and 8; the min in the inner loop ends the last page at 10, leaving it two
        // splats.
        for (std::size_t start = 0; start < 10; start += 4) {
            SplatChunk page;
            for (std::size_t i = start; i < std::min<std::size_t>(start + 4, 10); ++i) {
                page.positions.push_back(all.positions[i]);
                page.scales.push_back(all.scales[i]);
                page.rotations.push_back(all.rotations[i]);
                page.opacities.push_back(all.opacities[i]);
                page.sh0.push_back(all.sh0[i]);
                for (int j = 0; j < 3; ++j) page.sh_rest.push_back(all.sh_rest[i * 3 + j]);
            }
            // EXPECT is used because the ASSERT macros return void and cannot stand in a function
            // that returns a string.
            EXPECT_TRUE(writer->push_splat_page(page).ok());
        }
        // Finish takes the writer as an rvalue, so nothing may be pushed afterwards.
        auto summary = std::move(*writer).finish();
        EXPECT_TRUE(summary.ok());
        return file;
    }
    std::string open_failure(const std::string& file) {
        auto store = PageStoreFile::open(file);
        if (store.ok()) return "(opened)";
        EXPECT_EQ(store.error().kind(), ErrorKind::Upload);
        const std::string lead = "page store " + file + ": ";
        const std::string message = store.error().message();
        EXPECT_EQ(message.rfind(lead, 0), 0u) << message;
        // The min keeps substr from throwing when a message is shorter than the lead; the check
        // above has then already failed.
        return message.substr(std::min(lead.size(), message.size()));
    }
};

TEST(PageStoreRecords, SizesFollowTheShDegree) {
    // Degree 0 takes 56 bytes, and higher degrees add 12 bytes per band triple: 3 triples give 56
    // + 36 = 92, 8 give 152 and 15 give 236.
    EXPECT_EQ(splat_record_bytes(0), 56u);
    EXPECT_EQ(splat_record_bytes(1), 92u);
    EXPECT_EQ(splat_record_bytes(2), 152u);
    EXPECT_EQ(splat_record_bytes(3), 236u);
    EXPECT_EQ(kPointRecordBytes, 16u);
}

TEST_F(PageStore, AnEmptyStoreIsItsHeaderAndOpens) {
    const std::string file = path("empty.qvps");
    auto writer = PageStoreWriter::create(file, PageKind::Splat, 8, 0);
    ASSERT_TRUE(writer.ok());
    auto summary = std::move(*writer).finish();
    ASSERT_TRUE(summary.ok()) << summary.error().message();
    EXPECT_EQ(summary->page_count, 0u);
    EXPECT_EQ(summary->primitive_count, 0u);
    EXPECT_EQ(summary->payload_bytes, 0u);
    EXPECT_EQ(summary->file_bytes, 96u);
    const std::string bytes = bytes_of(file);
    ASSERT_EQ(bytes.size(), 96u);
    EXPECT_EQ(bytes.substr(0, 8), "QVXPGST1");
    float bounds[6];
    // Six floats from offset 56, the minimum corner before the maximum. With no page to widen them
    // they keep the inverted infinities, the neutral start for taking minima and maxima.
    std::memcpy(bounds, bytes.data() + 56, 24);
    EXPECT_EQ(bounds[0], std::numeric_limits<float>::infinity());
    EXPECT_EQ(bounds[5], -std::numeric_limits<float>::infinity());
    auto store = PageStoreFile::open(file);
    ASSERT_TRUE(store.ok()) << store.error().message();
    EXPECT_EQ(store->page_count(), 0u);
    EXPECT_EQ(store->logical_primitives(), 0u);
}

TEST_F(PageStore, WriterRefusesBadParametersAndPagesWithoutChange) {
    EXPECT_EQ(PageStoreWriter::create(path("a"), PageKind::Splat, 0, 0).error().message(),
              "page store capacity must be at least one primitive");
    EXPECT_EQ(PageStoreWriter::create(path("a"), PageKind::Splat, 4, 4).error().message(),
              "page store SH degree must be 0..=3, got 4");
    auto writer = PageStoreWriter::create(path("a"), PageKind::Splat, 4, 1);
    ASSERT_TRUE(writer.ok());
    EXPECT_EQ(writer->push_splat_page(splats(0)).error().message(),
              "page of 0 primitives violates the store capacity 1..=4");
    // Three triples per splat are right for degree 1, so the page size is the one fault here. The
    // next push reverses this: one splat fits, but its 8 triples do not.
    EXPECT_EQ(writer->push_splat_page(splats(5, 3)).error().message(),
              "page of 5 primitives violates the store capacity 1..=4");
    EXPECT_EQ(writer->push_splat_page(splats(1, 8)).error().message(),
              "splat page carries 8 SH coefficients, expected 3 for degree 1");
    EXPECT_EQ(writer->page_count(), 0u);
    // A push returns the index of its page. Getting 0 after three refusals shows that they left
    // the writer unchanged, and four splats exactly fill the capacity.
    EXPECT_EQ(*writer->push_splat_page(splats(4, 3)), 0u);
    auto points = PageStoreWriter::create(path("b"), PageKind::Point, 4, 0);
    ASSERT_TRUE(points.ok());
    EXPECT_EQ(points->push_splat_page(splats(1)).error().message(), "cannot push splats into a point page store");
}

TEST_F(PageStore, PagesReadBackWithTheirValuesAndLabel) {
    const std::string file = ten_splat_store();
    // The header, ten degree 1 records and three index entries: 96 + 920 + 168 = 1184 bytes, with
    // no padding between pages.
    EXPECT_EQ(bytes_of(file).size(), 96u + 10u * 92u + 3u * 56u);
    auto store = PageStoreFile::open(file);
    ASSERT_TRUE(store.ok()) << store.error().message();
    EXPECT_EQ(store->label(), "page-store[3 pages, 10 primitives] " + file);
    EXPECT_EQ(store->sh_degree(), 1u);
    const SplatChunk all = splats(10, 3);
    // Runs on across pages, so that splat i of a page is compared with its place in the full list.
    std::size_t next = 0;
    for (std::uint32_t page = 0; page < 3; ++page) {
        auto payload = store->load(page);
        ASSERT_TRUE(payload.ok()) << payload.error().message();
        const SplatChunk& chunk = std::get<SplatChunk>(**payload);
        EXPECT_EQ(chunk.positions.size(), page < 2 ? 4u : 2u);
        for (std::size_t i = 0; i < chunk.positions.size(); ++i, ++next) {
            // Positions are stored relative to the page origin and added back on load, which can
            // round, so they get a tolerance. The other attributes must match exactly.
            for (int a = 0; a < 3; ++a) EXPECT_NEAR(chunk.positions[i][a], all.positions[next][a], 1e-5);
            EXPECT_EQ(chunk.scales[i], all.scales[next]);
            EXPECT_EQ(chunk.sh0[i], all.sh0[next]);
            EXPECT_EQ(chunk.sh_rest[i * 3 + 2], all.sh_rest[next * 3 + 2]);
        }
        // The page box is the 3-sigma box of its splats.
        const PageIndexEntry& e = store->entries()[page];
        // The scale along x is 0.1, so three sigma is 0.3: page 1 begins with the splat at x = 4
        // and its box starts at 3.7.
        EXPECT_NEAR(e.bounds_min[0], all.positions[page * 4][0] - 0.3f, 1e-5);
        EXPECT_EQ(e.origin, e.bounds_min);
        const PageMeta meta = store->meta(page);
        EXPECT_EQ(meta.count, chunk.positions.size());
        EXPECT_EQ(meta.bounds_max, e.bounds_max);
        EXPECT_EQ(meta.kind, PageKind::Splat);
    }
}

TEST_F(PageStore, OpenRefusesDamagedFiles) {
    const std::string good = bytes_of(ten_splat_store());
    // Overwrites bytes in place and keeps the length, so a patched case does not also trip the
    // file length check.
    const auto with = [&](std::size_t offset, const std::string& bytes) {
        std::string copy = good;
        copy.replace(offset, bytes.size(), bytes);
        return copy;
    };
    const auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::string nan_bounds;
    for (int i = 0; i < 6; ++i) nan_bounds += std::string(reinterpret_cast<const char*>(&nan), 4);
    // The index fills the last 168 bytes, and entry n starts at index + 56 * n. The patch at index
    // + 56 + 12 therefore falls inside entry 1, and the one at index + 28 inside entry 0.
    const std::size_t index = good.size() - 3 * 56;
    struct Case {
        std::string bytes;
        std::string outcome;
    };
    // Most cases break one thing. The zeroed header also clears the field at offset 16, which is
    // refused when zero in its own case, yet the magic is what gets reported, so it is checked
    // first. The 50-byte file ends inside the 96-byte header.
    const std::vector<Case> cases{
        {good, "(opened)"},
        {good + "x", "index does not match the file length"},
        {with(8, u32(2)), "unsupported version 2"},
        {with(12, u32(7)), "unknown page kind 7"},
        {with(0, std::string(96, '\0')), "bad magic (not a quarvex page store)"},
        {with(16, u32(0)), "header fields are out of range"},
        {with(20, u32(4)), "header fields are out of range"},
        {with(32, u32(11)), "index describes 10 primitives but the header claims 11"},
        {with(index + 28, nan_bounds), "index entry 0 is inconsistent with the store layout"},
        {with(index + 56 + 12, u32(5)), "index entry 1 is inconsistent with the store layout"},
        {good.substr(0, 50), "truncated header: failed to fill whole buffer"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string file = path("case" + std::to_string(i));
        put_bytes(file, cases[i].bytes);
        EXPECT_EQ(open_failure(file), cases[i].outcome) << i;
    }
    EXPECT_EQ(open_failure(path("missing")), "cannot open: No such file or directory");
}

TEST_F(PageStore, AliasEntriesDecodeTheSameRecordsAtTheirOwnOrigin) {
    const std::string file = path("points.qvps");
    auto writer = PageStoreWriter::create(file, PageKind::Point, 4, 0);
    ASSERT_TRUE(writer.ok());
    std::vector<std::uint8_t> records;
    for (int i = 0; i < 2; ++i) {
        // A point record is three floats relative to the page origin followed by four colour
        // bytes, 16 bytes in all.
        const float local[3] = {static_cast<float>(i), 0.5f, 0};
        const std::uint8_t* b = reinterpret_cast<const std::uint8_t*>(local);
        records.insert(records.end(), b, b + 12);
        // The third channel covers both parts of the sRGB curve: 10 / 255 is about 0.039, on the
        // linear part below 0.04045, while 128 / 255 is about 0.502, on the power part.
        records.insert(records.end(), {255, 0, static_cast<std::uint8_t>(i == 0 ? 10 : 128), 99});
    }
    ASSERT_TRUE(writer->push_page_bytes(records, 2, {10, 0, 0}, {10, 0.5f, 0}, {11, 0.5f, 0}).ok());
    // The alias reuses the records of page 0 under another origin. Local (1, 0.5, 0) becomes (11,
    // 0.5, 0) in page 0 and (-4, 1.5, 2) here.
    ASSERT_TRUE(writer->push_alias(0, {-5, 1, 2}, {-5, 1.5f, 2}, {-4, 1.5f, 2}).ok());
    auto summary = std::move(*writer).finish();
    ASSERT_TRUE(summary.ok());
    // An alias adds its primitives to the total but no payload: 2 + 2 points, yet still 2 * 16 =
    // 32 bytes.
    EXPECT_EQ(summary->primitive_count, 4u);
    EXPECT_EQ(summary->payload_bytes, 32u);
    auto store = PageStoreFile::open(file);
    ASSERT_TRUE(store.ok()) << store.error().message();
    // Copied by value, because the result of load is a temporary that ends with this statement.
    const PointPayload first = std::get<PointPayload>(**store->load(0));
    const PointPayload second = std::get<PointPayload>(**store->load(1));
    ASSERT_EQ(first.positions.size(), 2u);
    EXPECT_EQ(first.positions[1], (Float3{11, 0.5f, 0}));
    EXPECT_EQ(second.positions[1], (Float3{-4, 1.5f, 2}));
    EXPECT_EQ(first.colors[0][0], 1.0f);
    EXPECT_EQ(first.colors[0][1], 0.0f);
    EXPECT_FLOAT_EQ(first.colors[0][2], 10.0f / 255.0f / 12.92f);
    EXPECT_NEAR(first.colors[1][2], std::pow((128.0 / 255 + 0.055) / 1.055, 2.4), 1e-6);
    EXPECT_EQ(first.colors, second.colors);
}

TEST_F(PageStore, APageCutAwayAfterOpenFailsOnlyItsLoad) {
    const std::string file = ten_splat_store();
    auto store = PageStoreFile::open(file);
    ASSERT_TRUE(store.ok());
    // Keeps the header, the eight records of pages 0 and 1, and 10 of page 2's 184 bytes. The
    // index is cut off too, so loading page 0 shows that the open store works from the index it
    // has already read.
    std::filesystem::resize_file(file, 96 + 8 * 92 + 10);
    EXPECT_TRUE(store->load(0).ok());
    auto cut = store->load(2);
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.error().message(), "page store " + file + ": page 2 read failed: failed to fill whole buffer");
}

TEST_F(PageStore, AnUnfinishedWriterLeavesTheOldStoreAsItWas) {
    const std::string file = ten_splat_store();
    const std::string before = bytes_of(file);
    {
        // The inner scope destroys this writer without a finish, after one accepted push and one
        // refused push.
        auto writer = PageStoreWriter::create(file, PageKind::Splat, 4, 0);
        ASSERT_TRUE(writer.ok());
        ASSERT_TRUE(writer->push_splat_page(splats(3)).ok());
        EXPECT_FALSE(writer->push_splat_page(splats(9)).ok());
    }
    EXPECT_EQ(bytes_of(file), before);
    std::vector<std::string> names;
    // Listing the whole directory also catches any temporary file that an abandoned writer might
    // leave behind.
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"ten.qvps"});
    // A finished replacement takes the old one's place.
    auto writer = PageStoreWriter::create(file, PageKind::Splat, 4, 0);
    ASSERT_TRUE(writer.ok());
    ASSERT_TRUE(writer->push_splat_page(splats(3)).ok());
    ASSERT_TRUE(std::move(*writer).finish().ok());
    EXPECT_EQ(PageStoreFile::open(file)->label(), "page-store[1 pages, 3 primitives] " + file);
}

TEST_F(PageStore, OpenBooksTheIndexWhileTheStoreLives) {
    const std::string file = ten_splat_store();
    const auto live = [] { return foundation::memory::AllocationLedger::global().totals().live_host_visible_bytes; };
    // The ledger is shared by the whole process, so the test compares with a baseline taken after
    // the store file was written.
    const auto before = live();
    {
        auto store = PageStoreFile::open(file);
        ASSERT_TRUE(store.ok());
        // Three index entries of 56 bytes make 168. Closing the scope destroys the store and must
        // return the count to the baseline.
        EXPECT_EQ(live(), before + 3 * 56);
    }
    EXPECT_EQ(live(), before);
}

}  // namespace
}  // namespace qv::points::splat
