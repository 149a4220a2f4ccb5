#include "render/height_decode/gpu_decoder.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "gpu/webgpu/device.hpp"
#include "formats/height_codec/byte_order.hpp"
#include "formats/height_codec/container.hpp"
#include "formats/height_codec/decode.hpp"
#include "formats/height_codec/encode.hpp"
#include "formats/height_codec/sample_grids.hpp"
#include "support/gpu_fixture.hpp"
#include "support/scoped_env.hpp"

namespace qv::render::height_decode {

// The decoder reads the codec's records throughout.
using namespace qv::formats::height_codec;
namespace {

using qv::gpu::testing::GpuTest;
using formats::height_codec::testing::Bytes;

// Hills with nodata holes and a few heights no lattice of the bound holds.
std::vector<float> holes_and_spikes(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    std::vector<float> v = formats::height_codec::testing::hills(width, height, seed);
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i % 13 == 5) v[i] = std::nanf("");
        if (i % 97 == 41) v[i] = 1.0e6f + 0.37f * static_cast<float>(i % 7);
    }
    return v;
}

// A tilted plane: pages the plane predictor codes exactly.
std::vector<float> tilted_plane(std::uint32_t width, std::uint32_t height) {
    std::vector<float> v(std::size_t{width} * height);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) v[std::size_t{y} * width + x] = 10.0f + 0.5f * x - 0.25f * y;
    return v;
}

struct ContainerCase {
    const char* name;
    Bytes bytes;
};

// The container, or an empty one with the encoder's error as a test failure.
Bytes encode(const std::vector<float>& values, std::uint32_t width, std::uint32_t height, const EncodeOptions& o) {
    auto bytes = encode::encode_dem_with_threads(values, width, height, o, 2);
    if (!bytes) {
        ADD_FAILURE() << bytes.error().text();
        return {};
    }
    return std::move(*bytes);
}

EncodeOptions opts(float epsilon, bool progressive, std::uint16_t tile) {
    EncodeOptions o = formats::height_codec::testing::options(epsilon, progressive);
    o.tile_size = tile;
    return o;
}

std::vector<ContainerCase> container_table() {
    std::vector<ContainerCase> cases;
    const auto hills = formats::height_codec::testing::hills(70, 67, 3);
    cases.push_back({"progressive 70x67, partial edge pages", encode(hills, 70, 67, opts(0.05f, true, 64))});
    cases.push_back({"single layer 70x67", encode(hills, 70, 67, opts(0.05f, false, 64))});
    cases.push_back({"base-only rewrite", encode::base_only_stream(cases.front().bytes).value()});
    const auto holes = holes_and_spikes(41, 35, 7);
    cases.push_back({"progressive tile 16 with nodata and raw", encode(holes, 41, 35, opts(0.01f, true, 16))});
    cases.push_back({"single layer tile 8 with nodata and raw", encode(holes, 41, 35, opts(0.5f, false, 8))});
    cases.push_back({"coarse epsilon tile 32", encode(hills, 70, 67, opts(2.0f, true, 32))});
    cases.push_back({"one sample", encode({42.5f}, 1, 1, opts(0.1f, true, 64))});
    cases.push_back({"plane pages", encode(tilted_plane(48, 20), 48, 20, opts(0.001f, true, 16))});
    return cases;
}

class QvxzGpuDecode : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        if (IsSkipped()) return;
        auto limits = qv::gpu::device_limits(device());
        ASSERT_TRUE(limits.ok());
        if (auto refusal = limits_refusal(*limits)) GTEST_SKIP() << refusal->text();
    }

    QvxzResult<GpuDecodedDem> decode(const Bytes& bytes) {
        return decode_dem_on_device(device(), queue(), "test adapter", bytes);
    }
};

void expect_same_bits(const std::vector<float>& cpu, const std::vector<float>& gpu, const std::string& name) {
    ASSERT_EQ(cpu.size(), gpu.size()) << name;
    std::size_t differing = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < cpu.size(); ++i)
        if (std::bit_cast<std::uint32_t>(cpu[i]) != std::bit_cast<std::uint32_t>(gpu[i]) && differing++ == 0) first = i;
    EXPECT_EQ(differing, 0u) << name << ": first at " << first << " cpu=" << cpu[first] << " gpu=" << gpu[first];
}

TEST_P(QvxzGpuDecode, EqualsTheCpuDecoderBitForBitOnEveryContainerOfTheTable) {
    for (const ContainerCase& c : container_table()) {
        const DecodedDem cpu = decode::decode_dem(c.bytes).value();
        auto gpu = decode(c.bytes);
        ASSERT_TRUE(gpu.ok()) << c.name << ": " << gpu.error().text();
        EXPECT_EQ(gpu->width, cpu.width) << c.name;
        EXPECT_EQ(gpu->height, cpu.height) << c.name;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(gpu->epsilon), std::bit_cast<std::uint32_t>(cpu.epsilon)) << c.name;
        EXPECT_EQ(gpu->base_only, cpu.base_only) << c.name;
        EXPECT_EQ(gpu->adapter, "test adapter");
        EXPECT_GE(gpu->elapsed_seconds, 0.0);
        expect_same_bits(cpu.values, gpu->values, c.name);
    }
}

