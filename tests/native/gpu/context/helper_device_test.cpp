#include "gpu/context/helper_device.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include "gpu/context/gpu_context.hpp"

namespace qv::gpu::context {
namespace {

// The calling thread's CPUs for the test's life, narrowed to one; the
// process's other threads keep theirs.
class OneCpu {
public:
    OneCpu() {
        CPU_ZERO(&before_);
        saved_ = ::sched_getaffinity(0, sizeof before_, &before_) == 0;
        if (!saved_) return;
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &before_)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        narrowed_ = ::sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~OneCpu() {
        if (saved_) ::sched_setaffinity(0, sizeof before_, &before_);
    }
    OneCpu(const OneCpu&) = delete;
    OneCpu& operator=(const OneCpu&) = delete;
    bool narrowed() const noexcept { return narrowed_; }

private:
    cpu_set_t before_;
    bool saved_ = false;
    bool narrowed_ = false;
};

int usable_cpus() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    return ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
}

// A helper's queue thread only runs beside the frame's where the process
// may use a second CPU: on one, the helper's work would only add to the
// frame's, so it is not used unless asked for.
TEST(HelperDevice, PaysOnASoftwareAdapterOnlyWhereASecondCpuMayRunIt) {
    auto context = try_ctx();
    ASSERT_TRUE(context.ok()) << context.error().display();
    const GpuContext& ctx = **context;
    if (!ctx.software_fallback) GTEST_SKIP() << "the helper device serves software adapters";
    if (usable_cpus() < 2) GTEST_SKIP() << "the process may use one CPU only";
    ASSERT_EQ(helper_device_use(), HelperDeviceUse::Automatic);
    EXPECT_TRUE(helper_device_pays(ctx));
    {
        const OneCpu one;
        ASSERT_TRUE(one.narrowed());
        EXPECT_FALSE(helper_device_pays(ctx));
        set_helper_device_use(HelperDeviceUse::Always);
        EXPECT_TRUE(helper_device_pays(ctx));
        set_helper_device_use(HelperDeviceUse::Automatic);
    }
    EXPECT_TRUE(helper_device_pays(ctx));
}

}  // namespace
}  // namespace qv::gpu::context
