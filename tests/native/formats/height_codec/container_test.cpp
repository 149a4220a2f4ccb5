#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "formats/height_codec/byte_order.hpp"
#include "formats/height_codec/container.hpp"
#include "formats/height_codec/crc32_folding.hpp"
#include "sample_grids.hpp"

namespace qv::formats::height_codec {
namespace {

using testing::Bytes;

// Recomputes the header CRC after a test changed a header field, so that the
// field's own rule is what the reader meets.
void reseal_header(Bytes& bytes) {
    const std::uint32_t datum = le::u32(bytes.data() + 32);
    Bytes covered(bytes.begin(), bytes.begin() + 64 + datum);
    std::memset(covered.data() + 52, 0, 4);
    le::put_u32(bytes.data() + 52, format::crc32(covered));
}

// Recomputes page i's index CRC after a test changed its payload.
void reseal_page(Bytes& bytes, std::size_t page) {
    const std::uint64_t index = le::u64(bytes.data() + 36);
    std::uint8_t* entry = bytes.data() + index + 64 * page;
    const std::uint64_t offset = le::u64(entry + 16);
    const std::uint32_t length = le::u32(entry + 24);
    le::put_u32(entry + 32, format::crc32(std::span<const std::uint8_t>(bytes).subspan(offset, length)));
}

std::uint64_t payload_of(const Bytes& bytes, std::size_t page) {
    return le::u64(bytes.data() + le::u64(bytes.data() + 36) + 64 * page + 16);
}

std::string parse_error(const Bytes& bytes) {
    auto parsed = format::parse_prefix(bytes);
    if (!parsed) return parsed.error().text();
    auto pages = format::validate_pages(bytes, parsed->header, parsed->entries);
    return pages ? std::string("ok") : pages.error().text();
}

Bytes sample_container(bool progressive = true) {
    return testing::encoded(testing::hills(70, 5), 70, 5, testing::options(0.5f, progressive));
}

TEST(Crc32, IsTheStandardChecksum) {
    const std::string text = "123456789";
    EXPECT_EQ(format::crc32(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())), 0xCBF43926u);
    EXPECT_EQ(format::crc32({}), 0u);
}

TEST(ContainerHeaderCreate, DerivesTheLayoutFromTheGrid) {
    struct Case {
        std::uint32_t width, height;
        std::uint16_t tile;
        std::size_t datum;
        std::uint32_t pages;
    };
    for (const Case c : {Case{1, 1, 1, 0, 1}, Case{65, 3, 64, 0, 2}, Case{128, 128, 64, 9, 4}, Case{5, 3, 2, 0, 6}}) {
        auto h = ContainerHeader::create(c.width, c.height, c.tile, 1, std::string(c.datum, 'x'), 0.1f).value();
        EXPECT_EQ(h.page_count, c.pages);
        EXPECT_EQ(h.index_offset, 64u + c.datum);
        EXPECT_EQ(h.payload_offset, 64u + c.datum + 64u * c.pages);
        EXPECT_EQ(h.fill_byte, 255);
    }
}

TEST(ContainerHeaderCreate, RefusesInvalidArguments) {
    const float subnormal = std::numeric_limits<float>::denorm_min();
    EXPECT_TRUE(ContainerHeader::create(3, 3, 64, 0, "", subnormal).ok());
    struct Case {
        std::uint32_t width, height;
        std::uint16_t tile;
        float eps;
        const char* text;
    };
    const Case cases[] = {
        {0, 4, 64, 0.1f, "invalid_argument: grid dimensions must be non-zero"},
        {4, 0, 64, 0.1f, "invalid_argument: grid dimensions must be non-zero"},
        {4, 4, 0, 0.1f, "invalid_argument: tile_size must be in 1..=64"},
        {4, 4, 65, 0.1f, "invalid_argument: tile_size must be in 1..=64"},
        {4, 4, 64, 0.0f, "invalid_argument: epsilon must be finite and greater than zero"},
        {4, 4, 64, -0.0f, "invalid_argument: epsilon must be finite and greater than zero"},
        {4, 4, 64, std::numeric_limits<float>::infinity(), "invalid_argument: epsilon must be finite and greater than zero"},
        {4, 4, 64, std::nanf(""), "invalid_argument: epsilon must be finite and greater than zero"},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 1, 0.1f, "invalid_argument: page count overflow"},
    };
    for (const Case& c : cases) {
        auto h = ContainerHeader::create(c.width, c.height, c.tile, 0, "", c.eps);
        ASSERT_FALSE(h.ok()) << c.text;
        EXPECT_EQ(h.error().text(), c.text);
    }
}

