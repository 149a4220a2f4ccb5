// What wgpu-native's errors amount to: a device that cannot get memory is
// out of memory for every layer above, whatever type wgpu-native gave it.
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/native_errors.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::gpu::testing {
namespace {

TEST(NativeErrors, MemoryRefusalsAreOutOfMemoryWhateverTheirType) {
    struct Case {
        WGPUErrorType type;
        std::string_view message;
        GpuErrorType kind;
    };
    const Case cases[] = {
        {WGPUErrorType_OutOfMemory, "", GpuErrorType::OutOfMemory},
        // wgpu-native's text for a texture lavapipe could not allocate.
        {WGPUErrorType_Validation,
         "Validation Error\n\nCaused by:\n  In wgpuDeviceCreateTexture, label = 'scene-color'\n    Not enough memory "
         "left.\n",
         GpuErrorType::OutOfMemory},
        {WGPUErrorType_Validation, "Buffer usage MAP_READ | STORAGE is not allowed", GpuErrorType::Validation},
        {WGPUErrorType_Internal, "Not enough memory left.", GpuErrorType::Internal},
        {WGPUErrorType_Unknown, "", GpuErrorType::Unknown},
    };
    for (const Case& c : cases) EXPECT_EQ(classify_native_error(c.type, c.message), c.kind) << c.message;
}

TEST(NativeErrors, TheDevicesOutOfMemoryErrorIsOutOfMemoryWithWgpusText) {
    const Error error = device_out_of_memory("Not enough memory left.");
    EXPECT_TRUE(error.is_out_of_memory());
    EXPECT_EQ(error.kind(), ErrorKind::Device);
    EXPECT_EQ(error.full_text(),
              "the GPU device ran out of memory: Not enough memory left.: Cannot allocate memory (os error 12)");
}

// The address space the process has mapped, in bytes.
std::uint64_t mapped_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// Caps the process's address space some room above what it maps now, for
// as long as it lives. In a process of its own: nothing else may allocate
// meanwhile.
class AddressSpaceCap {
public:
    explicit AddressSpaceCap(std::uint64_t room) {
        getrlimit(RLIMIT_AS, &saved_);
        rlimit capped = saved_;
        capped.rlim_cur = mapped_bytes() + room;
        applied_ = setrlimit(RLIMIT_AS, &capped) == 0;
    }
    ~AddressSpaceCap() { setrlimit(RLIMIT_AS, &saved_); }
    bool applied() const { return applied_; }

private:
    rlimit saved_{};
    bool applied_ = false;
};

class DeviceOutOfMemoryFreshProcess : public GpuTest {};

TEST_P(DeviceOutOfMemoryFreshProcess, ABufferTheDeviceCannotGetMemoryForIsAnOutOfMemoryError) {
    // The device is open (a software device reserves gigabytes of address
    // space as it opens); the largest buffer its limits allow does not fit
    // in what is left.
    constexpr std::uint64_t kLargest = std::uint64_t{256} << 20;
    Result<Buffer> buffer = unexpected(Error::device("not tried"));
    {
        AddressSpaceCap cap(std::uint64_t{64} << 20);
        ASSERT_TRUE(cap.applied());
        buffer = create_buffer(device(), readback_buffer("beyond the cap", kLargest));
    }
    if (buffer.ok()) GTEST_SKIP() << display_name(GetParam()) << " took the buffer without the memory behind it";
    EXPECT_TRUE(buffer.error().is_out_of_memory()) << buffer.error().debug();
    EXPECT_NE(buffer.error().full_text().find("creating buffer 'beyond the cap' failed: the GPU device ran out of "
                                              "memory"),
              std::string::npos)
        << buffer.error().full_text();
    EXPECT_TRUE(reports_.take_errors().empty());
}

QV_GPU_TEST_ON_BACKENDS(DeviceOutOfMemoryFreshProcess);

}  // namespace
}  // namespace qv::gpu::testing
