// Host copies of a device's results: found by their key on that device
// only, replaced by a new copy under the same key, bounded, and dropped with
// the device's context.
#include "gpu/webgpu/device_results.hpp"

#include <optional>
#include <string>
#include <vector>

#include "support/gpu_fixture.hpp"

namespace qv::gpu::testing {
namespace {

CacheKey result_key(std::string_view name, std::uint64_t size) {
    CacheKey key;
    key.text(name).number(size);
    return key;
}

class DeviceResultsTest : public GpuTest {
protected:
    // A device of its own: the bound is counted from an empty store.
    bool wants_own_device() const override { return true; }
};

TEST_P(DeviceResultsTest, ACopyIsFoundByItsKeyOnItsDeviceOnly) {
    EXPECT_EQ(find_device_result(device(), result_key("table", 16)), nullptr);
    const auto returned = keep_device_result(device(), result_key("table", 16), {1, 2, 3});
    const auto found = find_device_result(device(), result_key("table", 16));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found, (std::vector<std::uint8_t>{1, 2, 3}));
    // The keeper goes on with the very bytes the store holds.
    EXPECT_EQ(returned, found);
    EXPECT_EQ(find_device_result(device(), result_key("table", 32)), nullptr);
    EXPECT_EQ(find_device_result(device(), result_key("other", 16)), nullptr);

    // A new copy under the key replaces the old one; a holder of the old
    // one keeps what it had.
    keep_device_result(device(), result_key("table", 16), {4});
    EXPECT_EQ(*find_device_result(device(), result_key("table", 16)), (std::vector<std::uint8_t>{4}));
    EXPECT_EQ(*found, (std::vector<std::uint8_t>{1, 2, 3}));

    // A key that cannot be written out is neither kept nor found.
    CacheKey refused = result_key("refused", 1);
    refused.refuse();
    const auto unkept = keep_device_result(device(), refused, {5});
    EXPECT_EQ(find_device_result(device(), refused), nullptr);
    // The keeper still gets its bytes back.
    ASSERT_NE(unkept, nullptr);
    EXPECT_EQ(*unkept, (std::vector<std::uint8_t>{5}));

    auto requested = request_device(adapter_, {.label = "second results test device"});
    ASSERT_TRUE(requested.ok()) << requested.error().display();
    std::optional<DeviceContext> other_context(std::move(*requested));
    const Device other = other_context->device();
    EXPECT_EQ(find_device_result(other, result_key("table", 16)), nullptr);
    keep_device_result(other, result_key("there", 1), {6});
    EXPECT_NE(find_device_result(other, result_key("there", 1)), nullptr);
    EXPECT_EQ(find_device_result(device(), result_key("there", 1)), nullptr);

    // The device outlives its context through `other`: its copies go with
    // the context, and nothing is kept for it afterwards.
    other_context.reset();
    EXPECT_EQ(find_device_result(other, result_key("there", 1)), nullptr);
    keep_device_result(other, result_key("there", 1), {6});
    EXPECT_EQ(find_device_result(other, result_key("there", 1)), nullptr);
    EXPECT_NE(find_device_result(device(), result_key("table", 16)), nullptr);
}

TEST_P(DeviceResultsTest, PastTheBoundTheLeastRecentlyUsedCopyGoes) {
    for (std::uint64_t n = 0; n < kDeviceResultCapacity; ++n)
        keep_device_result(device(), result_key("bound", n), {static_cast<std::uint8_t>(n)});
    ASSERT_NE(find_device_result(device(), result_key("bound", 0)), nullptr);  // now the most recently used
    keep_device_result(device(), result_key("bound", kDeviceResultCapacity), {0});  // copy 1 goes
    EXPECT_EQ(find_device_result(device(), result_key("bound", 1)), nullptr);
    for (std::uint64_t n : {std::uint64_t{0}, std::uint64_t{2}, std::uint64_t{kDeviceResultCapacity}})
        EXPECT_NE(find_device_result(device(), result_key("bound", n)), nullptr) << "copy " << n;
}

QV_GPU_TEST_ON_BACKENDS(DeviceResultsTest);

}  // namespace
}  // namespace qv::gpu::testing