TEST(ParsePrefix, AcceptsWhatTheEncoderWrites) {
    const Bytes bytes = sample_container();
    auto parsed = format::parse_prefix(bytes).value();
    EXPECT_EQ(parsed.header.width, 70u);
    EXPECT_EQ(parsed.header.height, 5u);
    ASSERT_EQ(parsed.entries.size(), 2u);
    EXPECT_EQ(parsed.entries[1].width, 6);  // the narrow page at the right edge
    EXPECT_EQ(parse_error(bytes), "ok");
}

TEST(ParsePrefix, RefusesBrokenHeaders) {
    struct Case {
        const char* what;
        std::size_t offset;
        std::uint8_t value;
        bool reseal;
        std::string text;
    };
    const Case cases[] = {
        {"magic", 0, 'X', false, "invalid_header: magic must be QVXZ"},
        {"version", 4, 2, false, "unsupported_version: qvxz/2"},
        {"header length", 6, 63, false, "invalid_header: fixed header length must be 64"},
        {"reserved byte 23", 23, 1, false, "invalid_header: reserved header bytes must be zero"},
        {"reserved tail", 60, 1, false, "invalid_header: reserved header bytes must be zero"},
        {"index offset", 36, 65, false, "invalid_header: index_offset does not follow height datum"},
        {"flags 2", 8, 2, true, "invalid_header: base-only flag requires progressive flag"},
        {"flags 4", 8, 4, true, "invalid_header: unknown container flag bits are set"},
        {"page count", 28, 3, true, "invalid_header: page_count 3 does not match grid-derived count 2"},
        {"tile size", 20, 65, true, "invalid_header: tile_size must be in 1..=64"},
        {"payload offset", 44, 0, true, "invalid_header: payload_offset does not follow page index"},
    };
    for (const Case& c : cases) {
        Bytes bytes = sample_container();
        bytes[c.offset] = c.value;
        if (c.reseal) reseal_header(bytes);
        EXPECT_EQ(parse_error(bytes), c.text) << c.what;
    }
}

TEST(ParsePrefix, ChecksTheHeaderCrcBeforeTheFieldRules) {
    // Every covered field (flags, sizes, epsilon, page count, offsets, the
    // fill byte): a change is a checksum failure first.
    for (const std::size_t offset : {8u, 12u, 16u, 20u, 22u, 24u, 28u, 44u}) {
        Bytes bytes = sample_container();
        const std::uint32_t stored = le::u32(bytes.data() + 52);
        bytes[offset] ^= 0x01;
        const std::string text = parse_error(bytes);
        EXPECT_EQ(text.rfind("invalid_header: header CRC mismatch: stored=0x" + hex32(stored) + " actual=0x", 0), 0u)
            << offset << ": " << text;
    }
}

TEST(ParsePrefix, ReportsTruncationWithTheNeededLength) {
    const Bytes bytes = sample_container();
    struct Case {
        std::size_t length;
        std::string text;
    };
    const Case cases[] = {
        {0, "truncated_stream: needed=64 available=0"},
        {63, "truncated_stream: needed=64 available=63"},
        {100, "truncated_stream: needed=192 available=100"},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_error(Bytes(bytes.begin(), bytes.begin() + c.length)), c.text);
    const Bytes short_payload(bytes.begin(), bytes.end() - 1);
    EXPECT_EQ(parse_error(short_payload), "truncated_stream: needed=" + std::to_string(bytes.size()) +
                                              " available=" + std::to_string(bytes.size() - 1));
}

