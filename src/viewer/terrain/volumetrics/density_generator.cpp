/*
 * Fills a voxel grid with density by multiplying a preset's shape by seeded noise.
 * generate_volume_density walks the voxels and asks one of three shape functions for a value from
 * 0 to 1; where that is not zero it is scaled by density_noise, which sums octaves of interpolated
 * lattice values. Of the three shapes only the valley one reads the terrain. No state is kept, so
 * equal inputs give equal grids.
 */
#include "viewer/terrain/volumetrics/density_generator.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/util/integer_hash.hpp"

namespace qv::viewer::terrain::volumetrics {

namespace {

// Keeps divisors above zero; compared with a squared wind length, it makes any wind shorter than
// 0.001 count as calm.
constexpr double kTiny = 0.000001;

// Smoothstep of t clamped to [0, 1].
double smooth(double t) noexcept {
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// 1 inside the unit interval, easing to 0 over `e` at both ends.
double box_falloff(double t, double e) noexcept {
    const double width = std::max(e, kTiny);
    // With e 0.2, t 0.1 gives 0.5 and t 0.95 gives 1 - smooth(0.75), about 0.16. Both t 0 and t 1
    // give 0, so density vanishes on the volume's faces.
    return smooth(t / width) * (1.0 - smooth((t - 1.0 + e) / width));
}

// Floor as a signed 32-bit lattice index, saturating far outside the range.
std::int32_t lattice_floor(double x) noexcept {
    const double f = std::floor(x);
    // Written as a negated test so that NaN also lands here; casting NaN or an out-of-range double
    // to an integer is undefined.
    if (!(f > static_cast<double>(std::numeric_limits<std::int32_t>::min())))
        return std::numeric_limits<std::int32_t>::min();
    if (f >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(f);
}

double lerp(double a, double b, double t) noexcept { return a + (b - a) * t; }

// One octave: trilinear interpolation of the lattice with smoothstep weights.
double value_noise(double x, double y, double z, std::uint32_t seed, std::uint32_t octave) noexcept {
    const std::int32_t ix = lattice_floor(x), iy = lattice_floor(y), iz = lattice_floor(z);
    // The smoothed weights have zero slope at lattice points, so neighbouring cells join without a
    // crease.
    const double fx = smooth(x - std::floor(x)), fy = smooth(y - std::floor(y)), fz = smooth(z - std::floor(z));
    // The +1 neighbours wrap like the hash's arithmetic does.
    auto at = [&](std::uint32_t dx, std::uint32_t dy, std::uint32_t dz) {
        // The step is added as unsigned because a saturated index plus 1 would overflow a signed
        // integer.
        return density_lattice_value(static_cast<std::int32_t>(static_cast<std::uint32_t>(ix) + dx),
                                     static_cast<std::int32_t>(static_cast<std::uint32_t>(iy) + dy),
                                     static_cast<std::int32_t>(static_cast<std::uint32_t>(iz) + dz), seed, octave);
    };
    // The first digit of each name is the y step and the second the z step; x is blended first,
    // then y, then z.
    const double x00 = lerp(at(0, 0, 0), at(1, 0, 0), fx);
    const double x10 = lerp(at(0, 1, 0), at(1, 1, 0), fx);
    const double x01 = lerp(at(0, 0, 1), at(1, 0, 1), fx);
    const double x11 = lerp(at(0, 1, 1), at(1, 1, 1), fx);
    return lerp(lerp(x00, x10, fy), lerp(x01, x11, fy), fz);
}

// The terrain's world height under a horizontal position given as column
// and row fractions in [0, 1]; 0 without a usable grid.
double terrain_height_at(const DensityTerrain& t, double column_fraction, double row_fraction) noexcept {
    if (t.width < 2 || t.height < 2 || t.heights.size() < std::size_t{t.width} * t.height) return 0.0;
    // A position that is not a number (from a volume placed at NaN) reads
    // the first sample rather than indexing outside the grid.
    const double cx = (column_fraction >= 0.0 ? std::min(column_fraction, 1.0) : 0.0) * (t.width - 1);
    const double cz = (row_fraction >= 0.0 ? std::min(row_fraction, 1.0) : 0.0) * (t.height - 1);
    const auto x0 = static_cast<std::uint32_t>(std::floor(cx));
    const auto z0 = static_cast<std::uint32_t>(std::floor(cz));
    // On the last column x0 is already width - 1, so x1 stays there and fx is 0.
    const std::uint32_t x1 = std::min(x0 + 1, t.width - 1);
    const std::uint32_t z1 = std::min(z0 + 1, t.height - 1);
    const double fx = cx - x0, fz = cz - z0;
    auto h = [&](std::uint32_t x, std::uint32_t z) { return static_cast<double>(t.heights[std::size_t{z} * t.width + x]); };
    const double raw = lerp(lerp(h(x0, z0), h(x1, z0), fx), lerp(h(x0, z1), h(x1, z1), fx), fz);
    // Raw samples are blended first and mapped to world height after: raw 150 with min_h 100 and
    // scale 2 gives 100.
    return (raw - t.min_h) * t.height_scale;
}

// A voxel's place in its volume, 0 to 1 along x, height and z.
struct Voxel {
    double u, v, w;
};

double valley_fog_shape(const commands::ViewerDensityVolumeConfig& vol, const DensityTerrain& terrain, const Voxel& p,
                        double e1) noexcept {
    const double c = vol.ceiling;
    const double sx = vol.size[0], sy = vol.size[1], sz = vol.size[2];
    // Goes from volume to heightfield samples, then to a fraction: size 128, centre 256 and u 0.5
    // give sample 256, or 0.5 of a 512-wide grid. Positions off the terrain use its border.
    const double column = std::clamp((sx * p.u + vol.center[0] - sx / 2.0) / terrain.width, 0.0, 1.0);
    const double row = std::clamp((sz * p.w + vol.center[2] - sz / 2.0) / terrain.height, 0.0, 1.0);
    const double ground = terrain_height_at(terrain, column, row);
    // Voxels below the fog floor clamp to 0 and keep full density, so no gap opens between fog and
    // ground.
    const double above = std::max(sy * p.v + vol.center[1] - sy / 2.0 - (ground + vol.floor_offset), 0.0);
    // The depth over which fog thins out above the floor: ceiling 0.5 in a box 200 high gives 100
    // world units. The lower bounds keep the divisor positive.
    const double thickness = std::max(std::max(c, 0.08) * sy, 1.0);
    // The last factor fades from the ceiling fraction to the box top: with c 0.6, v 0.8 gives 0.5.
    return box_falloff(p.u, e1) * box_falloff(p.v, e1) * box_falloff(p.w, e1) * (1.0 - smooth(above / thickness)) *
           (1.0 - smooth((p.v - c) / std::max(1.0 - c, kTiny)));
}

double plume_shape(const commands::ViewerDensityVolumeConfig& vol, const Voxel& p, double e0) noexcept {
    double wx = vol.wind[0], wy = vol.wind[1], wz = vol.wind[2];
    const double length2 = wx * wx + wy * wy + wz * wz;
    // Calm wind cannot be normalised, so the plume stands upright.
    if (length2 < kTiny) {
        wx = 0.0, wy = 1.0, wz = 0.0;
    } else {
        const double length = std::sqrt(length2);
        wx /= length, wy /= length, wz /= length;
    }
    // Only the horizontal wind leans the axis; the vertical part counts through the length, so a
    // steeper wind leans it less. Wind wholly along +x puts the axis at 0.7 at the top.
    const double axis_u = 0.5 + 0.2 * wx * p.v;
    const double axis_w = 0.5 + 0.2 * wz * p.v;
    // The radius grows with height: with a spread of 1 it runs from 0.12 at the base to 0.47 at
    // the top.
    const double radius = 0.12 + 0.35 * vol.plume_spread * p.v;
    const double rho = std::hypot(p.u - axis_u, p.w - axis_w);
    // Density is full inside the radius and gone at 1.85 times it. It also fades in between v 0.02
    // and 0.16 and out between 0.82 and 1.
    return box_falloff(p.u, e0) * box_falloff(p.v, e0) * box_falloff(p.w, e0) *
           (1.0 - smooth((rho - radius) / std::max(0.85 * radius, kTiny))) * smooth((p.v - 0.02) / 0.14) *
           (1.0 - smooth((p.v - 0.82) / 0.18));
}

double haze_shape(const commands::ViewerDensityVolumeConfig& vol, const Voxel& p, double e1) noexcept {
    const double c = vol.ceiling;
    const double du = 2.0 * p.u - 1.0, dv = (p.v - c) / 0.32, dw = 2.0 * p.w - 1.0;
    const double r = std::sqrt(du * du + dv * dv + dw * dw);
    // The blob is full up to r 0.55 and gone at 1.1; dividing by 0.32 above flattens it around the
    // ceiling height.
    const double blob = 1.0 - smooth((r - 0.55) / 0.55);
    const double layer = 0.7 * (1.0 - smooth((std::abs(p.v - c) - 0.25) / 0.65));
    // Taking the larger, not the sum, keeps the shape within 1 where the blob and the weaker layer
    // overlap.
    return std::max(blob, layer) * box_falloff(p.u, e1) * box_falloff(p.v, e1) * box_falloff(p.w, e1);
}

}  // namespace

double density_lattice_value(std::int32_t ix, std::int32_t iy, std::int32_t iz, std::uint32_t seed,
                             std::uint32_t octave) noexcept {
    // The octave shifts the seed, so octave 1 of seed s reads the same lattice as octave 0 of seed
    // s + 811. The products wrap as unsigned.
    const std::uint32_t h = (static_cast<std::uint32_t>(ix) * 0x9E3779B9u) ^ (seed + 811u * octave) ^
                            (static_cast<std::uint32_t>(iy) * 0x85EBCA6Bu) ^
                            (static_cast<std::uint32_t>(iz) * 0xC2B2AE35u);
    return static_cast<double>(foundation::util::hash32_7feb352d(h)) / 4294967296.0;
}

double density_noise(double u, double v, double w, std::uint32_t seed) noexcept {
    double sum = 0.0, amplitudes = 0.0, amplitude = 0.5, frequency = 1.0;
    for (std::uint32_t octave = 0; octave < 3; ++octave) {
        sum += amplitude * value_noise(u * 3.1 * frequency, v * 2.3 * frequency, w * 3.7 * frequency, seed, octave);
        amplitudes += amplitude;
        amplitude *= 0.5;
        frequency *= 2.0;
    }
    // The amplitudes 0.5, 0.25 and 0.125 add up to 0.875; dividing by that brings the sum back to
    // the 0 to 1 range.
    return sum / amplitudes;
}

std::vector<float> generate_volume_density(const commands::ViewerDensityVolumeConfig& volume, const DensityTerrain& terrain) {
    const std::uint32_t rx = volume.resolution[0], ry = volume.resolution[1], rz = volume.resolution[2];
    std::vector<float> grid(std::size_t{rx} * ry * rz, 0.0f);
    if (grid.empty()) return grid;
    // The cap of 0.49 keeps the fades at opposite faces from meeting, so the middle of each axis
    // stays at 1.
    const double e0 = std::clamp(0.35 * volume.edge_softness, 0.01, 0.49);
    const double e1 = std::clamp(0.5 * volume.edge_softness, 0.01, 0.49);
    // A one-voxel axis sits at the volume's start.
    auto normalised = [](std::uint32_t i, std::uint32_t n) { return n > 1 ? static_cast<double>(i) / (n - 1) : 0.0; };
    // Any preset other than these two is shaped as valley fog.
    const bool plume = volume.preset == "plume";
    const bool haze = volume.preset == "localized_haze";
    std::size_t index = 0;
    for (std::uint32_t z = 0; z < rz; ++z) {
        for (std::uint32_t y = 0; y < ry; ++y) {
            for (std::uint32_t x = 0; x < rx; ++x, ++index) {
                const Voxel p{normalised(x, rx), normalised(y, ry), normalised(z, rz)};
                const double shape = plume  ? plume_shape(volume, p, e0)
                                     : haze ? haze_shape(volume, p, e1)
                                            : valley_fog_shape(volume, terrain, p, e1);
                // The voxel keeps the 0 it was created with, and the costlier noise is not
                // computed.
                if (shape == 0.0) continue;
                const double n = density_noise(p.u, p.v, p.w, volume.seed);
                // Noise only thins the shape: at strength 1, n 1 gives 1 and n 0 gives 0.55.
                const double modulation = 1.0 + volume.noise_strength * (0.45 * n + 0.55 - 1.0);
                grid[index] =
                    static_cast<float>(std::clamp(modulation * shape * volume.density_scale * 0.028, 0.0, 1.0));
            }
        }
    }
    return grid;
}

}  // namespace qv::viewer::terrain::volumetrics