// The table reaches every route of the shader: batches on the running-sum
// pipeline and on the general one, direct-token pages, plane pages, nodata
// and raw samples.
TEST(QvxzGpuDecodeTable, CoversEveryRouteOfTheShader) {
    bool fast_batch = false, general_batch = false, direct = false, plane = false, nodata = false, raw = false;
    for (const ContainerCase& c : container_table()) {
        const ParsedPrefix prefix = format::parse_prefix(c.bytes).value();
        bool all_low_barrier = true;
        for (const PageIndexEntry& e : prefix.entries) {
            all_low_barrier = all_low_barrier && (e.flags & PAGE_FLAG_LOW_BARRIER);
            direct = direct || (e.flags & PAGE_FLAG_DIRECT_TOKENS);
            plane = plane || e.predictor == 1;
            nodata = nodata || e.nodata_count > 0;
        }
        (all_low_barrier ? fast_batch : general_batch) = true;
        // A raw sample decodes to the source's exact bits far above the hills.
        for (const float v : decode::decode_dem(c.bytes).value().values) raw = raw || v > 9.0e5f;
    }
    EXPECT_TRUE(fast_batch);
    EXPECT_TRUE(general_batch);
    EXPECT_TRUE(direct);
    EXPECT_TRUE(plane);
    EXPECT_TRUE(nodata);
    EXPECT_TRUE(raw);
}

// 27 × 19 pages of 8 × 8: one full batch of 512 and a second of one page.
Bytes two_batch_container() {
    return encode(formats::height_codec::testing::hills(216, 152, 9), 216, 152, opts(0.05f, true, 8));
}

// Damages the last lane byte of page `page`'s base layer and stores the
// page's new checksum, so that the container passes validation and only the
// decode itself can find the fault.
Bytes with_damaged_lane(Bytes bytes, std::uint32_t page) {
    const ParsedPrefix prefix = format::parse_prefix(bytes).value();
    const PageIndexEntry& e = prefix.entries.at(page);
    bytes.at(e.payload_offset + e.base_end - 1) ^= 0x5A;
    const std::uint32_t crc = format::crc32(std::span<const std::uint8_t>(bytes).subspan(e.payload_offset, e.payload_length));
    le::put_u32(bytes.data() + prefix.header.index_offset + std::uint64_t{page} * kIndexEntryLength + 32, crc);
    return bytes;
}

TEST_P(QvxzGpuDecode, DecodesTwoBatchesAndNamesAFailingPageByItsIndexInTheContainer) {
    const Bytes bytes = two_batch_container();
    ASSERT_EQ(format::parse_prefix(bytes).value().entries.size(), 513u);
    auto whole = decode(bytes);
    ASSERT_TRUE(whole.ok()) << whole.error().text();
    expect_same_bits(decode::decode_dem(bytes).value().values, whole->values, "513 pages");

    for (const std::uint32_t page : {3u, 512u}) {
        const Bytes damaged = with_damaged_lane(bytes, page);
        auto cpu = decode::decode_dem(damaged);
        ASSERT_FALSE(cpu.ok());
        EXPECT_EQ(cpu.error().page(), page) << cpu.error().text();
        auto gpu = decode(damaged);
        ASSERT_FALSE(gpu.ok());
        EXPECT_EQ(gpu.error().kind(), QvxzErrorKind::CorruptPage);
        EXPECT_EQ(gpu.error().page(), page);
        EXPECT_TRUE(gpu.error().text().starts_with("corrupt_page: page=" + std::to_string(page) +
                                                   " reason=GPU decoder status=0x"))
            << gpu.error().text();
        EXPECT_EQ(gpu.error().message().size(), std::string("GPU decoder status=0x").size() + 8);
    }
}

// A container the CPU validation refuses never reaches the GPU, and the
// error is the CPU decoder's own.
TEST_P(QvxzGpuDecode, HostileContainersFailWithTheCpuValidationError) {
    const Bytes good = encode(formats::height_codec::testing::hills(20, 10), 20, 10, opts(0.1f, true, 64));
    const ParsedPrefix prefix = format::parse_prefix(good).value();
    Bytes flipped = good;
    flipped.at(prefix.entries[0].payload_offset + 60) ^= 1;  // checksum no longer matches
    Bytes truncated(good.begin(), good.end() - 3);
    Bytes bad_magic = good;
    bad_magic[0] = 'X';
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"payload byte flipped", flipped}, {"truncated", truncated}, {"bad magic", bad_magic}, {"empty", {}}};
    for (const auto& [name, bytes] : cases) {
        auto cpu = decode::decode_dem(bytes);
        ASSERT_FALSE(cpu.ok()) << name;
        auto gpu = decode(bytes);
        ASSERT_FALSE(gpu.ok()) << name;
        EXPECT_EQ(gpu.error().text(), cpu.error().text()) << name;
    }
}