TEST(ParsePrefix, RefusesAHugeGridFromTheHeaderAlone) {
    // A 64-byte header claiming 100000 x 100000 heights, its page count and
    // offsets consistent with that grid (1563 x 1563 pages of 64): the
    // missing page index is reported before an index entry is reserved.
    Bytes bytes = sample_container(false);
    bytes.resize(64);
    le::put_u32(bytes.data() + 12, 100000);
    le::put_u32(bytes.data() + 16, 100000);
    le::put_u16(bytes.data() + 20, 64);
    const std::uint32_t pages = 1563u * 1563u;
    le::put_u32(bytes.data() + 28, pages);
    le::put_u64(bytes.data() + 44, 64 + std::uint64_t{64} * pages);
    reseal_header(bytes);
    EXPECT_EQ(parse_error(bytes), "truncated_stream: needed=156350080 available=64");
}

TEST(ParsePrefix, KeepsADatumAndRefusesOneThatIsNotUtf8) {
    EncodeOptions opts = testing::options(0.5f);
    opts.height_datum = "EGM2008 geoid";
    Bytes bytes = testing::encoded(testing::hills(8, 8), 8, 8, opts);
    EXPECT_EQ(format::parse_prefix(bytes)->header.height_datum, "EGM2008 geoid");
    bytes[64] = 0xFF;
    EXPECT_EQ(parse_error(bytes).rfind("invalid_header: header CRC mismatch", 0), 0u);
    reseal_header(bytes);
    EXPECT_EQ(parse_error(bytes), "invalid_header: height datum is not UTF-8");
}

TEST(ValidatePages, RefusesATrailingByte) {
    Bytes bytes = sample_container();
    const std::size_t end = bytes.size();
    bytes.push_back(0);
    EXPECT_EQ(parse_error(bytes), "invalid_header: container has trailing or missing payload bytes: indexed_end=" +
                                      std::to_string(end) + " actual=" + std::to_string(end + 1));
}

TEST(ValidatePages, NamesThePageOfAFlippedPayloadByte) {
    Bytes bytes = sample_container();
    const std::uint64_t second = payload_of(bytes, 1);
    const std::uint32_t stored = le::u32(bytes.data() + le::u64(bytes.data() + 36) + 64 + 32);
    bytes[second + 60] ^= 0x40;
    EXPECT_EQ(parse_error(bytes).rfind("corrupt_page: page=1 reason=CRC mismatch: stored=0x" + hex32(stored) + " actual=0x", 0),
              0u);
}

TEST(ValidatePages, ChecksEachPayloadHeaderAgainstItsEntry) {
    struct Case {
        const char* what;
        std::size_t offset;  // within the first payload
        std::uint8_t value;
        std::string reason;
    };
    const float eps = 0.5f;
    const std::uint32_t fine = std::bit_cast<std::uint32_t>(eps * 2.0f);
    const std::uint32_t base = std::bit_cast<std::uint32_t>(eps * 8.0f);
    const Case cases[] = {
        {"magic", 0, 'X', "invalid_argument: page payload magic must be QVPG"},
        {"version", 4, 3, "invalid_argument: page payload version mismatch"},
        {"reserved", 10, 1, "invalid_argument: page payload flags/reserved fields disagree with its container"},
        {"base predictor 2", 8, 2, "invalid_argument: invalid base/enhancement predictor ids"},
        {"enhancement predictor", 9, 0, "invalid_argument: invalid base/enhancement predictor ids"},
        {"token count", 32, 1, "invalid_argument: page token count disagrees with page index"},
        {"fine step last bit", 36, static_cast<std::uint8_t>(fine ^ 1u),
         "invalid_argument: page quantization steps disagree with container epsilon: fine=0x" + hex32(fine ^ 1u) +
             "/0x" + hex32(fine) + " base=0x" + hex32(base) + "/0x" + hex32(base)},
        {"residual scale", 44, 0, "invalid_argument: page residual scales must be in 1..=i32::MAX"},
        {"enhancement length", 28, 0, "invalid_argument: page layer lengths disagree with the index/payload"},
    };
    for (const Case& c : cases) {
        Bytes bytes = sample_container();
        const std::uint64_t at = payload_of(bytes, 0);
        if (c.offset == 44) std::memset(bytes.data() + at + 44, 0, 4);
        bytes[at + c.offset] = c.value;
        reseal_page(bytes, 0);
        EXPECT_EQ(parse_error(bytes), "corrupt_page: page=0 reason=" + c.reason) << c.what;
    }
}

