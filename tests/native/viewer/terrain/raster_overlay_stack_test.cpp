// The raster overlay layers on the CPU: ids, the stale flag of visibility
// and opacity changes, the z-order listing, the reader's refusals, and the
// composite: bilinear samples worked out by hand, the extent's coverage,
// the stacking order and transparent results.
#include "viewer/terrain/raster_overlay_stack.hpp"

#include <gtest/gtest.h>

#include <array>

namespace qv::viewer::terrain {
namespace {

OverlayLayer layer(const char* name, std::int32_t z, bool visible = true, float opacity = 1.0f) {
    OverlayLayer l;
    l.name = name;
    l.z_order = z;
    l.visible = visible;
    l.opacity = opacity;
    return l;
}

// A w x h image of one colour.
OverlayLayer solid(std::array<std::uint8_t, 4> rgba, std::int32_t z, std::uint32_t w = 2, std::uint32_t h = 2) {
    OverlayLayer l = layer("solid", z);
    l.width = w;
    l.height = h;
    std::vector<std::uint8_t> pixels;
    for (std::uint32_t i = 0; i < w * h; ++i) pixels.insert(pixels.end(), rgba.begin(), rgba.end());
    l.rgba = std::move(pixels);
    return l;
}

std::array<int, 4> at(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
    const std::size_t i = 4 * (std::size_t{y} * width + x);
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

TEST(RasterOverlayLayers, IdsCountFromZeroAndTheListFollowsTheZOrder) {
    RasterOverlayLayers stack;
    EXPECT_TRUE(stack.dirty());  // nothing built yet
    EXPECT_EQ(stack.add_layer_config(layer("a", 5)), 0u);
    EXPECT_EQ(stack.add_layer_config(layer("b", -1)), 1u);
    EXPECT_EQ(stack.add_layer_config(layer("c", 5)), 2u);
    EXPECT_EQ(stack.add_layer_config(layer("hidden", 0, false)), 3u);
    EXPECT_EQ(stack.add_layer_config(layer("clear", 0, true, 0.001f)), 4u);
    EXPECT_EQ(stack.list_ids(), (std::vector<std::uint32_t>{1, 3, 4, 0, 2}));
    std::vector<std::uint32_t> visible;
    for (const auto* l : stack.visible_layers()) visible.push_back(l->id);
    EXPECT_EQ(visible, (std::vector<std::uint32_t>{1, 0, 2}));
    // Removed ids are not handed out again.
    EXPECT_TRUE(stack.remove_layer(1));
    EXPECT_FALSE(stack.remove_layer(1));
    EXPECT_EQ(stack.add_layer_config(layer("d", 0)), 5u);
    EXPECT_EQ(stack.find(5)->name, "d");
    EXPECT_EQ(stack.find(1), nullptr);
}

// A stack whose composite was just built: the stale flag is clear.
class BuiltLayers : public RasterOverlayLayers {
public:
    BuiltLayers() {
        add_layer_config(layer("a", 0, true, 0.5f));
        dirty_ = false;
    }
};

TEST(RasterOverlayLayers, OnlyRealChangesMakeTheCompositeStale) {
    const struct {
        const char* what;
        void (*change)(RasterOverlayLayers&);
        bool stale;
        float opacity;
        bool visible;
    } cases[] = {
        {"same visibility", [](RasterOverlayLayers& s) { s.set_layer_visible(0, true); }, false, 0.5f, true},
        {"hidden", [](RasterOverlayLayers& s) { s.set_layer_visible(0, false); }, true, 0.5f, false},
        {"within a thousandth", [](RasterOverlayLayers& s) { s.set_layer_opacity(0, 0.5009f); }, false, 0.5f, true},
        {"beyond a thousandth", [](RasterOverlayLayers& s) { s.set_layer_opacity(0, 0.6f); }, true, 0.6f, true},
        {"clamped above", [](RasterOverlayLayers& s) { s.set_layer_opacity(0, 1.7f); }, true, 1.0f, true},
        {"clamped below", [](RasterOverlayLayers& s) { s.set_layer_opacity(0, -3.0f); }, true, 0.0f, true},
        {"unknown id", [](RasterOverlayLayers& s) { s.set_layer_opacity(9, 0.9f); }, false, 0.5f, true},
    };
    for (const auto& c : cases) {
        BuiltLayers stack;
        c.change(stack);
        EXPECT_EQ(stack.dirty(), c.stale) << c.what;
        EXPECT_FLOAT_EQ(stack.find(0)->opacity, c.opacity) << c.what;
        EXPECT_EQ(stack.find(0)->visible, c.visible) << c.what;
    }
}

TEST(RasterOverlayLayers, AnImageThatCannotBeReadNamesItsPathAndReason) {
    for (const char* path : {"/nonexistent/overlay.png", "/nonexistent/overlay.tif", "/nonexistent/overlay"}) {
        const auto loaded = load_overlay_image("n", path, std::nullopt, 1.0f, 0);
        ASSERT_FALSE(loaded) << path;
        const std::string prefix = std::string("Failed to load overlay image '") + path + "': ";
        EXPECT_EQ(loaded.error().message().rfind(prefix, 0), 0u) << loaded.error().message();
        EXPECT_GT(loaded.error().message().size(), prefix.size());
    }
}

TEST(OverlayComposite, AnOpaqueLayerGivesItsBilinearColourExactly) {
    // 2 x 2 texels over a 4 x 4 composite: the texel centres sit under
    // composite columns 0 and 3, columns 1 and 2 weigh them 3:1 and 1:3
    // (source x = (x + 0.5) / 4 x 2 - 0.5, clamped to [0, 1]); rows alike.
    OverlayLayer l = layer("grid", 0);
    l.width = 2;
    l.height = 2;
    l.rgba = std::vector<std::uint8_t>{0, 8, 16, 255, 200, 8, 16, 255,     // row 0: red 0, 200
                                       100, 8, 16, 255, 40, 8, 16, 255};   // row 1: red 100, 40
    const auto rgba = composite_overlay_layers({&l}, 4, 4);
    const struct {
        std::uint32_t x, y;
        int red;
    } cases[] = {
        {0, 0, 0}, {3, 0, 200}, {0, 3, 100}, {3, 3, 40},
        // (1, 0): 0 x 0.75 + 200 x 0.25 = 50.
        {1, 0, 50},
        // (1, 2): top 50, bottom 100 x 0.75 + 40 x 0.25 = 85; 50 x 0.25 + 85 x 0.75 = 76.25.
        {1, 2, 76},
        // (2, 1): top 150, bottom 55; 150 x 0.75 + 55 x 0.25 = 126.25.
        {2, 1, 126},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(at(rgba, 4, c.x, c.y), (std::array<int, 4>{c.red, 8, 16, 255})) << c.x << "," << c.y;
    }
}

TEST(OverlayComposite, AnExtentCoversOnlyTheTexelsWhoseCentresLieInIt) {
    OverlayLayer l = solid({255, 255, 255, 255}, 0);
    l.extent = std::array<float, 4>{0.25f, 0.25f, 0.75f, 0.5f};
    // Centres (i + 0.5) / 8: columns 2 to 5 lie in [0.25, 0.75], rows 2 and 3 in [0.25, 0.5].
    const auto rgba = composite_overlay_layers({&l}, 8, 8);
    for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x <= 5 && y >= 2 && y <= 3;
            EXPECT_EQ(at(rgba, 8, x, y)[3], inside ? 255 : 0) << x << "," << y;
        }
    // An extent without width covers nothing (no division by zero).
    l.extent = std::array<float, 4>{0.5f, 0.0f, 0.5f, 1.0f};
    const auto none = composite_overlay_layers({&l}, 8, 8);
    EXPECT_EQ(none, std::vector<std::uint8_t>(8 * 8 * 4, 0));
}

TEST(OverlayComposite, LaterLayersInTheOrderGivenLieOnTopAndBlendByTheirAlpha) {
    const OverlayLayer red = solid({255, 0, 0, 255}, 3);
    const OverlayLayer blue = solid({0, 0, 255, 255}, -5);
    // Bottom first, as the stack hands them over (by z-order).
    EXPECT_EQ(at(composite_overlay_layers({&blue, &red}, 2, 2), 2, 1, 1), (std::array<int, 4>{255, 0, 0, 255}));
    // Half the opacity over red: (0 x 0.5 + 1 x 0.5) x 255 = 127.5, stored truncated.
    OverlayLayer half_blue = blue;
    half_blue.opacity = 0.5f;
    EXPECT_EQ(at(composite_overlay_layers({&red, &half_blue}, 2, 2), 2, 0, 0), (std::array<int, 4>{127, 0, 127, 255}));
    // Over nothing: colour x 0.5, alpha 0.5.
    EXPECT_EQ(at(composite_overlay_layers({&half_blue}, 2, 2), 2, 0, 0), (std::array<int, 4>{0, 0, 127, 127}));
    // Below a thousandth of alpha a layer leaves the pixel alone; an empty
    // image, or data shorter than its size, reads transparent.
    OverlayLayer faint = red;
    faint.opacity = 0.0009f;
    OverlayLayer empty = red;
    empty.width = 0;
    OverlayLayer short_data = red;
    short_data.rgba = std::vector<std::uint8_t>(red.rgba.data(), red.rgba.data() + 4);  // only texel (0, 0)
    EXPECT_EQ(composite_overlay_layers({&faint, &empty}, 2, 2), std::vector<std::uint8_t>(16, 0));
    const auto partial = composite_overlay_layers({&short_data}, 2, 2);
    EXPECT_EQ(at(partial, 2, 0, 0), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(at(partial, 2, 1, 1), (std::array<int, 4>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace qv::viewer::terrain
