// Single pages written token by token, for the arithmetic corners an encoder
// never produces on its own: the shader must agree with the CPU decoder on
// them, or refuse them.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "gpu/webgpu/device.hpp"
#include "formats/height_codec/byte_order.hpp"
#include "formats/height_codec/container.hpp"
#include "formats/height_codec/decode.hpp"
#include "formats/height_codec/page_encoder.hpp"
#include "formats/height_codec/predict.hpp"
#include "render/height_decode/gpu_decoder.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::render::height_decode {

// The decoder reads the codec's records throughout.
using namespace qv::formats::height_codec;
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr float kEpsilon = 0.5f;  // step 1: a lattice value q decodes to q

struct CraftedPage {
    std::uint16_t width = 1;
    std::uint16_t height = 1;
    std::uint8_t predictor = PREDICTOR_LORENZO;
    std::uint8_t flags = 0;  // a single-layer container
    std::vector<std::uint32_t> tokens;       // coded as a token layer, or
    std::optional<Bytes> direct_bytes;       // coded as these bytes
    std::uint32_t nodata_count = 0;
};

std::int32_t signed_token(std::int32_t residual) { return static_cast<std::int32_t>(zigzag(residual)); }

// A one-page, single-layer container holding exactly the given tokens.
Bytes container_of(const CraftedPage& page) {
    const Bytes layer = page.direct_bytes ? encode::encode_packed_layer(*page.direct_bytes).value()
                                          : encode::encode_token_layer(page.tokens).value();
    Bytes payload(kPageHeaderLength, 0);
    std::memcpy(payload.data(), "QVPG", 4);
    std::uint8_t* p = payload.data();
    le::put_u16(p + 4, 1);
    le::put_u16(p + 6, page.flags);
    p[8] = page.predictor;
    p[9] = page.predictor;
    le::put_u32(p + 24, static_cast<std::uint32_t>(layer.size()));
    le::put_u32(p + 32, std::uint32_t{page.width} * page.height);
    le::put_u32(p + 36, std::bit_cast<std::uint32_t>(kEpsilon * 2.0f));
    le::put_u32(p + 40, std::bit_cast<std::uint32_t>(kEpsilon * 2.0f));
    le::put_u32(p + 44, 1);
    le::put_u32(p + 48, 1);
    payload.insert(payload.end(), layer.begin(), layer.end());

    ContainerHeader header =
        ContainerHeader::create(page.width, page.height, 64, static_cast<std::uint8_t>(page.flags & 3), "", kEpsilon)
            .value();
    PageIndexEntry e;
    e.payload_offset = header.payload_offset;
    e.payload_length = static_cast<std::uint32_t>(payload.size());
    e.base_end = e.payload_length;
    e.crc32 = format::crc32(payload);
    e.sample_count = std::uint32_t{page.width} * page.height;
    e.nodata_count = page.nodata_count;
    e.width = page.width;
    e.height = page.height;
    e.predictor = page.predictor;
    e.flags = page.flags;
    const PageIndexEntry entries[] = {e};
    Bytes bytes = format::write_prefix(header, entries).value();
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

std::vector<std::uint32_t> bits_of(const std::vector<float>& values) {
    std::vector<std::uint32_t> bits;
    for (const float v : values) bits.push_back(std::bit_cast<std::uint32_t>(v));
    return bits;
}

constexpr std::int32_t kHigh = (1 << 30) + (1 << 28);  // left and up: their sum leaves i32
constexpr std::int32_t kLow = -(1 << 29);
constexpr std::int32_t kCompensating = -3 * (1 << 29);

// 2 × 2 Lorenzo pages. Upper-left q0, upper-right q1, lower-left q2 and the
// last sample's prediction from all three.
CraftedPage lorenzo_square(std::int32_t q0, std::int32_t q1, std::int32_t q2, std::int32_t last_residual,
                           std::uint8_t flags = 0) {
    CraftedPage page;
    page.width = 2;
    page.height = 2;
    page.flags = flags;
    page.tokens = {zigzag(q0), zigzag(q1 - q0), zigzag(q2 - q0), zigzag(last_residual)};
    return page;
}

class CraftedPages : public qv::gpu::testing::GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        if (IsSkipped()) return;
        if (auto refusal = limits_refusal(qv::gpu::device_limits(device()).value())) GTEST_SKIP() << refusal->text();
    }
    QvxzResult<GpuDecodedDem> decode(const Bytes& bytes) {
        return decode_dem_on_device(device(), queue(), "test adapter", bytes);
    }
};

