// The raster overlay stack: ids, removal, the z-order listing and the
// composite's layers, and the reader's refusals.
#include "viewer/terrain/raster_overlay_stack.hpp"

#include <gtest/gtest.h>

namespace qv::viewer::terrain {
namespace {

OverlayLayerGpu layer(const char* name, std::int32_t z, bool visible = true, float opacity = 1.0f) {
    OverlayLayerGpu l;
    l.name = name;
    l.z_order = z;
    l.visible = visible;
    l.opacity = opacity;
    return l;
}

TEST(OverlayStack, TheCompositeTakesVisibleOpaqueLayersByZOrder) {
    OverlayStack stack;
    EXPECT_EQ(stack.add_layer_config(layer("a", 5)), 1u);
    EXPECT_EQ(stack.add_layer_config(layer("b", -1)), 2u);
    EXPECT_EQ(stack.add_layer_config(layer("c", 5)), 3u);
    EXPECT_EQ(stack.add_layer_config(layer("hidden", 0, false)), 4u);
    EXPECT_EQ(stack.add_layer_config(layer("clear", 0, true, 0.001f)), 5u);
    EXPECT_TRUE(stack.changed);
    EXPECT_EQ(stack.ids_by_z_order(), (std::vector<std::uint32_t>{2, 4, 5, 1, 3}));

    ASSERT_TRUE(stack.build_composite(32, 16));
    EXPECT_FALSE(stack.changed);
    ASSERT_TRUE(stack.composite());
    EXPECT_EQ(stack.composite()->layer_ids, (std::vector<std::uint32_t>{2, 1, 3}));
    EXPECT_EQ(stack.composite()->width, 32u);

    // A failed build keeps the last composite.
    EXPECT_FALSE(stack.build_composite(0, 16));
    EXPECT_EQ(stack.composite()->width, 32u);
    EXPECT_EQ(stack.composite_build_count(), 1u);
}

TEST(OverlayStack, RemovalKeepsTheOthersInOrderAndIdsAreNotReused) {
    OverlayStack stack;
    stack.add_layer_config(layer("a", 0));
    stack.add_layer_config(layer("b", 0));
    stack.add_layer_config(layer("c", 0));
    const auto removed = stack.remove_layer(2);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->name, "b");
    EXPECT_FALSE(stack.remove_layer(2));
    EXPECT_EQ(stack.ids_by_z_order(), (std::vector<std::uint32_t>{1, 3}));
    EXPECT_EQ(stack.add_layer_config(layer("d", 0)), 4u);
    EXPECT_EQ(stack.find(4)->name, "d");
    EXPECT_EQ(stack.find(2), nullptr);
}

TEST(OverlayStack, AnImageThatCannotBeReadNamesItsPathAndReason) {
    for (const char* path : {"/nonexistent/overlay.png", "/nonexistent/overlay.tif", "/nonexistent/overlay"}) {
        const auto loaded = OverlayStack::load_image_config("n", path, std::nullopt, 1.0f, 0);
        ASSERT_FALSE(loaded) << path;
        const std::string prefix = std::string("Failed to load overlay image '") + path + "': ";
        EXPECT_EQ(loaded.error().message().rfind(prefix, 0), 0u) << loaded.error().message();
        EXPECT_GT(loaded.error().message().size(), prefix.size());
    }
}

}  // namespace
}  // namespace qv::viewer::terrain