TEST(ValidatePages, RequiresCanonicalRowMajorOrder) {
    // A 2 × 2 page grid with its two middle entries swapped (column-major).
    Bytes bytes = testing::encoded(testing::hills(100, 100), 100, 100, testing::options(0.5f));
    std::uint8_t* index = bytes.data() + le::u64(bytes.data() + 36);
    std::uint8_t first[64];
    std::memcpy(first, index + 64, 64);
    std::memcpy(index + 64, index + 128, 64);
    std::memcpy(index + 128, first, 64);
    EXPECT_EQ(parse_error(bytes),
              "corrupt_page: page=1 reason=page index entries must appear once in canonical row-major order");
}

TEST(ValidateEntry, ComparesErrorsWithTheDeclaredBound) {
    auto h = ContainerHeader::create(4, 4, 64, 1, "", 0.25f).value();
    PageIndexEntry e;
    e.width = 4;
    e.height = 4;
    e.sample_count = 16;
    e.payload_offset = h.payload_offset;
    e.payload_length = 100;
    e.base_end = 60;
    e.flags = 1;
    struct Case {
        float max_err, base_err;
        const char* text;
    };
    const float above = std::nextafter(0.25f, 1.0f);
    const Case cases[] = {
        {0.25f, 1.0f, nullptr},
        {-0.0f, 0.0f, nullptr},
        {above, 0.0f, "invalid_argument: page max_abs_err exceeds the declared epsilon"},
        {0.0f, std::nextafter(1.0f, 2.0f), "invalid_argument: page base_max_abs_err exceeds its declared bound"},
        {std::nanf(""), 0.0f, "invalid_argument: page error fields must be finite and non-negative"},
        {0.0f, -1.0f, "invalid_argument: page error fields must be finite and non-negative"},
    };
    for (const Case& c : cases) {
        e.max_abs_err = c.max_err;
        e.base_max_abs_err = c.base_err;
        auto valid = format::validate_entry(h, e);
        if (c.text == nullptr) {
            EXPECT_TRUE(valid.ok()) << valid.error().text();
        } else {
            ASSERT_FALSE(valid.ok()) << c.text;
            EXPECT_EQ(valid.error().text(), c.text);
        }
    }
}

TEST(ValidateEntry, RefusesInconsistentEntries) {
    auto h = ContainerHeader::create(65, 3, 64, 0, "", 0.25f).value();
    auto base_entry = [&] {
        PageIndexEntry e;
        e.tile_x = 1;
        e.width = 1;
        e.height = 3;
        e.sample_count = 3;
        e.payload_offset = h.payload_offset;
        e.payload_length = 90;
        e.base_end = 90;
        return e;
    };
    EXPECT_TRUE(format::validate_entry(h, base_entry()).ok());
    struct Case {
        void (*change)(PageIndexEntry&);
        const char* text;
    };
    const Case cases[] = {
        {[](PageIndexEntry& e) { e.width = 0; }, "page dimensions exceed tile_size or are zero"},
        {[](PageIndexEntry& e) { e.tile_x = 2; }, "page coordinates are outside the container grid"},
        {[](PageIndexEntry& e) { e.width = 2; e.sample_count = 6; }, "page dimensions do not match their grid-edge extent"},
        {[](PageIndexEntry& e) { e.predictor = 4; }, "unknown page predictor id"},
        {[](PageIndexEntry& e) { e.nodata_count = 4; }, "page sample/nodata counts are inconsistent"},
        {[](PageIndexEntry& e) { e.payload_offset = 0; }, "page payload precedes payload region"},
        {[](PageIndexEntry& e) { e.base_end = 91; }, "page payload lengths are inconsistent"},
        {[](PageIndexEntry& e) { e.payload_offset = ~std::uint64_t{0} - 10; }, "page payload range overflow"},
        {[](PageIndexEntry& e) { e.flags = 16; }, "unknown page flag bits are set"},
        {[](PageIndexEntry& e) { e.flags = 1; }, "page quality flags disagree with the container header"},
        {[](PageIndexEntry& e) { e.flags = 4; e.nodata_count = 1; }, "fast-path Lorenzo page cannot contain nodata"},
        {[](PageIndexEntry& e) { e.flags = 8; }, "direct-token GPU page must also declare the low-barrier path"},
        {[](PageIndexEntry& e) { e.base_end = 80; }, "non-progressive page must contain exactly one layer"},
    };
    for (const Case& c : cases) {
        PageIndexEntry e = base_entry();
        c.change(e);
        auto valid = format::validate_entry(h, e);
        ASSERT_FALSE(valid.ok()) << c.text;
        EXPECT_EQ(valid.error().text(), std::string("invalid_argument: ") + c.text);
    }
}

