/*
 * Converts between world coordinates and pixels for whole rasters: bounds and resolution from a
 * transform, a transform from bounds, and pixel windows from a world box. Coefficients run in the
 * order x = k0·col + k1·row + k2 and y = k3·col + k4·row + k5, so a north-up raster has a negative
 * fifth value and rows count downwards from the top. A window takes the inverse route first, snaps
 * to whole pixels, and then derives its own bounds, shape and transform from the snapped result.
 * Several tests give input that is wrong in two ways to fix which refusal comes first.
 */
#include "geo/gis/affine.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace qv::geo::gis::affine {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The coefficients are stored raw, with no validation, so a test can build a raster whose
// transform is missing, singular or has a zero step.
RasterInfo raster(std::uint32_t width, std::uint32_t height, std::optional<Coefficients> transform) {
    RasterInfo info = RasterInfo::create("r.tif", width, height, 1);
    info.transform = transform;
    return info;
}

template <class T>
std::string error_of(const GisResult<T>& result) {
    // A success becomes a fixed text, so a case that wrongly passes shows up as a mismatch instead
    // of reading an error that is not there.
    return result.ok() ? "(succeeded)" : result.error().display();
}

TEST(AffineInverse, MapsWorldPointsBackToFractionalPixelCorners) {
    const auto t = AffineTransform::create(2, 0, 100, 0, -2, 50);
    ASSERT_TRUE(t.ok());
    const auto p = inverse_apply(*t, 103, 45);
    ASSERT_TRUE(p.ok());
    // Forward again: 2·1.5 + 100 = 103 and -2·2.5 + 50 = 45. The result stays fractional; snapping
    // belongs to the window functions.
    EXPECT_EQ(*p, (PixelPoint{1.5, 2.5}));
    // A quarter turn inverts too.
    const auto turned = inverse_apply(*AffineTransform::create(0, 1, 0, -1, 0, 0), 3, -4);
    ASSERT_TRUE(turned.ok());
    // Here x = row and y = -col, so the point (3, -4) lies at column 4, row 3.
    EXPECT_EQ(*turned, (PixelPoint{4, 3}));
}

TEST(AffineInverse, RefusesSingularAndTinyDeterminants) {
    const Coefficients refused[] = {
        {1, 2, 0, 2, 4, 0},            // singular
        {1e-8, 0, 0, 0, -1e-8, 0},     // |det| = 1e-16, at or below machine epsilon
        {1e200, 0, 0, 0, -1e200, 0},   // the determinant overflows
    };
    for (const auto& k : refused) {
        const auto t = AffineTransform::create(k);
        // Creation accepts all three: it looks at finiteness and step length, and invertibility is
        // judged only when the inverse is wanted.
        ASSERT_TRUE(t.ok());
        const auto p = inverse_apply(*t, 0, 0);
        ASSERT_FALSE(p.ok());
        EXPECT_EQ(p.error().display(), "InvalidTransform: transform is not invertible");
    }
    // The determinant is -1e-14 here, small but above machine epsilon, about 2.2e-16.
    EXPECT_TRUE(inverse_apply(*AffineTransform::create(1e-7, 0, 0, 0, -1e-7, 0), 0, 0).ok());
}

TEST(AffineRaster, BoundsResolutionAndWindowTransformOfARaster) {
    const RasterInfo info = raster(10, 5, Coefficients{2, 0, 100, 0, -2, 50});
    ASSERT_TRUE(raster_bounds(info).ok());
    // Right is 100 + 10·2 = 120 and bottom is 50 - 5·2 = 40.
    EXPECT_EQ(*raster_bounds(info), (Bounds{100, 40, 120, 50}));
    EXPECT_EQ(*raster_resolution(info), (Resolution{2, 2}));
    const auto window = window_transform(info, -3, 7);
    ASSERT_TRUE(window.ok());
    // Only the origin moves: 100 + 2·(-3) = 94 and 50 - 2·7 = 36. A negative offset is allowed, so
    // a window may start outside the raster.
    EXPECT_EQ(window->coefficients(), (Coefficients{2, 0, 94, 0, -2, 36}));
}

