/*
 * Interpolates stored half-float tables on the CPU and returns linear RGB. Each lookup first
 * checks the table's shape, then turns its physical inputs into a pair of neighbouring samples per
 * axis, and sums the surrounding texels weighted by the product of the axis weights. The shape
 * check has to come first, because the texel reads that follow are not bounds-checked.
 */
#include "render/atmosphere/table_lookup.hpp"

#include <algorithm>
#include <cstddef>

#include "render/atmosphere/half.hpp"
#include "render/atmosphere/scattering_table.hpp"

namespace qv::render::atmosphere {

namespace {

std::uint32_t corner_index(const AxisWeights& w, int corner) { return corner == 0 ? w.lower : w.upper; }
// The two weights of an axis add up to 1, so the products over all corners do as well.
float corner_weight(const AxisWeights& w, int corner) { return corner == 0 ? 1.0f - w.upper_weight : w.upper_weight; }

bool shaped(const LutData& table, std::uint32_t width, std::uint32_t height, std::uint64_t depth) {
    // Four halves per texel; starting the product with a size_t keeps it from being computed in 32
    // bits.
    return table.width() == width && table.height() == height && table.depth() == depth &&
           table.values().size() == std::size_t{4} * width * height * depth;
}

}  // namespace

float transmittance_mu_coordinate(float mu) { return (std::clamp(mu, -1.0f, 1.0f) + 1.0f) / 2.0f; }

// The height must be positive, as it is both the clamp's upper limit and the divisor.
float transmittance_height_coordinate(float altitude, float atmosphere_height) {
    return std::clamp(altitude, 0.0f, atmosphere_height) / atmosphere_height;
}

Rgb sample_scattering_rgb(const LutData& table, const LutDimensions& d, float atmosphere_height, float altitude,
                          float mu_sun, float mu_view, float nu) {
    Rgb rgb{};
    // The depth is widened before multiplying so that it cannot wrap and match by accident. On a
    // mismatch the caller receives black, the same value a dark texel would give.
    if (!shaped(table, d.scattering_mu_view, d.scattering_mu_sun,
                std::uint64_t{d.scattering_height} * d.scattering_nu))
        return rgb;
    const AxisWeights h = axis_weights(height_coordinate(altitude, atmosphere_height), d.scattering_height);
    const AxisWeights s = axis_weights(cosine_coordinate(mu_sun), d.scattering_mu_sun);
    const AxisWeights n = axis_weights(nu_coordinate(nu), d.scattering_nu);
    const AxisWeights v = axis_weights(cosine_coordinate(mu_view), d.scattering_mu_view);
    const std::vector<std::uint16_t>& halves = table.values();
    // Sixteen corners, two per axis. A corner of weight 0 is still read, so both indices of an
    // axis must lie inside the table.
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b)
            for (int c = 0; c < 2; ++c)
                for (int e = 0; e < 2; ++e) {
                    const float w = corner_weight(h, a) * corner_weight(n, b) * corner_weight(s, c) * corner_weight(v, e);
                    // One slice per (height, nu): nu is the inner part of the depth index.
                    const std::size_t slice =
                        static_cast<std::size_t>(corner_index(h, a)) * d.scattering_nu + corner_index(n, b);
                    // With 32 mu_view, 8 mu_sun and 4 nu samples, the corner v = 5, s = 2, n = 1,
                    // h = 3 lies in slice 3 * 4 + 1 = 13, at texel 5 + 32 * (2 + 8 * 13) = 3397.
                    const std::size_t texel =
                        corner_index(v, e) + static_cast<std::size_t>(d.scattering_mu_view) *
                                                 (corner_index(s, c) + static_cast<std::size_t>(d.scattering_mu_sun) * slice);
                    // Halves are widened before blending; the fourth channel is not read.
                    for (std::size_t ch = 0; ch < 3; ++ch) rgb[ch] += w * half_to_f32(halves[texel * 4 + ch]);
                }
    return rgb;
}

Rgb sample_transmittance_rgb(const LutData& table, const LutDimensions& d, float atmosphere_height, float altitude,
                             float mu) {
    Rgb rgb{};
    // A flat table, hence the depth of 1.
    if (!shaped(table, d.transmittance_mu, d.transmittance_height, 1)) return rgb;
    const AxisWeights m = axis_weights(transmittance_mu_coordinate(mu), d.transmittance_mu);
    const AxisWeights h =
        axis_weights(transmittance_height_coordinate(altitude, atmosphere_height), d.transmittance_height);
    const std::vector<std::uint16_t>& halves = table.values();
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b) {
            const float w = corner_weight(h, a) * corner_weight(m, b);
            // Rows run along mu: with 256 mu samples, column 10 of height row 2 is texel 522.
            const std::size_t texel =
                corner_index(m, b) + static_cast<std::size_t>(d.transmittance_mu) * corner_index(h, a);
            for (std::size_t ch = 0; ch < 3; ++ch) rgb[ch] += w * half_to_f32(halves[texel * 4 + ch]);
        }
    return rgb;
}

}  // namespace qv::render::atmosphere
