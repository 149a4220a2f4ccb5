// Spectral scattering tables (eleven floats per record) and their
// quadrilinear lookup. Records are indexed v + N_v (s + N_s (n + N_n h)) for
// mu_view v, mu_sun s, nu n and height h; the axis coordinates here are the
// ones the bake's parametrisation inverts and the GPU lookup shares.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "render/atmosphere/config.hpp"
#include "render/atmosphere/spectral_model.hpp"

namespace qv::render::atmosphere {

// Table coordinates in [0, 1].
float height_coordinate(float altitude, float atmosphere_height);  // sqrt(h / H)
float cosine_coordinate(float mu);                                  // mu_view and mu_sun
float nu_coordinate(float nu);

// Lower and upper sample of a coordinate on an axis of `samples` points, and
// the upper sample's weight.
struct AxisWeights {
    std::uint32_t lower = 0;
    std::uint32_t upper = 0;
    float upper_weight = 0.0f;
};
AxisWeights axis_weights(float coordinate, std::uint32_t samples);

class SpectralTableView {
public:
    // `records` holds 11 floats per record; the record count must equal the
    // product of the four scattering axes (an empty view otherwise).
    SpectralTableView(std::span<const float> records, const LutDimensions& dimensions);

    bool valid() const noexcept { return valid_; }
    const LutDimensions& dimensions() const noexcept { return dims_; }
    const float* record(std::uint32_t v, std::uint32_t s, std::uint32_t n, std::uint32_t h) const noexcept {
        return records_.data() +
               kWavelengthCount *
                   (v + dims_.scattering_mu_view *
                            (static_cast<std::size_t>(s) +
                             dims_.scattering_mu_sun * (n + static_cast<std::size_t>(dims_.scattering_nu) * h)));
    }

private:
    std::span<const float> records_;
    LutDimensions dims_;
    bool valid_;
};

// The table reduced to one altitude and one sun cosine: what every lookup
// that shares those two values (all directions of one gather sample) needs.
// Lookups through it give exactly the bits of sample_spectral_scattering.
class CollapsedScatteringSlice {
public:
    CollapsedScatteringSlice(const SpectralTableView& table, float atmosphere_height, float altitude, float mu_sun);

    void sample(float mu_view, float nu, Spectrum& out) const;

private:
    std::uint32_t mu_view_samples_;
    std::uint32_t nu_samples_;
    std::vector<float> partial_;  // (nu x mu_view) records of 11 floats
};

// Quadrilinear lookup of one spectrum; a table that does not match its
// dimensions gives zeros.
Spectrum sample_spectral_scattering(const SpectralTableView& table, float atmosphere_height, float altitude,
                                    float mu_sun, float mu_view, float nu);

}  // namespace qv::render::atmosphere