TEST(AffineRaster, RefusalsOfRasterOperations) {
    const struct {
        const char* what;
        // Filled in while the table is built, which lets operations with different result types
        // share one table. In the overflow row, 1e308 + 10·1e308 exceeds the largest double, about
        // 1.8e308, and the new origin becomes infinite.
        std::string error;
        const char* expected;
    } cases[] = {
        {"no transform", error_of(raster_bounds(raster(10, 5, std::nullopt))),
         "MissingTransform: missing_transform: raster has no affine transform"},
        {"no transform", error_of(window_transform(raster(10, 5, std::nullopt), 0, 0)),
         "MissingTransform: missing_transform: raster has no affine transform"},
        {"no transform", error_of(raster_resolution(raster(10, 5, std::nullopt))),
         "MissingTransform: missing_transform: raster has no affine transform"},
        {"zero width", error_of(raster_bounds(raster(0, 5, Coefficients{2, 0, 100, 0, -2, 50}))),
         "InvalidBounds: bounds order must be (left, bottom, right, top)"},
        {"stored coefficients are validated",
         error_of(require_transform(raster(10, 5, Coefficients{0, 0, 100, 0, -2, 50}))),
         "InvalidTransform: transform must have positive pixel resolution"},
        {"origin overflows", error_of(window_transform(raster(10, 5, Coefficients{1e308, 0, 1e308, 0, -1, 0}), 10, 0)),
         "InvalidTransform: transform coefficients must be finite"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error, c.expected) << c.what;
}

TEST(AffineBounds, ValidationChecksFinitenessThenOrder) {
    const struct {
        Bounds bounds;
        // Lifts only the left-before-right rule. Bottom must still lie below top, as the last row
        // shows.
        bool allow_antimeridian;
        const char* message;  // nullptr: accepted
    } cases[] = {
        {{0, 0, 1, 1}, false, nullptr},
        {{0, 0, 0, 1}, false, "bounds order must be (left, bottom, right, top)"},
        {{0, 1, 1, 1}, false, "bounds order must be (left, bottom, right, top)"},
        {{0, 0, kInf, 1}, false, "bounds values must be finite"},  // also out of order: finiteness first
        {{kNaN, 0, 1, 1}, false, "bounds values must be finite"},
        {{170, -10, -170, 10}, true, nullptr},
        {{170, 10, -170, -10}, true, "bounds order must be (left, bottom, right, top)"},
    };
    for (const auto& c : cases) {
        const auto result = validate_bounds_tuple(c.bounds, c.allow_antimeridian);
        // An accepted case has no error to read, so it must leave the loop body here.
        if (!c.message) {
            EXPECT_TRUE(result.ok()) << error_of(result);
            continue;
        }
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind(), GisError::Kind::InvalidBounds);
        EXPECT_EQ(result.error().message(), c.message);
    }
}

TEST(AffineBounds, TransformFromBoundsIsNorthUp) {
    const auto t = transform_from_bounds({0, 0, 10, 5}, 4, 2);
    ASSERT_TRUE(t.ok());
    // The steps are 10 / 4 and 5 / 2, both 2.5. The origin is the top left corner (0, 5), hence
    // the negative row step.
    EXPECT_EQ(t->coefficients(), (Coefficients{2.5, 0, 0, 0, -2.5, 5}));
    EXPECT_EQ(error_of(transform_from_bounds({0, 0, 0, 0}, 0, 2)),
              "InvalidShape: width and height must be positive");  // before the bounds check
    EXPECT_EQ(error_of(transform_from_bounds({0, 0, 0, 1}, 4, 2)),
              "InvalidBounds: bounds order must be (left, bottom, right, top)");
}

// A 100 × 100 raster of unit pixels whose top edge is y = 100.
const RasterInfo kGrid = raster(100, 100, Coefficients{1, 0, 0, 0, -1, 100});