TEST_P(QvxzGpuDecode, RefusesThisMachinesSoftwareAdapterByItsOwnNameAndBackend) {
    const qv::gpu::AdapterInfo info = qv::gpu::adapter_info(adapter_).value();
    if (info.device_type != qv::gpu::DeviceType::Cpu) GTEST_SKIP() << "adapter is not a CPU device: " << info.name;
    qv::testing::ScopedEnv off(kAllowSoftwareVariable, std::nullopt);
    const auto refusal = adapter_refusal(info, false);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->kind(), QvxzErrorKind::GpuUnavailable);
    EXPECT_EQ(refusal->message(), "QVXZ GPU decode refuses software/CPU adapter '" + info.name + "' (" +
                                      std::string(qv::gpu::display_name(info.backend)) +
                                      "); use a physical GPU for codec identity and throughput evidence");
}

QV_GPU_TEST_ON_BACKENDS(QvxzGpuDecode);

TEST(AdapterRefusal, RefusesSoftwareAndCpuAdaptersUnlessTheTestSwitchIsSet) {
    struct Case {
        qv::gpu::DeviceType type;
        bool software_fallback;
        qv::gpu::Backend backend;
        bool allow_for_tests;
        const char* expected;  // nullptr: admitted
    };
    const Case cases[] = {
        {qv::gpu::DeviceType::Cpu, true, qv::gpu::Backend::Vulkan, false,
         "gpu_unavailable: QVXZ GPU decode refuses software/CPU adapter 'llvmpipe (LLVM 15.0.6, 256 bits)' (Vulkan); "
         "use a physical GPU for codec identity and throughput evidence"},
        {qv::gpu::DeviceType::Cpu, false, qv::gpu::Backend::Gl, false,
         "gpu_unavailable: QVXZ GPU decode refuses software/CPU adapter 'llvmpipe (LLVM 15.0.6, 256 bits)' (Gl); "
         "use a physical GPU for codec identity and throughput evidence"},
        {qv::gpu::DeviceType::IntegratedGpu, true, qv::gpu::Backend::Vulkan, false,
         "gpu_unavailable: QVXZ GPU decode refuses software/CPU adapter 'llvmpipe (LLVM 15.0.6, 256 bits)' (Vulkan); "
         "use a physical GPU for codec identity and throughput evidence"},
        {qv::gpu::DeviceType::DiscreteGpu, false, qv::gpu::Backend::Vulkan, false, nullptr},
        {qv::gpu::DeviceType::Cpu, true, qv::gpu::Backend::Vulkan, true, nullptr},
    };
    for (const Case& c : cases) {
        qv::testing::ScopedEnv env(kAllowSoftwareVariable,
                                   c.allow_for_tests ? std::optional<std::string>("1") : std::nullopt);
        qv::gpu::AdapterInfo info;
        info.name = "llvmpipe (LLVM 15.0.6, 256 bits)";
        info.device_type = c.type;
        info.backend = c.backend;
        const auto refusal = adapter_refusal(info, c.software_fallback);
        if (c.expected) {
            ASSERT_TRUE(refusal.has_value());
            EXPECT_EQ(refusal->text(), c.expected);
        } else {
            EXPECT_FALSE(refusal.has_value()) << refusal->text();
        }
    }
}

TEST(LimitsRefusal, NamesTheMissingLimitAndWhatTheAdapterHas) {
    qv::gpu::Limits enough;
    enough.max_storage_buffers_per_shader_stage = 8;
    enough.max_compute_workgroup_storage_size = 16384;
    EXPECT_FALSE(limits_refusal(enough).has_value());
    qv::gpu::Limits few_buffers = enough;
    few_buffers.max_storage_buffers_per_shader_stage = 4;
    EXPECT_EQ(limits_refusal(few_buffers)->text(),
              "gpu_unavailable: qvxz requires 8 storage buffers per compute stage, adapter exposes 4");
    qv::gpu::Limits small_workgroup = enough;
    small_workgroup.max_compute_workgroup_storage_size = 16380;
    EXPECT_EQ(limits_refusal(small_workgroup)->text(),
              "gpu_unavailable: qvxz requires 16384 bytes of workgroup storage, adapter exposes 16380");
}

}  // namespace
}  // namespace qv::render::height_decode
