// The density generator: its noise lattice at fixed points, and the shapes
// of the presets where their geometry is known without the formulas (a
// plume stands upright without wind and leans with it; every grid is empty
// on its faces). The grids themselves are held against a separately
// written reference by the Python tests.
#include "viewer/terrain/volumetrics/density_generator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace qv::viewer::terrain::volumetrics {
namespace {

struct LatticeCase {
    std::int32_t ix, iy, iz;
    std::uint32_t seed, octave;
    double value;
};

TEST(DensityGenerator, LatticeValuesAreTheSeededIntegerHash) {
    const LatticeCase cases[] = {
        {1, 0, 0, 0, 0, 0.007765133399516344},
        {0, 0, 0, 7, 1, 0.14642255660146475},
        // The origin of seed 0, octave 0 hashes 0, which mixes to 0.
        {0, 0, 0, 0, 0, 0.0},
    };
    for (const LatticeCase& c : cases)
        EXPECT_DOUBLE_EQ(density_lattice_value(c.ix, c.iy, c.iz, c.seed, c.octave), c.value)
            << c.ix << "," << c.iy << "," << c.iz << " seed " << c.seed << " octave " << c.octave;
    // Negative lattice coordinates wrap like the hash's unsigned arithmetic.
    EXPECT_DOUBLE_EQ(density_lattice_value(-1, 0, 0, 0, 0),
                     density_lattice_value(static_cast<std::int32_t>(0xFFFFFFFFu), 0, 0, 0, 0));
}

TEST(DensityGenerator, NoiseAtALatticePointIsTheWeightedLatticeValues) {
    // At (0, 0, 0) every octave sits on its lattice origin.
    const double expected = (0.5 * density_lattice_value(0, 0, 0, 3, 0) + 0.25 * density_lattice_value(0, 0, 0, 3, 1) +
                             0.125 * density_lattice_value(0, 0, 0, 3, 2)) /
                            0.875;
    EXPECT_DOUBLE_EQ(density_noise(0.0, 0.0, 0.0, 3), expected);
}

commands::ViewerDensityVolumeConfig plume(std::array<float, 3> wind) {
    commands::ViewerDensityVolumeConfig v;
    v.preset = "plume";
    v.resolution = {41, 24, 41};
    v.noise_strength = 0.0f;  // the shape alone
    v.edge_softness = 0.02f;
    v.plume_spread = 0.05f;
    v.wind = wind;
    return v;
}

float at(const std::vector<float>& grid, const commands::ViewerDensityVolumeConfig& v, std::uint32_t x, std::uint32_t y,
         std::uint32_t z) {
    return grid[x + v.resolution[0] * (y + std::size_t{v.resolution[1]} * z)];
}

TEST(DensityGenerator, AStillPlumeIsSymmetricAboutItsVerticalAxis) {
    const commands::ViewerDensityVolumeConfig v = plume({0.0f, 0.0f, 0.0f});
    const std::vector<float> grid = generate_volume_density(v, {});
    const std::uint32_t n = v.resolution[0];
    float peak = 0.0f;
    for (std::uint32_t z = 0; z < n; ++z)
        for (std::uint32_t y = 0; y < v.resolution[1]; ++y)
            for (std::uint32_t x = 0; x < n; ++x) {
                const float d = at(grid, v, x, y, z);
                peak = std::max(peak, d);
                EXPECT_NEAR(d, at(grid, v, n - 1 - x, y, z), 1e-6f);
                EXPECT_NEAR(d, at(grid, v, x, y, n - 1 - z), 1e-6f);
            }
    EXPECT_GT(peak, 0.02f);
}

TEST(DensityGenerator, AWindAlongXLeansThePlumeAxisToSevenTenthsAtTheTop) {
    const commands::ViewerDensityVolumeConfig v = plume({3.0f, 0.0f, 0.0f});  // normalised to +x
    const std::vector<float> grid = generate_volume_density(v, {});
    const std::uint32_t nx = v.resolution[0], ny = v.resolution[1], mid_z = v.resolution[2] / 2;
    // The density-weighted u of each layer through the axis, fitted by a line in v.
    double sv = 0, su = 0, svv = 0, svu = 0;
    int layers = 0;
    for (std::uint32_t y = 0; y < ny; ++y) {
        double mass = 0, moment = 0;
        for (std::uint32_t x = 0; x < nx; ++x) {
            const double d = at(grid, v, x, y, mid_z);
            mass += d;
            moment += d * x / (nx - 1.0);
        }
        if (mass < 1e-4) continue;
        const double vv = y / (ny - 1.0), u = moment / mass;
        sv += vv, su += u, svv += vv * vv, svu += vv * u, ++layers;
    }
    ASSERT_GT(layers, 10);
    const double slope = (layers * svu - sv * su) / (layers * svv - sv * sv);
    const double intercept = (su - slope * sv) / layers;
    EXPECT_NEAR(intercept, 0.5, 0.005);
    EXPECT_NEAR(intercept + slope, 0.7, 0.005);
}

TEST(DensityGenerator, EveryPresetIsEmptyOnTheVolumeFacesAndBounded) {
    for (const char* preset : {"valley_fog", "plume", "localized_haze"}) {
        commands::ViewerDensityVolumeConfig v;
        v.preset = preset;
        v.resolution = {12, 10, 9};
        v.density_scale = 4.0f;
        const std::vector<float> grid = generate_volume_density(v, {});
        float peak = 0.0f;
        for (std::uint32_t z = 0; z < 9; ++z)
            for (std::uint32_t y = 0; y < 10; ++y)
                for (std::uint32_t x = 0; x < 12; ++x) {
                    const float d = at(grid, v, x, y, z);
                    EXPECT_GE(d, 0.0f);
                    EXPECT_LE(d, 1.0f);
                    peak = std::max(peak, d);
                    if (x == 0 || y == 0 || z == 0 || x == 11 || y == 9 || z == 8) {
                        EXPECT_EQ(d, 0.0f) << preset;
                    }
                }
        EXPECT_GT(peak, 0.0f) << preset;
    }
}

TEST(DensityGenerator, ValleyFogLiesOnTheGroundUnderIt) {
    // A 2 x 2 grid: the west column at 0, the east at 40 (world units with
    // scale 1). The fog thins with the height above the ground under it, so
    // at one world height it is thick over the raised east and thin over
    // the low west.
    const std::vector<float> heights = {0.0f, 40.0f, 0.0f, 40.0f};
    DensityTerrain terrain{heights, 2, 2, 0.0f, 1.0f};
    commands::ViewerDensityVolumeConfig v;
    v.resolution = {16, 16, 8};
    v.center = {1.0f, 20.0f, 1.0f};
    v.size = {2.0f, 40.0f, 2.0f};
    v.noise_strength = 0.0f;
    v.ceiling = 0.8f;
    const std::vector<float> grid = generate_volume_density(v, terrain);
    // v = 0.8 (world height 32): 24 above the ground at u = 0.2, on it at u = 0.8.
    const std::uint32_t y = 12, z = 4;
    const float west = at(grid, v, 3, y, z), east = at(grid, v, 12, y, z);
    EXPECT_GT(east, 0.02f);
    EXPECT_LT(west, east * 0.3f);
    // Without a terrain grid the ground is at 0 everywhere: both thin.
    const std::vector<float> flat = generate_volume_density(v, {});
    EXPECT_NEAR(at(flat, v, 12, y, z), at(flat, v, 3, y, z), 1e-6f);
}

TEST(DensityGenerator, AVolumePlacedAtNaNStaysOnTheGrid) {
    const std::vector<float> heights = {0.0f, 40.0f, 0.0f, 40.0f};
    commands::ViewerDensityVolumeConfig v;
    v.resolution = {8, 8, 8};
    v.center = {std::nanf(""), 10.0f, std::nanf("")};
    const std::vector<float> grid = generate_volume_density(v, {heights, 2, 2, 0.0f, 1.0f});
    // It reads the first sample, as a volume far off the grid's west and
    // north edges does.
    commands::ViewerDensityVolumeConfig off = v;
    off.center = {-1000.0f, 10.0f, -1000.0f};
    EXPECT_EQ(grid, generate_volume_density(off, {heights, 2, 2, 0.0f, 1.0f}));
    EXPECT_GT(*std::max_element(grid.begin(), grid.end()), 0.0f);
}

}  // namespace
}  // namespace qv::viewer::terrain::volumetrics
