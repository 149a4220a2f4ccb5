/*
 * Looks up an 11-wavelength spectrum in a four-axis scattering table, interpolating linearly
 * between neighbouring samples on each axis. Physical inputs are first warped to coordinates in
 * [0, 1], then turned into two sample indices and a weight. Height and sun cosine are blended
 * first, nu and view cosine second. The slice class stores the first stage for a fixed altitude
 * and sun, while the free function runs both stages per call.
 */
#include "render/atmosphere/scattering_table.hpp"

#include <algorithm>
#include <cmath>

namespace qv::render::atmosphere {

// The square root spends more samples near the ground: a quarter of the atmosphere height already
// maps to 0.5. The atmosphere height must be positive, since it is both the upper clamp bound and
// the divisor.
float height_coordinate(float altitude, float atmosphere_height) {
    return std::sqrt(std::clamp(altitude, 0.0f, atmosphere_height) / atmosphere_height);
}

// A signed square root centred on 0.5 packs samples around the horizon: mu 0.25 maps to 0.75,
// -0.25 to 0.25 and 0 to 0.5.
float cosine_coordinate(float mu) {
    const float m = std::clamp(mu, -1.0f, 1.0f);
    const float root = std::sqrt(std::fabs(m));
    return ((m < 0.0f ? -root : root) + 1.0f) / 2.0f;
}

// Runs from 0 at nu = -1 to 1 at nu = 1, with samples densest towards 1; nu 0.5 maps to 0.5.
float nu_coordinate(float nu) {
    return 1.0f - std::sqrt(std::fmax((1.0f - std::clamp(nu, -1.0f, 1.0f)) / 2.0f, 0.0f));
}

AxisWeights axis_weights(float coordinate, std::uint32_t samples) {
    const std::uint32_t last = samples - 1;
    const float t = coordinate * static_cast<float>(last);
    const float floor_t = std::floor(t);
    AxisWeights w;
    // A negative or NaN index becomes 0; the coordinate never exceeds 1.
    w.lower = floor_t > 0.0f ? std::min(static_cast<std::uint32_t>(floor_t), last) : 0u;
    // At coordinate 1 both indices are the last sample and the upper weight is 0, so nothing past
    // the end is addressed.
    w.upper = std::min(w.lower + 1, last);
    w.upper_weight = t - floor_t;
    return w;
}

SpectralTableView::SpectralTableView(std::span<const float> records, const LutDimensions& dimensions)
    : records_(records), dims_(dimensions) {
    const std::size_t count = static_cast<std::size_t>(dims_.scattering_mu_view) * dims_.scattering_mu_sun *
                              dims_.scattering_nu * dims_.scattering_height;
    // The record count must match exactly; a 2 x 2 x 2 x 2 table needs 16 x 11 = 176 floats. Both
    // lookup paths test this flag before they read a record.
    valid_ = count > 0 && records_.size() == count * kWavelengthCount;
}

namespace {

// The record at (v, n) collapsed over the two height and two sun samples, in
// a fixed order: both lookup paths go through here so their sums agree.
void collapse_record(const SpectralTableView& table, const AxisWeights& h, const AxisWeights& s, std::uint32_t v,
                     std::uint32_t n, float* out) {
    // The four products of these weights sum to 1 up to rounding: upper weights 0.25 and 0.5 give
    // 0.375, 0.375, 0.125 and 0.125.
    const float wh[2] = {1.0f - h.upper_weight, h.upper_weight};
    const float ws[2] = {1.0f - s.upper_weight, s.upper_weight};
    const std::uint32_t hi[2] = {h.lower, h.upper};
    const std::uint32_t si[2] = {s.lower, s.upper};
    for (std::size_t l = 0; l < kWavelengthCount; ++l) out[l] = 0.0f;
    for (int a = 0; a < 2; ++a) {
        for (int b = 0; b < 2; ++b) {
            const float w = wh[a] * ws[b];
            const float* rec = table.record(v, si[b], n, hi[a]);
            for (std::size_t l = 0; l < kWavelengthCount; ++l) out[l] += w * rec[l];
        }
    }
}

// Combines the four (nu, mu_view) corner records in a fixed order; `corner`
// gives the collapsed record of corner slot (a, b) at samples (n, v).
template <class Corner>
void combine_corners(const AxisWeights& n, const AxisWeights& v, Corner corner, Spectrum& out) {
    const float wn[2] = {1.0f - n.upper_weight, n.upper_weight};
    const float wv[2] = {1.0f - v.upper_weight, v.upper_weight};
    const std::uint32_t ni[2] = {n.lower, n.upper};
    const std::uint32_t vi[2] = {v.lower, v.upper};
    out.fill(0.0f);
    for (int a = 0; a < 2; ++a) {
        for (int b = 0; b < 2; ++b) {
            const float w = wn[a] * wv[b];
            const float* rec = corner(a, b, ni[a], vi[b]);
            for (std::size_t l = 0; l < kWavelengthCount; ++l) out[l] += w * rec[l];
        }
    }
}

}  // namespace

// Does the height and sun blend once for every (nu, mu_view) pair, so each later sample reads 4
// stored records instead of 16 table records. Worthwhile when many directions share one altitude
// and sun.
CollapsedScatteringSlice::CollapsedScatteringSlice(const SpectralTableView& table, float atmosphere_height,
                                                   float altitude, float mu_sun)
    : mu_view_samples_(table.dimensions().scattering_mu_view), nu_samples_(table.dimensions().scattering_nu) {
    if (!table.valid()) {
        // Zero view samples mark the slice as empty, which sample() answers with a zero spectrum.
        mu_view_samples_ = 0;
        return;
    }
    const LutDimensions& d = table.dimensions();
    const AxisWeights h = axis_weights(height_coordinate(altitude, atmosphere_height), d.scattering_height);
    const AxisWeights s = axis_weights(cosine_coordinate(mu_sun), d.scattering_mu_sun);
    // Stored with mu_view fastest within nu; with 3 view samples, n = 2 and v = 1 select record 7,
    // starting at float 77. sample() must use the same indexing.
    partial_.resize(static_cast<std::size_t>(nu_samples_) * mu_view_samples_ * kWavelengthCount);
    for (std::uint32_t n = 0; n < nu_samples_; ++n)
        for (std::uint32_t v = 0; v < mu_view_samples_; ++v)
            collapse_record(table, h, s, v, n,
                            partial_.data() + (static_cast<std::size_t>(n) * mu_view_samples_ + v) * kWavelengthCount);
}

void CollapsedScatteringSlice::sample(float mu_view, float nu, Spectrum& out) const {
    if (mu_view_samples_ == 0) {
        out.fill(0.0f);
        return;
    }
    const AxisWeights n = axis_weights(nu_coordinate(nu), nu_samples_);
    const AxisWeights v = axis_weights(cosine_coordinate(mu_view), mu_view_samples_);
    combine_corners(n, v,
                    [&](int, int, std::uint32_t ni, std::uint32_t vi) {
                        return partial_.data() + (static_cast<std::size_t>(ni) * mu_view_samples_ + vi) *
                                                     kWavelengthCount;
                    },
                    out);
}

Spectrum sample_spectral_scattering(const SpectralTableView& table, float atmosphere_height, float altitude,
                                    float mu_sun, float mu_view, float nu) {
    Spectrum out{};
    if (!table.valid()) return out;
    const LutDimensions& d = table.dimensions();
    const AxisWeights h = axis_weights(height_coordinate(altitude, atmosphere_height), d.scattering_height);
    const AxisWeights s = axis_weights(cosine_coordinate(mu_sun), d.scattering_mu_sun);
    const AxisWeights n = axis_weights(nu_coordinate(nu), d.scattering_nu);
    const AxisWeights v = axis_weights(cosine_coordinate(mu_view), d.scattering_mu_view);
    // Slot a selects the nu sample and b the view sample, matching the order in which
    // combine_corners asks for them.
    float corners[2][2][kWavelengthCount];
    const std::uint32_t ni[2] = {n.lower, n.upper};
    const std::uint32_t vi[2] = {v.lower, v.upper};
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b) collapse_record(table, h, s, vi[b], ni[a], corners[a][b]);
    combine_corners(n, v,
                    [&](int a, int b, std::uint32_t, std::uint32_t) { return corners[a][b]; },
                    out);
    return out;
}

}  // namespace qv::render::atmosphere