TEST_P(CraftedPages, AgreeWithTheCpuDecoderOnArithmeticCorners) {
    struct Case {
        const char* name;
        CraftedPage page;
        std::vector<std::uint32_t> expected_bits;
    };
    const float high = static_cast<float>(kHigh);
    const float low = static_cast<float>(kLow);
    const std::uint32_t pi_bits = std::bit_cast<std::uint32_t>(3.14159265f);
    const Case cases[] = {
        // left + up overflows, left + up − upper-left is high again: exact.
        {"exact prediction through an overflowing sum", lorenzo_square(kHigh, kHigh, kHigh, 5),
         bits_of({high, high, high, static_cast<float>(kHigh + 5)})},
        // left + up − upper-left leaves i32: the prediction falls back to 0.
        {"fallback to zero", lorenzo_square(kLow, kHigh, kHigh, 5), bits_of({low, high, high, 5.0f})},
        // A raw sample keeps its bits whatever the step; the nodata sample
        // after it is NaN, and the last sample, with neither neighbour
        // valid, is predicted from nothing.
        {"raw, nodata and an orphan",
         CraftedPage{.width = 3, .height = 1, .tokens = {TOKEN_RAW, pi_bits, TOKEN_NODATA, zigzag(7)},
                     .nodata_count = 1},
         {pi_bits, kDecodedNodataBits, std::bit_cast<std::uint32_t>(7.0f)}},
        // A nodata sample next to valid ones: its right neighbour is
        // predicted from above.
        {"nodata's right neighbour uses the sample above",
         CraftedPage{.width = 2, .height = 2,
                     .tokens = {zigzag(10), zigzag(4), TOKEN_NODATA, zigzag(-3)}, .nodata_count = 1},
         {std::bit_cast<std::uint32_t>(10.0f), std::bit_cast<std::uint32_t>(14.0f), kDecodedNodataBits,
          std::bit_cast<std::uint32_t>(11.0f)}},
    };
    for (const Case& c : cases) {
        const Bytes bytes = container_of(c.page);
        auto cpu = decode::decode_dem(bytes);
        ASSERT_TRUE(cpu.ok()) << c.name << ": " << cpu.error().text();
        EXPECT_EQ(bits_of(cpu->values), c.expected_bits) << c.name;
        auto gpu = decode(bytes);
        ASSERT_TRUE(gpu.ok()) << c.name << ": " << gpu.error().text();
        EXPECT_EQ(bits_of(gpu->values), c.expected_bits) << c.name;
    }
}

TEST_P(CraftedPages, TheRunningSumPathRefusesPagesItWouldDecodeDifferently) {
    struct Case {
        const char* name;
        CraftedPage page;
        bool cpu_accepts;
    };
    constexpr std::uint8_t kLowBarrier = PAGE_FLAG_LOW_BARRIER;
    constexpr std::uint8_t kDirect = PAGE_FLAG_LOW_BARRIER | PAGE_FLAG_DIRECT_TOKENS;
    const Case cases[] = {
        // A running sum equals Lorenzo only without the fallback to 0: here
        // the sums stay inside i32 and would give 3 × 2^29 where the CPU
        // decoder gives the residual, −3 × 2^29.
        {"low-barrier page whose Lorenzo falls back", lorenzo_square(kLow, kHigh, kHigh, kCompensating, kLowBarrier),
         true},
        // A direct-token stream holds exactly one byte per sample.
        {"direct page with a byte too many", CraftedPage{.width = 2, .height = 1, .flags = kDirect,
                                                          .direct_bytes = Bytes{3, 4, 5}},
         false},
    };
    for (const Case& c : cases) {
        const Bytes bytes = container_of(c.page);
        EXPECT_EQ(decode::decode_dem(bytes).ok(), c.cpu_accepts) << c.name;
        auto gpu = decode(bytes);
        ASSERT_FALSE(gpu.ok()) << c.name;
        EXPECT_EQ(gpu.error().text(), "corrupt_page: page=0 reason=GPU decoder status=0x00000080") << c.name;
    }
    // The same fallback page without the flag takes the general path and
    // decodes as the CPU does.
    const Bytes general = container_of(lorenzo_square(kLow, kHigh, kHigh, kCompensating));
    const std::vector<std::uint32_t> expected =
        bits_of({static_cast<float>(kLow), static_cast<float>(kHigh), static_cast<float>(kHigh),
                 static_cast<float>(kCompensating)});
    EXPECT_EQ(bits_of(decode::decode_dem(general).value().values), expected);
    EXPECT_EQ(bits_of(decode(general).value().values), expected);
}

TEST_P(CraftedPages, ScaledResidualsTheCpuReadsAsEscapesAreRefused) {
    // Residual 1 at scale 2^31 − 1 scales to the raw escape's token.
    CraftedPage page{.width = 2, .height = 1, .tokens = {zigzag(1), zigzag(0)}};
    Bytes bytes = container_of(page);
    const ParsedPrefix prefix = format::parse_prefix(bytes).value();
    const std::uint64_t payload = prefix.entries[0].payload_offset;
    le::put_u32(bytes.data() + payload + 44, 0x7FFFFFFFu);
    le::put_u32(bytes.data() + prefix.header.index_offset + 32,
                format::crc32(std::span<const std::uint8_t>(bytes).subspan(payload, prefix.entries[0].payload_length)));
    auto gpu = decode(bytes);
    ASSERT_FALSE(gpu.ok());
    EXPECT_EQ(gpu.error().text(), "corrupt_page: page=0 reason=GPU decoder status=0x00000020");
}

QV_GPU_TEST_ON_BACKENDS(CraftedPages);

}  // namespace
}  // namespace qv::render::height_decode