TEST(AffineWindow, SnapsOutwardsAndClipsToTheRaster) {
    // In the first row, x from 10.2 to 30 gives columns 10 to 30, and y from 80.7 down to 20 gives
    // rows 19.3 to 80, snapped to 19 to 80. That makes 20 by 61 pixels, and the window's own top
    // is 100 - 19 = 81, above the requested 80.7.
    const struct {
        Bounds bounds;
        // When false, the window is cut to the raster, so a left edge at -5 starts at column 0
        // with width 5. When true, it keeps column -5 and width 10.
        bool boundless;
        PixelWindow window;
        Bounds window_bounds;
    } cases[] = {
        {{10.2, 20.0, 30.0, 80.7}, false, {10, 19, 20, 61}, {10, 20, 30, 81}},
        {{-5, 0, 5, 100}, false, {0, 0, 5, 100}, {0, 0, 5, 100}},
        {{-5, 0, 5, 100}, true, {-5, 0, 10, 100}, {-5, 0, 5, 100}},
        {{90, -10, 120, 10}, false, {90, 90, 10, 10}, {90, 0, 100, 10}},
        {{200, 200, 210, 220}, true, {200, -120, 10, 20}, {200, 200, 210, 220}},  // wholly outside
    };
    for (const auto& c : cases) {
        const auto w = window_from_bounds(kGrid, c.bounds, c.boundless);
        ASSERT_TRUE(w.ok()) << error_of(w);
        EXPECT_EQ(w->window, c.window) << c.bounds.left << " " << c.boundless;
        EXPECT_EQ(w->bounds, c.window_bounds);
        // The shape lists height before width, the reverse of the order in PixelWindow.
        EXPECT_EQ(w->shape, (std::array<std::uint32_t, 2>{c.window.height, c.window.width}));
        // The expected transform comes from the snapped offsets, not the requested box, so that
        // pixel (0, 0) of the window falls on a pixel corner of the grid.
        const auto translated = translated_transform(*AffineTransform::create(1, 0, 0, 0, -1, 100),
                                                     c.window.col_off, c.window.row_off);
        EXPECT_EQ(w->transform, *translated);
    }
}

TEST(AffineWindow, Refusals) {
    const RasterInfo singular = raster(100, 100, Coefficients{1, 2, 0, 2, 4, 0});
    // The range refusals use boundless windows because clipping would first cut the span to the
    // raster's 100 pixels. Width and height are held in 32 unsigned bits, up to 4294967295, so a
    // span of 5e9 pixels cannot be stored.
    const struct {
        std::string error;
        const char* expected;
    } cases[] = {
        {error_of(window_from_bounds(kGrid, {-5, 0, 0, 100}, false)),
         "InvalidBounds: bounds do not intersect raster extent"},  // touches the left edge from outside
        {error_of(window_from_bounds(kGrid, {200, 200, 210, 220}, false)),
         "InvalidBounds: bounds do not intersect raster extent"},
        {error_of(window_from_bounds(kGrid, {0, 0, 0, 100}, false)),
         "InvalidBounds: bounds order must be (left, bottom, right, top)"},
        {error_of(window_from_bounds(raster(100, 100, std::nullopt), {0, 0, 1, 1}, false)),
         "MissingTransform: missing_transform: raster has no affine transform"},
        {error_of(window_from_bounds(singular, {0, 0, 1, 1}, false)), "InvalidTransform: transform is not invertible"},
        {error_of(window_from_bounds(kGrid, {0, 0, 5e9, 1}, true)),
         "InvalidBounds: window width exceeds supported range"},
        {error_of(window_from_bounds(kGrid, {0, -5e9, 1, 1}, true)),
         "InvalidBounds: window height exceeds supported range"},
        // Both edges saturate at the ends of the 64-bit range: the span is
        // measured without overflowing.
        {error_of(window_from_bounds(kGrid, {-1e300, 0, 1e300, 1}, true)),
         "InvalidBounds: window width exceeds supported range"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error, c.expected);
}

TEST(AffineWindow, NoToleranceBeforeSnapping) {
    // A right edge one ulp past column 30 takes the whole of column 30.
    const auto w = window_from_bounds(kGrid, {10, 20, std::nextafter(30.0, 31.0), 80}, false);
    ASSERT_TRUE(w.ok()) << error_of(w);
    // The right edge rounds up to 31, giving a width of 31 - 10 = 21. Forgiving small errors
    // instead would leave part of the requested box uncovered.
    EXPECT_EQ(w->window, (PixelWindow{10, 20, 21, 60}));
}

}  // namespace
}  // namespace qv::geo::gis::affine
