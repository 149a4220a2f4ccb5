// The size a snapshot is taken at (set size, else the window, scaled down
// past 270000000 pixels) and the sizes a device refuses.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "viewer/core/snapshot_size.hpp"

namespace qv::viewer {
namespace {

struct SizeCase {
    const char* name;
    std::optional<std::uint32_t> width, height;
    SnapshotSize window;
    SnapshotSize expected;
};

TEST(SnapshotSize, SetSizeElseWindowScaledPastThePixelLimit) {
    const SizeCase cases[] = {
        {"set size wins over the window", 1920, 1080, {64, 48}, {1920, 1080}},
        {"one side alone keeps the window", 1920, std::nullopt, {64, 48}, {64, 48}},
        {"no size keeps the window", std::nullopt, std::nullopt, {64, 48}, {64, 48}},
        // sqrt(270e6 / 4e8) = 0.82158...; 20000 x that = 16431.7, rounded down.
        {"square past the limit", 20000, 20000, {64, 48}, {16431, 16431}},
        // 270000000 exactly is not past it.
        {"at the limit", 27000, 10000, {64, 48}, {27000, 10000}},
        {"zero side is kept for the check", 0, 48, {64, 48}, {0, 48}},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(snapshot_size(c.width, c.height, c.window), c.expected);
    }
}

TEST(SnapshotSize, ExtremeAspectPastTheLimitScalesBothSidesAndKeepsOne) {
    // 4e9 x 2 = 8e9 pixels: factor 0.18371; 2 x 0.18371 rounds down to 0, kept at 1.
    const SnapshotSize size = snapshot_size(4000000000u, 2u, {64, 48});
    EXPECT_EQ(size.height, 1u);
    EXPECT_NEAR(static_cast<double>(size.width), 4000000000.0 * 0.183711731, 4000000000.0 * 1e-6);
}

TEST(SnapshotSize, RefusesWhatTheDeviceCannotTake) {
    struct RefusalCase {
        SnapshotSize size;
        bool refused;
    };
    const RefusalCase cases[] = {
        {{64, 48}, false},
        {{16384, 1}, false},
        {{0, 48}, true},
        {{64, 0}, true},
        // The scaled 20000 x 20000 request is above a 16384 texture side.
        {{16431, 16431}, true},
        {{16385, 1}, true},
        // Sides that fit, but 1 GiB of readback is past the host-visible budget.
        {{16384, 16384}, true},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.width) + "x" + std::to_string(c.size.height));
        const auto refusal = snapshot_size_refusal(c.size, 16384);
        ASSERT_EQ(refusal.has_value(), c.refused);
        if (c.refused) {
            EXPECT_EQ(*refusal, "snapshot_rejected: size " + std::to_string(c.size.width) + "x" +
                                    std::to_string(c.size.height) + " not supported by this device");
        }
    }
}

}  // namespace
}  // namespace qv::viewer
