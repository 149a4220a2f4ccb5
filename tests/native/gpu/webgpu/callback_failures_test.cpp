// What the engine's code throws inside wgpu-native's callbacks never unwinds
// through wgpu-native: a throwing handler leaves the process running and
// its failure kept, and an answer a callback could not copy reaches the
// waiting caller as an error value.
#include <cerrno>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/callback_failures.hpp"
#include "gpu/webgpu/mapping.hpp"
#include "gpu/webgpu/sync.hpp"
#include "support/gpu_fixture.hpp"

namespace {

// Allocation failure on request: while armed on a thread, the next
// operator new there of exactly `fail_next_of_size` bytes throws
// std::bad_alloc. The engine's own code allocates through operator new,
// wgpu-native and the drivers through malloc, so only the engine's
// allocations can fail; the size picks the copy of one known message.
thread_local std::size_t fail_next_of_size = 0;

void* allocate(std::size_t size) {
    if (fail_next_of_size != 0 && size == fail_next_of_size) {
        fail_next_of_size = 0;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace qv::gpu::testing {
namespace {

// What copying `text` into a string allocates.
std::size_t copy_size(const std::string& text) { return text.size() + 1; }

// A buffer usage WebGPU forbids: MapRead may only pair with CopyDst.
WGPUBufferDescriptor forbidden_usage_buffer() {
    WGPUBufferDescriptor desc = WGPU_BUFFER_DESCRIPTOR_INIT;
    desc.size = 16;
    desc.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_Storage;
    return desc;
}

// The text of a kept failure.
std::string what_of(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "?";
    }
}

class CallbackFailureTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        // Failures other tests left behind are not this test's.
        take_unclaimed_callback_failures();
    }

    // Gives the test a device of its own, on an instance and adapter of its
    // own, whose handlers throw.
    void open_device_with_throwing_handlers() {
        auto instance = create_instance({BackendSet::of(GetParam()), {}});
        ASSERT_TRUE(instance.ok()) << instance.error().display();
        auto adapters = enumerate_adapters(*instance, BackendSet::of(GetParam()));
        ASSERT_TRUE(adapters.ok()) << adapters.error().display();
        if (adapters->empty()) GTEST_SKIP() << "no " << display_name(GetParam()) << " adapter on this machine";
        instance_ = std::move(*instance);
        adapter_ = std::move(adapters->front());
        DeviceOptions options;
        options.label = "throwing handlers";
        options.on_uncaptured_error = [](GpuErrorType, std::string_view message) {
            throw std::runtime_error("error handler broke on: " + std::string(message.substr(0, 16)));
        };
        options.on_lost = [](DeviceLostReason, std::string_view) { throw std::bad_alloc(); };
        auto context = request_device(adapter_, std::move(options));
        ASSERT_TRUE(context.ok()) << context.error().display();
        context_.emplace(std::move(*context));
    }
};

TEST_P(CallbackFailureTest, AThrowingUncapturedErrorHandlerIsKeptNotThrownThroughWgpu) {
    ASSERT_NO_FATAL_FAILURE(open_device_with_throwing_handlers());
    if (IsSkipped()) return;
    const WGPUBufferDescriptor desc = forbidden_usage_buffer();
    Buffer buffer(a().wgpuDeviceCreateBuffer(device().get(), &desc));
    poll(device(), PollMode::UntilIdle);

    const UnclaimedCallbackFailures kept = take_unclaimed_callback_failures();
    ASSERT_EQ(kept.count, 1u);
    EXPECT_EQ(what_of(kept.first).rfind("error handler broke on: ", 0), 0u) << what_of(kept.first);
    EXPECT_EQ(take_unclaimed_callback_failures().count, 0u) << "taking forgets";
}

TEST_P(CallbackFailureTest, AThrowingLossHandlerIsKeptAndCountsAsOutOfMemory) {
    ASSERT_NO_FATAL_FAILURE(open_device_with_throwing_handlers());
    if (IsSkipped()) return;
    a().wgpuDeviceDestroy(device().get());
    // The loss is reported once the destroyed device is given work.
    CommandEncoder encoder(a().wgpuDeviceCreateCommandEncoder(device().get(), nullptr));
    EXPECT_FALSE(finish_commands(device(), encoder).ok());
    poll(device(), PollMode::UntilIdle);
    context_.reset();

    const UnclaimedCallbackFailures kept = take_unclaimed_callback_failures();
    ASSERT_EQ(kept.count, 1u);
    const Error error = callback_failure_error(kept.first, "reporting a lost device");
    EXPECT_TRUE(error.is_out_of_memory()) << error.debug();
    EXPECT_EQ(error.full_text().rfind("reporting a lost device: ", 0), 0u) << error.full_text();
}

TEST_P(CallbackFailureTest, AThrowingWorkDoneNoticeIsKeptAndTheOthersStillRun) {
    auto ran = std::make_shared<std::atomic<int>>(0);
    on_submitted_work_done(queue(), [ran](bool) {
        ++*ran;
        throw std::logic_error("notice broke");
    });
    on_submitted_work_done(queue(), [ran](bool) { ++*ran; });
    poll(device(), PollMode::UntilIdle);
    poll(device(), PollMode::Once);

    EXPECT_EQ(*ran, 2);
    const UnclaimedCallbackFailures kept = take_unclaimed_callback_failures();
    ASSERT_EQ(kept.count, 1u);
    EXPECT_EQ(what_of(kept.first), "notice broke");
    EXPECT_EQ(ran.use_count(), 1) << "the notices let go of what they held";
}

// The scope's verdict on one forbidden buffer, its text copied through an
// allocation of `fail_size` bytes that fails (none: 0).
Result<std::optional<std::string>> verdict_on_forbidden_buffer(const Device& device, std::size_t fail_size) {
    ValidationScope scope(device);
    const WGPUBufferDescriptor desc = forbidden_usage_buffer();
    Buffer buffer(loaded_api().wgpuDeviceCreateBuffer(device.get(), &desc));
    fail_next_of_size = fail_size;
    auto verdict = scope.close();
    EXPECT_EQ(fail_next_of_size, 0u) << "the verdict's text was never copied on this thread";
    fail_next_of_size = 0;
    return verdict;
}

TEST_P(CallbackFailureTest, AScopeVerdictThatCannotBeCopiedIsAnOutOfMemoryErrorValue) {
    auto whole = verdict_on_forbidden_buffer(device(), 0);
    ASSERT_TRUE(whole.ok() && whole->has_value());
    auto verdict = verdict_on_forbidden_buffer(device(), copy_size(**whole));
    ASSERT_FALSE(verdict.ok()) << "the caught error came back as if it were whole";
    EXPECT_TRUE(verdict.error().is_out_of_memory()) << verdict.error().debug();
    EXPECT_EQ(verdict.error().full_text().rfind("closing a validation scope: ", 0), 0u) << verdict.error().full_text();
    EXPECT_TRUE(reports_.take_errors().empty());
}

// The answer to mapping a buffer that is unmapped before the answer comes
// (Aborted, with a text), the text copied through an allocation of
// `fail_size` bytes that fails (none: 0).
MapOutcome answer_to_an_abandoned_mapping(const Device& device, const Buffer& buffer, std::size_t fail_size) {
    auto mapping = BufferMapping::request(device, buffer, MapMode::Read, 0, 16);
    EXPECT_TRUE(mapping.ok()) << mapping.error().display();
    if (!mapping) return {};
    // The answer may come inside the unmap.
    fail_next_of_size = fail_size;
    loaded_api().wgpuBufferUnmap(buffer.get());
    auto outcome = mapping->wait(device);
    EXPECT_EQ(fail_next_of_size, 0u) << "the answer's text was never copied on this thread";
    fail_next_of_size = 0;
    EXPECT_TRUE(outcome.has_value());
    return outcome.value_or(MapOutcome{});
}

TEST_P(CallbackFailureTest, AMapAnswerThatCannotBeCopiedKeepsItsStatusAndCarriesTheFailure) {
    Buffer readback = make_buffer(16, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
    const MapOutcome whole = answer_to_an_abandoned_mapping(device(), readback, 0);
    ASSERT_EQ(whole.status, MapStatus::Aborted);
    ASSERT_FALSE(whole.message.empty());
    ASSERT_FALSE(whole.failure);

    const MapOutcome cut = answer_to_an_abandoned_mapping(device(), readback, copy_size(whole.message));
    EXPECT_EQ(cut.status, MapStatus::Aborted);
    EXPECT_TRUE(cut.message.empty());
    ASSERT_TRUE(cut.failure);
    EXPECT_TRUE(callback_failure_error(cut.failure, "answering a buffer mapping").is_out_of_memory());
    reports_.take_errors();
}

TEST(CallbackFailureError, OutOfMemoryStaysOutOfMemoryAndTheRestAreDeviceErrors) {
    struct Case {
        std::exception_ptr failure;
        bool out_of_memory;
        std::string text;
    };
    const Case cases[] = {
        {std::make_exception_ptr(std::bad_alloc()), true, "mapping: Cannot allocate memory (os error 12)"},
        {std::make_exception_ptr(std::length_error("vector")), true, "mapping: Cannot allocate memory (os error 12)"},
        {std::make_exception_ptr(std::runtime_error("handler broke")), false, "mapping: handler broke"},
        {std::make_exception_ptr(7), false, "mapping: an exception of an unknown type"},
    };
    for (const Case& c : cases) {
        const Error error = callback_failure_error(c.failure, "mapping");
        EXPECT_EQ(error.is_out_of_memory(), c.out_of_memory) << c.text;
        EXPECT_EQ(error.full_text(), c.text);
        if (!c.out_of_memory) {
            EXPECT_EQ(error.kind(), ErrorKind::Device);
        }
    }
}

QV_GPU_TEST_ON_BACKENDS(CallbackFailureTest);

}  // namespace
}  // namespace qv::gpu::testing
