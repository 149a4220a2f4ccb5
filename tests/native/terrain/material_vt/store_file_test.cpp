// The page-store file: what opens, what each broken header or directory
// says, hostile lengths refused before anything is allocated for them, and
// pages read, verified and cached.
#include "terrain/material_vt/store_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "store_fixture.hpp"
#include "support/temp_dir.hpp"

namespace qv::terrain::material_vt {
namespace {

using testing::build_store;
using testing::one_page_per_family;
using testing::StorePage;
using testing::StoreSpec;

class StoreFileTest : public qv::testing::TempDirTest {
protected:
    StoreFileTest() : TempDirTest("vt-store") {}

    std::string write(const std::vector<std::uint8_t>& bytes, const std::string& name = "store.qvxvt") {
        const std::string file = path(name);
        qv::testing::write_file(file, bytes);
        return file;
    }
    Result<std::shared_ptr<MmapPageStore>> open(const StoreSpec& spec, std::uint64_t cache = kDefaultPageCacheBytes) {
        return MmapPageStore::open_with_cache(write(build_store(spec)), cache);
    }
    std::string open_error(const StoreSpec& spec) {
        auto store = open(spec);
        return store.ok() ? std::string("opened") : store.error().message();
    }
};

struct HeaderCase {
    const char* name;
    void (*change)(StoreSpec&);
    const char* message;
};

TEST_F(StoreFileTest, EachBrokenHeaderFieldFailsWithItsMessage) {
    const HeaderCase cases[] = {
        {"magic", [](StoreSpec& s) { s.magic[5] = '2'; }, "invalid quarvex VT store magic"},
        {"magic padding", [](StoreSpec& s) { s.magic[7] = 1; }, "invalid quarvex VT store magic"},
        {"version", [](StoreSpec& s) { s.version = 3; }, "unsupported quarvex VT store version 3"},
        {"header size", [](StoreSpec& s) { s.header_size = 64; }, "invalid quarvex VT header size"},
        {"zero width", [](StoreSpec& s) { s.virtual_width = 0; }, "VT virtual dimensions must be non-zero"},
        {"zero height", [](StoreSpec& s) { s.virtual_height = 0; }, "VT virtual dimensions must be non-zero"},
        {"tile 96", [](StoreSpec& s) { s.tile_size = 96; }, "VT tile_size must be a non-zero power of two"},
        {"tile 0", [](StoreSpec& s) { s.tile_size = 0; }, "VT tile_size must be a non-zero power of two"},
        {"tile 128 border 1",
         [](StoreSpec& s) {
             s.tile_size = 128;
             s.tile_border = 1;
         },
         "VT tile_size + 2*tile_border must be BC block aligned"},
        {"families 0", [](StoreSpec& s) { s.family_count = 0; }, "VT family_count must be in 1..=4"},
        {"families 5", [](StoreSpec& s) { s.family_count = 5; }, "VT family_count must be in 1..=4"},
        {"directory in header", [](StoreSpec& s) { s.directory_offset = 95; }, "invalid quarvex VT store offsets"},
        {"data before directory", [](StoreSpec& s) { s.patches = {{0x40, 95}}; }, "invalid quarvex VT store offsets"},
        {"directory length overflow", [](StoreSpec& s) { s.page_count = 1ull << 58; }, "VT directory length overflow"},
        // Hostile counts: the directory they declare runs past the file's
        // end, which is found before a buffer of that length is made.
        {"count beyond the file", [](StoreSpec& s) { s.page_count = (1ull << 58) - 1; }, "unexpected EOF in VT store"},
        {"count one too many",
         [](StoreSpec& s) {
             s.pages.clear();
             s.page_count = 1;
         },
         "unexpected EOF in VT store"},
        {"directory past the end", [](StoreSpec& s) { s.patches = {{0x38, 1 << 20}, {0x40, 1 << 20}}; },
         "unexpected EOF in VT store"},
    };
    for (const HeaderCase& c : cases) {
        StoreSpec spec = one_page_per_family();
        c.change(spec);
        EXPECT_EQ(open_error(spec), c.message) << c.name;
    }
}

TEST_F(StoreFileTest, PageCountsBeyondTheGeometryOrTheCapAreRefusedBeforeTheDirectoryIsRead) {
    {
        // 4 x 4 texels in 4-texel pages: one page per family. The fourth
        // entry the header claims lies inside the file (over the payloads).
        StoreSpec spec = one_page_per_family();
        spec.page_count = 4;
        const std::string file = write(build_store(spec));
        auto store = MmapPageStore::open_with_cache(file, kDefaultPageCacheBytes);
        ASSERT_FALSE(store.ok());
        EXPECT_EQ(store.error().message(), "VT store " + file +
                                               " declares 4 pages, more than the 3 that 3 families of 4x4 texels in "
                                               "4-texel pages hold");
    }
    // A geometry of billions of pages, a sparse file long enough for every
    // claimed entry: the cap refuses one past it, and a directory at the cap
    // that holds nothing but zeros fails at its first entry, having read one
    // chunk of it.
    for (const std::uint64_t count : {kMaxStorePages + 1, kMaxStorePages}) {
        StoreSpec spec;
        spec.family_count = 4;
        spec.virtual_width = spec.virtual_height = 1ull << 40;
        spec.page_count = count;
        spec.data_offset = 96 + count * 64;
        const std::string file = write(build_store(spec), "sparse" + std::to_string(count) + ".qvxvt");
        std::filesystem::resize_file(file, 96 + count * 64 + 64);
        auto store = MmapPageStore::open_with_cache(file, kDefaultPageCacheBytes);
        ASSERT_FALSE(store.ok());
        EXPECT_EQ(store.error().message(),
                  count > kMaxStorePages ? "VT store " + file + " declares 1048577 pages, more than the 1048576 a "
                                                                "store may hold"
                                         : std::string("unknown VT page format tag 0"));
    }
}

TEST_F(StoreFileTest, TruncatedHeaderIsAnEarlyEndOfFile) {
    std::vector<std::uint8_t> bytes = build_store(one_page_per_family());
    for (const std::size_t keep : {std::size_t{0}, std::size_t{8}, std::size_t{95}}) {
        const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep));
        auto store = MmapPageStore::open_with_cache(write(cut), kDefaultPageCacheBytes);
        ASSERT_FALSE(store.ok()) << keep;
        EXPECT_EQ(store.error().message(), "unexpected EOF in VT store") << keep;
    }
}