TEST(WritePrefix, RefusesAnIndexOfTheWrongLength) {
    auto h = ContainerHeader::create(65, 3, 64, 0, "", 0.25f).value();
    auto out = format::write_prefix(h, std::vector<PageIndexEntry>(1));
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().text(), "invalid_argument: page index length 1 does not match header page_count 2");
}

TEST(Crc32, FoldingGivesTheTablesValue) {
    // Every length around the folds' block sizes (16 and 64 bytes) and a
    // page's, at every alignment, from the start and continuing a value.
    std::mt19937 rng(3);
    std::vector<std::uint8_t> bytes(9000);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(rng());
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 200; ++n) lengths.push_back(n);
    for (const std::size_t n : {255u, 256u, 257u, 4095u, 4096u, 4111u, 8191u, 8960u}) lengths.push_back(n);
    std::size_t differ = 0;
    for (const std::size_t n : lengths)
        for (const std::size_t offset : {0u, 1u, 3u, 8u, 15u})
            for (const std::uint32_t start : {0u, 0xCBF43926u, 0xFFFFFFFFu}) {
                const auto span = std::span<const std::uint8_t>(bytes).subspan(offset, n);
                differ += format::crc32_folded(start, span) != format::crc32_tables(start, span);
            }
    EXPECT_EQ(differ, 0u);
    if (format::crc32_folding_available()) {
        // A page payload as the decoder checks it.
        EXPECT_EQ(format::crc32(bytes), format::crc32_tables(0, bytes));
    }
}

TEST(Crc32, EachFoldingRouteGivesZlibsValue) {
    // Each route forced in turn (a route the CPU lacks runs the next
    // narrower one), on lengths around both routes' step sizes (64 and 128
    // bytes) and one past a megabyte, at two alignments, from the start and
    // continuing a value.
    std::mt19937 rng(11);
    std::vector<std::uint8_t> bytes((1u << 20) + 7 + 5);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(rng());
    const std::size_t lengths[] = {0, 1, 15, 16, 63, 64, 65, 127, 128, 129, 143, 144, 255, 256, 383, 1000,
                                   (1u << 20) + 7};
    const format::CrcFolding routes[] = {format::CrcFolding::none, format::CrcFolding::lanes128,
                                         format::CrcFolding::lanes256};
    for (const format::CrcFolding route : routes) {
        SCOPED_TRACE(static_cast<int>(route));
        for (const std::size_t n : lengths)
            for (const std::size_t offset : {0u, 5u})
                for (const std::uint32_t start : {0u, 0x9E3779B9u}) {
                    const auto span = std::span<const std::uint8_t>(bytes).subspan(offset, n);
                    EXPECT_EQ(format::crc32_folded_up_to(route, start, span), format::crc32_tables(start, span))
                        << "length " << n << " offset " << offset << " start " << start;
                }
    }
    // Whichever route the CPU takes is the one the decoder checks pages with.
    const auto all = std::span<const std::uint8_t>(bytes);
    EXPECT_EQ(format::crc32_folded(0, all), format::crc32_folded_up_to(format::crc32_widest_folding(), 0, all));
}

}  // namespace
}  // namespace qv::formats::height_codec
