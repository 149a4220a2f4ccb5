// The size checks offscreen renderers make before they create anything.
#include "gpu/resources/offscreen_limits.hpp"

#include <gtest/gtest.h>

#include "foundation/memory/registry.hpp"

namespace qv::gpu::resources {
namespace {

// Sets only the two limits that most checks here compare against; the rest keep their defaults.
gpu::Limits limits(std::uint32_t side, std::uint64_t buffer) {
    gpu::Limits l;
    l.max_texture_dimension_2d = side;
    l.max_buffer_size = buffer;
    return l;
}

TEST(OffscreenLimits, TargetSidesUpToTheLargestTextureSidePass) {
    // A side equal to the limit passes. The buffer limit of 0 shows that this check ignores
    // buffers.
    EXPECT_TRUE(check_target_sides(16384, 16384, limits(16384, 0)).ok());
    // Width and height are each tried one past the limit, then with the largest 32-bit width,
    // which must not turn negative or wrap into range.
    for (const auto& [w, h] : {std::pair{16385u, 1u}, std::pair{1u, 16385u}, std::pair{0xFFFF'FFFFu, 8u}}) {
        auto refused = check_target_sides(w, h, limits(16384, 0));
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().kind(), ErrorKind::InvalidArgument);
        EXPECT_EQ(refused.error().message(), "a " + std::to_string(w) + " x " + std::to_string(h) +
                                                 " frame exceeds the device's largest texture side of 16384");
    }
}

TEST(OffscreenLimits, MeshBuffersUpToTheLargestBufferPass) {
    // The first argument only names the grid in the message. Vertex and index sizes are each held
    // to the 1000-byte limit on their own: together they come to 2000 here and still pass.
    EXPECT_TRUE(check_mesh_buffers(7, 1000, 1000, limits(1, 1000)).ok());
    for (const auto& [vertices, indices] : {std::pair{1001ull, 0ull}, std::pair{0ull, 1001ull}}) {
        auto refused = check_mesh_buffers(7, vertices, indices, limits(1, 1000));
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().kind(), ErrorKind::InvalidArgument);
        EXPECT_EQ(refused.error().message(), "grid too large for the device: 7");
    }
}

TEST(OffscreenLimits, PixelStorageUpToTheSmallerOfTheBindingAndBufferLimitsPasses) {
    gpu::Limits l = limits(16384, 1u << 30);
    l.max_storage_buffer_binding_size = 1u << 27;
    EXPECT_TRUE(check_pixel_storage("pt-accum", 2048, 4096, 16, l).ok());  // exactly 128 MiB
    struct Case {
        std::uint32_t width, height;
        std::uint64_t per_pixel, binding;
        const char* text;
    };
    // In the first case one more column gives 2049 x 4096 x 16 = 134283264 bytes, just over the
    // 2^27 binding limit. The last case overflows 64 bits, so its message says "more than 2^64
    // bytes" in place of a wrapped number.
    for (const Case& c : {
             Case{2049, 4096, 16, 1u << 27,
                  "a 2049 x 4096 frame needs 134283264 bytes of 'pt-accum' (16 a pixel); the device binds at most "
                  "134217728 bytes of storage"},
             // The buffer limit holds when the binding limit is larger.
             Case{8192, 8192, 16, 1ull << 32,
                  "a 8192 x 8192 frame needs 1073741824 bytes of 'pt-accum' (16 a pixel); the device binds at most "
                  "1073741823 bytes of storage"},
             Case{0xFFFF'FFFFu, 0xFFFF'FFFFu, 1ull << 40, 1u << 27,
                  "a 4294967295 x 4294967295 frame needs more than 2^64 bytes of 'pt-accum' (1099511627776 a pixel); "
                  "the device binds at most 134217728 bytes of storage"},
         }) {
        // One byte below 1 GiB, so the 8192 x 8192 frame, which needs exactly 1 GiB, misses by a
        // single byte although its binding limit is 4 GiB.
        l.max_buffer_size = (1u << 30) - 1;
        l.max_storage_buffer_binding_size = c.binding;
        auto refused = check_pixel_storage("pt-accum", c.width, c.height, c.per_pixel, l);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().kind(), ErrorKind::InvalidArgument);
        EXPECT_EQ(refused.error().message(), c.text);
    }
}

// The check asks the global registry's policy about a staging buffer but must not book it, so the
// host-visible total has to end where it began.
TEST(OffscreenLimits, AReadbackThePolicyWouldRefuseIsRefusedWithoutBooking) {
    foundation::memory::ResourceRegistry& registry = foundation::memory::ResourceRegistry::global();
    const std::uint64_t before = registry.get_metrics().host_visible_bytes;
    EXPECT_TRUE(check_readback_budget("probe-readback", 64, 64).ok());
    // 16384 rows of 65536 bytes: 1 GiB, twice the budget.
    auto refused = check_readback_budget("probe-readback", 16384, 16384);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::Budget);
    // rfind from position 0 tests for a prefix; the rest of the policy's message is left open.
    EXPECT_EQ(refused.error().message().rfind("a 16384 x 16384 frame cannot be read back: Memory budget exceeded: "
                                              "allocation 'probe-readback' requesting 1073741824 bytes",
                                              0),
              0u);
    // One-pixel rows are padded to 256 bytes for the copy.
    EXPECT_FALSE(check_readback_budget("probe-readback", 1, (512u << 20) / 256 + 1).ok());
    EXPECT_EQ(registry.get_metrics().host_visible_bytes, before);

    // Under Warn the same 1 GiB request goes through. The registry is global, so Enforce is set
    // again for later tests, and EXPECT is used in between because a failed ASSERT would return
    // before that.
    registry.set_policy(foundation::memory::BudgetPolicy::Warn);
    EXPECT_TRUE(check_readback_budget("probe-readback", 16384, 16384).ok());
    registry.set_policy(foundation::memory::BudgetPolicy::Enforce);
}

}  // namespace
}  // namespace qv::gpu::resources