TEST_F(StoreFileTest, TruncatedDirectoryIsAnEarlyEndOfFile) {
    std::vector<std::uint8_t> bytes = build_store(one_page_per_family());
    bytes.resize(96 + 64 + 10);
    auto store = MmapPageStore::open_with_cache(write(bytes), kDefaultPageCacheBytes);
    ASSERT_FALSE(store.ok());
    EXPECT_EQ(store.error().message(), "unexpected EOF in VT store");
}

TEST_F(StoreFileTest, BlockAlignedBordersOpen) {
    for (const auto& [tile, border] : {std::pair{128u, 2u}, std::pair{4u, 0u}, std::pair{2u, 1u}, std::pair{1u, 0x8000'0000u}}) {
        StoreSpec spec = one_page_per_family();
        spec.tile_size = tile;
        spec.tile_border = border;
        spec.virtual_width = spec.virtual_height = tile;
        spec.coarse_min_mip = 1;  // require nothing: one mip level
        EXPECT_EQ(open_error(spec), "opened") << tile << " + 2*" << border;
    }
}

TEST_F(StoreFileTest, EveryFamilyCountFromOneToFourOpens) {
    for (std::uint32_t families = 1; families <= 4; ++families) {
        StoreSpec spec;
        for (std::uint8_t f = 0; f < families; ++f) spec.pages.push_back(StorePage{.family = f});
        spec.family_count = families;
        EXPECT_EQ(open_error(spec), "opened") << families;
    }
}

struct DirectoryCase {
    const char* name;
    std::vector<StorePage> pages;
    const char* message;
};

TEST_F(StoreFileTest, EachBrokenDirectoryEntryFailsWithItsMessage) {
    const DirectoryCase cases[] = {
        {"format tag 0", {StorePage{.format_tag = 0}}, "unknown VT page format tag 0"},
        {"format tag 6", {StorePage{.format_tag = 6}}, "unknown VT page format tag 6"},
        {"payload in the header",
         {StorePage{.offset = 8}},
         "VT page PageKey { family: 0, mip: 0, x: 0, y: 0 } points inside the header/directory"},
        {"x beyond Morton",
         {StorePage{.x = 65536}},
         "VT page PageKey { family: 0, mip: 0, x: 65536, y: 0 } exceeds the 65536-page Morton addressing limit"},
        {"y beyond Morton",
         {StorePage{.y = 70000}},
         "VT page PageKey { family: 0, mip: 0, x: 0, y: 70000 } exceeds the 65536-page Morton addressing limit"},
        {"equal triples",
         {StorePage{.x = 1}, StorePage{.x = 1}},
         "VT page directory is not strictly sorted by (family, mip, morton2) at PageKey { family: 0, mip: 0, x: 1, y: 0 }"},
        {"descending morton",
         {StorePage{.y = 1}, StorePage{.x = 1}},
         "VT page directory is not strictly sorted by (family, mip, morton2) at PageKey { family: 0, mip: 0, x: 1, y: 0 }"},
        {"descending family",
         {StorePage{.family = 1}, StorePage{.family = 0, .mip = 3}},
         "VT page directory is not strictly sorted by (family, mip, morton2) at PageKey { family: 0, mip: 3, x: 0, y: 0 }"},
    };
    for (const DirectoryCase& c : cases) {
        StoreSpec spec;
        spec.family_count = 1;
        spec.virtual_width = spec.virtual_height = 1 << 20;
        spec.coarse_min_mip = 19;  // 2^18 tiles a side: 19 levels, none required
        spec.pages = c.pages;
        EXPECT_EQ(open_error(spec), c.message) << c.name;
    }
}

TEST_F(StoreFileTest, MortonOrderNotRowOrderSortsTheDirectory) {
    StoreSpec spec;
    spec.family_count = 1;
    spec.virtual_width = spec.virtual_height = 8;
    // (x=1, y=0) has Morton code 1, (x=0, y=1) code 2.
    spec.pages = {StorePage{.x = 0}, StorePage{.x = 1, .fill = 7}, StorePage{.y = 1, .fill = 9},
                  StorePage{.x = 1, .y = 1}, StorePage{.mip = 1}};
    auto store = open(spec);
    ASSERT_TRUE(store.ok()) << store.error().message();
    const MmapPageStore& s = **store;
    EXPECT_EQ(s.page_count(), 5u);
    ASSERT_NE(s.entry({0, 0, 1, 0}), nullptr);
    EXPECT_EQ(s.entry({0, 0, 1, 0})->x, 1u);
    ASSERT_NE(s.entry({0, 0, 0, 1}), nullptr);
    EXPECT_EQ(s.entry({0, 0, 0, 1})->y, 1u);
    EXPECT_TRUE(s.contains({0, 1, 0, 0}));
    for (const PageKey absent : {PageKey{0, 1, 1, 0}, PageKey{1, 0, 0, 0}, PageKey{0, 0, 65536, 0}, PageKey{0, 0, 2, 0}})
        EXPECT_EQ(s.entry(absent), nullptr) << debug_text(absent);
    auto page = s.page({0, 0, 0, 1});
    ASSERT_TRUE(page.ok()) << page.error().message();
    EXPECT_EQ(page->bytes, std::vector<std::uint8_t>(64, 9));
    EXPECT_EQ(page->format, PageFormat::Rgba8Srgb);
    EXPECT_EQ(page->width, 4u);
    EXPECT_EQ(page->content_hash, foundation::crypto::sha256(page->bytes));
}

TEST_F(StoreFileTest, ContentHashIsTheHashOfTheDirectoryBytes) {
    const std::vector<std::uint8_t> bytes = build_store(one_page_per_family());
    auto store = MmapPageStore::open_with_cache(write(bytes), kDefaultPageCacheBytes);
    ASSERT_TRUE(store.ok());
    const std::span<const std::uint8_t> directory(bytes.data() + 96, 3 * 64);
    EXPECT_EQ((*store)->content_hash(), foundation::crypto::sha256(directory));
    const PageStoreMetadata& m = (*store)->metadata();
    EXPECT_EQ(m.virtual_width, 4u);
    EXPECT_EQ(m.tile_size, 4u);
    EXPECT_EQ(m.family_count, 3u);
}

TEST_F(StoreFileTest, HeaderExtrasAreCarriedNotInterpreted) {
    StoreSpec spec = one_page_per_family();
    spec.flags = 0xFF;
    spec.reserved = 0x1122334455667788ull;
    auto store = open(spec);
    ASSERT_TRUE(store.ok());
    EXPECT_TRUE((*store)->metadata().flag);
    EXPECT_EQ((*store)->metadata().reserved, 0x1122334455667788ull);
}

TEST_F(StoreFileTest, TamperedPayloadFailsOnEveryReadAndIsNeverCached) {
    StoreSpec spec = one_page_per_family();
    spec.pages[1].corrupt_hash = true;
    auto store = open(spec);
    ASSERT_TRUE(store.ok()) << store.error().message();
    const foundation::crypto::Sha256Digest actual = foundation::crypto::sha256(testing::page_payload(spec.pages[1]));
    foundation::crypto::Sha256Digest declared = actual;
    declared[0] ^= 0xFF;
    const std::string expected = "VT page SHA-256 mismatch for PageKey { family: 1, mip: 0, x: 0, y: 0 }: expected " +
                                 foundation::crypto::to_hex(declared) + ", got " + foundation::crypto::to_hex(actual);
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto page = (*store)->page({1, 0, 0, 0});
        ASSERT_FALSE(page.ok()) << attempt;
        EXPECT_EQ(page.error().message(), expected) << attempt;
        EXPECT_EQ((*store)->cached_pages(), 0u);
    }
    EXPECT_TRUE((*store)->page({0, 0, 0, 0}).ok());
    EXPECT_EQ((*store)->cached_pages(), 1u);
}

TEST_F(StoreFileTest, PayloadReadFailuresLeaveTheCacheEmpty) {
    struct Case {
        const char* name;
        void (*change)(StorePage&);
        const char* message;
    };
    const Case cases[] = {
        {"payload past the end", [](StorePage& p) { p.offset = 1 << 20; }, "unexpected EOF in VT store"},
        // A hostile length is refused against the file size, not allocated.
        {"length past the end", [](StorePage& p) { p.stored_len = p.raw_len = 0xFFFF'FFF0u; },
         "unexpected EOF in VT store"},
        {"compressed",
         [](StorePage& p) { p.raw_len = 128; },
         "VT page PageKey { family: 2, mip: 0, x: 0, y: 0 } uses unsupported secondary compression (stored=64, raw=128)"},
        {"wrong size for its format",
         [](StorePage& p) { p.format_tag = 1; },
         "Bc7Srgb page payload mismatch: got 64 bytes, expected 16"},
        {"missing page", nullptr, "VT page not found: PageKey { family: 2, mip: 0, x: 1, y: 0 }"},
    };
    for (const Case& c : cases) {
        StoreSpec spec = one_page_per_family();
        if (c.change) c.change(spec.pages[2]);
        auto store = open(spec);
        ASSERT_TRUE(store.ok()) << c.name << ": " << store.error().message();
        auto page = (*store)->page({2, 0, c.change ? 0u : 1u, 0});
        ASSERT_FALSE(page.ok()) << c.name;
        EXPECT_EQ(page.error().message(), c.message) << c.name;
        EXPECT_EQ((*store)->cached_pages(), 0u) << c.name;
    }
}

TEST_F(StoreFileTest, PagesComeFromTheCacheOnceRead) {
    StoreSpec spec = one_page_per_family();
    const std::string file = write(build_store(spec));
    auto store = MmapPageStore::open_with_cache(file, kDefaultPageCacheBytes);
    ASSERT_TRUE(store.ok());
    ASSERT_TRUE((*store)->page({0, 0, 0, 0}).ok());
    EXPECT_EQ((*store)->cached_bytes(), 64u);
    // The file changes under the store: the cached copy still answers.
    std::vector<std::uint8_t> bytes = qv::testing::read_file(file);
    std::fill(bytes.end() - 3 * 64, bytes.end(), 0);
    qv::testing::write_file(file, bytes);
    auto again = (*store)->page({0, 0, 0, 0});
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->bytes, std::vector<std::uint8_t>(64, 0x10));
    // An uncached page is read anew and found tampered.
    auto other = (*store)->page({1, 0, 0, 0});
    ASSERT_FALSE(other.ok());
    EXPECT_NE(other.error().message().find("SHA-256 mismatch"), std::string::npos);
}

TEST_F(StoreFileTest, AStoreLargerThanItsCacheReturnsPagesWithoutCachingThem) {
    auto store = open(one_page_per_family(), 63);
    ASSERT_TRUE(store.ok());
    auto page = (*store)->page({0, 0, 0, 0});
    ASSERT_TRUE(page.ok());
    EXPECT_EQ(page->bytes.size(), 64u);
    EXPECT_EQ((*store)->cached_pages(), 0u);
}

TEST_F(StoreFileTest, OnlyRegularFilesOpen) {
    const std::string missing = path("missing.qvxvt");
    auto absent = MmapPageStore::open_with_cache(missing, kDefaultPageCacheBytes);
    ASSERT_FALSE(absent.ok());
    EXPECT_EQ(absent.error().message(),
              "failed to open VT store " + missing + ": No such file or directory (os error 2)");
    const std::string fifo = path("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& name : {fifo, dir_.string()}) {
        auto refused = MmapPageStore::open_with_cache(name, kDefaultPageCacheBytes);
        ASSERT_FALSE(refused.ok()) << name;
        EXPECT_EQ(refused.error().message(), "failed to open VT store " + name + ": " + name + " is not a regular file");
    }
}

TEST_F(StoreFileTest, AStoreFileKeepsTheGeometryItWasPackedWith) {
    auto store = open(one_page_per_family());
    ASSERT_TRUE(store.ok());
    auto same = (*store)->rebind_tile_geometry(4, 0);
    ASSERT_TRUE(same.ok());
    EXPECT_FALSE(same->has_value());
    auto other = (*store)->rebind_tile_geometry(128, 4);
    ASSERT_FALSE(other.ok());
    EXPECT_EQ(other.error().message(),
              "VT store is packed with 4-texel tiles (+0 border); the render params ask for 128 (+4)");
}

TEST_F(StoreFileTest, IncompleteMaterializationIsRefusedAtOpen) {
    // 8 x 8 texels in 4-texel tiles: 2 x 2 tiles, mips 0 and 1.
    StoreSpec spec;
    spec.family_count = 1;
    spec.virtual_width = spec.virtual_height = 8;
    spec.coarse_min_mip = 0;
    spec.pages = {StorePage{.x = 0}, StorePage{.x = 1}, StorePage{.y = 1}, StorePage{.mip = 1}};
    EXPECT_EQ(open_error(spec), "VT store declares min_materialized_mip 0 but family 0 mip 0 has 3/4 pages");
    spec.coarse_min_mip = 1;
    auto store = open(spec);
    ASSERT_TRUE(store.ok()) << store.error().message();
    EXPECT_EQ((*store)->min_materialized_mip(), 1u);
    // A second family, complete at mip 1 only: counted on its own.
    spec.family_count = 2;
    spec.pages.push_back(StorePage{.family = 1, .x = 1, .y = 1});
    EXPECT_EQ(open_error(spec), "VT store declares min_materialized_mip 1 but family 1 mip 1 has 0/1 pages");
    spec.pages.push_back(StorePage{.family = 1, .mip = 1});
    EXPECT_EQ(open_error(spec), "opened");
}

}  // namespace
}  // namespace qv::terrain::material_vt
