/*
 * Evaluates the atmosphere by marching along rays, with one value per wavelength and no state kept
 * between calls. optical_columns sums relative densities along a ray, and column_transmittance
 * combines those sums with the per-metre coefficients into the fraction of light that survives.
 * Both scattering integrals walk outward from the camera, carry the column gathered so far and
 * march a second column along the path of the incoming light. ground_boundary_along_ray treats the
 * surface instead: it gathers sky light from a table, adds the sun through the same column code
 * and attenuates the sum back to the camera.
 */
#include "render/atmosphere/spectral_model.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "render/atmosphere/quadrature.hpp"
#include "render/atmosphere/scattering_table.hpp"

namespace qv::render::atmosphere {

namespace {

constexpr float kSpectralPi = std::numbers::pi_v<float>;
constexpr int kColumnSteps = 64;
constexpr int kScatteringSteps = 64;

float optical_depth(const SpectralCoefficients& k, const DensityColumn& c, std::size_t l) {
    return k.mie_extinction[l] * c.mie + k.rayleigh[l] * c.rayleigh + k.ozone[l] * c.ozone;
}

float local_extinction(const SpectralCoefficients& k, const Densities& rho, std::size_t l) {
    return k.rayleigh[l] * rho.rayleigh + k.mie_extinction[l] * rho.mie + k.ozone[l] * rho.ozone;
}

// (1 - exp(-sigma ds)) / sigma: the exact integral of exp(-sigma s) over a
// segment, so that thick segments do not overshoot.
float segment_factor(float sigma, float ds) {
    // As sigma goes to 0 the quotient tends to ds but would be computed as 0 / 0, hence the
    // threshold. With sigma = 1e-4 and ds = 1000 the factor is about 952 m, not 1000.
    return sigma > 1e-12f ? (1.0f - std::exp(-sigma * ds)) / sigma : ds;
}

void add_densities(DensityColumn& column, const Densities& rho, float ds) {
    column.rayleigh += rho.rayleigh * ds;
    column.mie += rho.mie * ds;
    column.ozone += rho.ozone * ds;
}

// Transmittance from the ground straight along a sun cosine to the top.
Spectrum ground_to_top_transmittance(const AtmosphereConfig& c, const SpectralCoefficients& k, float mu) {
    const float bottom = c.bottom_radius_m;
    const float top = c.top_radius_m;
    const float b = bottom * mu;
    // Far root of the ray against the top sphere, starting on the ground. The ground itself is not
    // tested, so mu must not point below the horizon; both callers pass a positive cosine.
    const float d = std::sqrt(std::fmax((bottom + top) * (top - bottom) + b * b, 0.0f)) - b;
    return column_transmittance(k, optical_columns(c, 0.0f, mu, d));
}

}  // namespace

SpectralCoefficients spectral_coefficients(const AtmosphereConfig& config) {
    SpectralCoefficients k;
    for (std::size_t l = 0; l < kWavelengthCount; ++l) {
        const float lambda = kWavelengthsNm[l];
        const float ratio = 550.0f / lambda;
        const float ratio2 = ratio * ratio;
        // Fourth power of the wavelength ratio: at 440 nm the ratio is 1.25, so the coefficient is
        // about 2.44 times its 550 nm value of 1.3e-5 per metre.
        k.rayleigh[l] = ratio2 * ratio2 * 5.1e-31f * 2.546899e25f;
        k.mie_extinction[l] = config.turbidity * 1e-5f * ratio;
        k.mie_scattering[l] = 0.9f * k.mie_extinction[l];
        // A bell curve around 600 nm: at 685 nm the offset is 1 and the coefficient falls to about
        // 0.61 of its peak.
        const float offset = (lambda - 600.0f) / 85.0f;
        k.ozone[l] = 1.2e-6f * std::exp(-0.5f * (offset * offset));
    }
    return k;
}

// The altitude is not clamped here, and a negative one would give densities above 1, so the
// callers in this file clamp it to 0 first. The ozone tent also scales with ozone_du: at 32.5 km
// it is 0.5 for 300 and 1 for 600.
Densities densities_at(const AtmosphereConfig& config, float altitude) {
    Densities rho;
    rho.rayleigh = std::exp(-altitude / config.rayleigh_scale_height_m);
    rho.mie = std::exp(-altitude / config.mie_scale_height_m);
    // A tent from 10 km to 40 km peaking at 25 km.
    rho.ozone = std::fmax(1.0f - std::fabs(altitude - 25000.0f) / 15000.0f, 0.0f) * (config.ozone_du / 300.0f);
    return rho;
}

Spectrum column_transmittance(const SpectralCoefficients& k, const DensityColumn& column) {
    Spectrum t;
    // fmax also drops a NaN depth, which then yields a transmittance of 1.
    for (std::size_t l = 0; l < kWavelengthCount; ++l) t[l] = std::exp(-std::fmax(optical_depth(k, column, l), 0.0f));
    return t;
}

// Normalised so that its integral over the whole sphere is 1; the clamp absorbs dot products that
// round slightly past 1.
float rayleigh_phase(float cos_theta) {
    const float c = std::clamp(cos_theta, -1.0f, 1.0f);
    return 3.0f * (1.0f + c * c) / (16.0f * kSpectralPi);
}

float mie_phase(float g, float cos_theta) {
    const float gc = std::clamp(g, -0.999f, 0.999f);
    const float c = std::clamp(cos_theta, -1.0f, 1.0f);
    const float g2 = gc * gc;
    // At c = 1 this is (1 - g)^2, which shrinks to about 1e-6 at the clamped limit of g. The floor
    // keeps the division below finite when rounding pushes it lower.
    const float base = std::fmax(1.0f + g2 - 2.0f * gc * c, 1e-6f);
    const float power = base * std::sqrt(base);  // base^1.5
    return 3.0f * (1.0f - g2) * (1.0f + c * c) / (8.0f * kSpectralPi * (2.0f + g2) * power);
}

// Solves the ray against both spheres, with b the radial part of the start point. Squared radii
// are factored as (r - bottom) * (r + bottom), since subtracting two large squares in single
// precision would lose the altitude. With bottom 100, top 110 and altitude 5, mu = -1 gives b =
// -105, a discriminant of 10000 and a distance of 5 to the ground; mu = 1 gives 110 - 105 = 5 to
// the top. A NaN mu ends as 0 through the last fmax.
float distance_to_boundary(float bottom, float top, float altitude, float mu) {
    const float r = bottom + std::clamp(altitude, 0.0f, top - bottom);
    const float b = mu * r;
    if (mu < 0.0f || std::isnan(mu)) {
        const float discriminant = b * b - (r - bottom) * (r + bottom);
        if (discriminant >= 0.0f) {
            // The nearer root. A camera on the ground looking down gets 0 here, which the
            // integrals below treat as an empty path.
            const float ground = -b - std::sqrt(discriminant);
            if (ground >= 0.0f) return ground;
        }
    }
    return std::fmax(std::sqrt(std::fmax((top - r) * (r + top) + b * b, 0.0f)) - b, 0.0f);
}

DensityColumn optical_columns(const AtmosphereConfig& config, float altitude, float mu, float distance) {
    DensityColumn column;
    // Written as a negation so that a NaN distance also returns the empty column.
    if (!(distance > 0.0f)) return column;
    const float bottom = config.bottom_radius_m;
    const float r0 = bottom + std::fmin(std::fmax(altitude, 0.0f), config.atmosphere_height());
    const float step = distance / static_cast<float>(kColumnSteps);
    for (int i = 0; i < kColumnSteps; ++i) {
        const float s = (static_cast<float>(i) + 0.5f) * step;
        // Law of cosines: the distance from the planet centre after s metres, without building
        // vectors.
        const float radius = std::sqrt(std::fmax(s * s + r0 * r0 + 2.0f * r0 * mu * s, 0.0f));
        add_densities(column, densities_at(config, std::fmax(radius - bottom, 0.0f)), step);
    }
    return column;
}

RaySample ray_sample_vectors(float bottom, float top, float altitude, float mu_view, float mu_sun, float nu,
                             float s) {
    const float height = top - bottom;
    const float r0 = bottom + std::clamp(altitude, 0.0f, height);
    const float mv = std::clamp(mu_view, -1.0f, 1.0f);
    const float sin_v = std::sqrt(std::fmax(1.0f - mv * mv, 0.0f));
    const float sin_s = std::sqrt(std::fmax(1.0f - mu_sun * mu_sun, 0.0f));
    // The view ray lies in the x-y plane, so nu = sin_v * sx + mv * mu_sun, solved here for sx. A
    // horizontal view with mu_sun = 0.6 and nu = 0.8 gives sx = 0.8 and sz = 0. For a vertical
    // view the sun's azimuth has no effect, so sx = 0 serves.
    float sx = sin_v > 1e-6f ? (std::clamp(nu, -1.0f, 1.0f) - mv * mu_sun) / sin_v : 0.0f;
    // Table coordinates can combine cosines that no real pair of directions has. Limiting sx to
    // sin_s keeps the sun vector at unit length and the root for sz real.
    sx = std::clamp(sx, -sin_s, sin_s);
    const float sz = std::sqrt(std::fmax(sin_s * sin_s - sx * sx, 0.0f));

    RaySample sample;
    sample.view_dir = {sin_v, mv, 0.0f};
    sample.sun_dir = {sx, mu_sun, sz};
    sample.position = {s * sin_v, r0 + s * mv, 0.0f};
    const float length = std::sqrt(sample.position.x * sample.position.x + sample.position.y * sample.position.y);
    const float r = length >= bottom ? length : bottom;  // a NaN length falls back to the ground radius
    sample.up = {sample.position.x / r, sample.position.y / r, sample.position.z / r};
    sample.altitude_m = r - bottom;
    return sample;
}

ScatteringIntegral integrate_single_scattering(const AtmosphereConfig& config, float altitude, float mu_view,
                                               float mu_sun, float nu, float max_distance) {
    ScatteringIntegral out;
    // An empty path must let all light through, while the struct's default is zero.
    out.transmittance.fill(1.0f);
    const float bottom = config.bottom_radius_m;
    const float top = config.top_radius_m;
    const float height = config.atmosphere_height();
    float d = distance_to_boundary(bottom, top, altitude, mu_view);
    if (max_distance < d) d = max_distance;  // a NaN limit leaves the boundary distance
    if (!(d > 0.0f)) return out;

    const SpectralCoefficients k = spectral_coefficients(config);
    const float ds = d / static_cast<float>(kScatteringSteps);
    // The angle between view and sun is the same along the whole ray, so the phases are computed
    // once. They use nu as passed, even where the sun vector had to be limited.
    const float phase_r = rayleigh_phase(nu);
    const float phase_m = mie_phase(config.mie_g, nu);
    DensityColumn camera_column;
    for (int i = 0; i < kScatteringSteps; ++i) {
        const float s = (static_cast<float>(i) + 0.5f) * ds;
        const RaySample sample = ray_sample_vectors(bottom, top, altitude, mu_view, mu_sun, nu, s);
        // The local vertical turns along the ray, so the sun cosine has to be taken anew at each
        // sample.
        const float m = std::clamp(dot(sample.sun_dir, sample.up), -1.0f, 1.0f);
        const float a = std::fmin(std::fmax(sample.altitude_m, 0.0f), height);
        const Densities rho = densities_at(config, a);

        // The sun reaches the sample unless the ray toward it meets the ground.
        const float radius = bottom + a;
        const float q = m * radius;
        const float discriminant = q * q - (radius + bottom) * (radius - bottom);
        // The order matters: the root is only taken once the discriminant is known not to be
        // negative. With bottom 100 and radius 105, m = -0.2 gives 441 - 1025 < 0, so the ray
        // misses the ground; m = -0.5 gives a hit about 10.9 ahead, and the sample is in shadow.
        const bool sun_visible = m >= 0.0f || discriminant < 0.0f || -q - std::sqrt(discriminant) < 0.0f;
        if (sun_visible) {
            const Spectrum camera_t = column_transmittance(k, camera_column);
            const float sun_distance =
                std::fmax(std::sqrt(std::fmax(q * q + (radius + top) * (top - radius), 0.0f)) - q, 0.0f);
            // The costly step: each lit sample runs a full 64-step column toward the sun.
            const Spectrum sun_t = column_transmittance(k, optical_columns(config, a, m, sun_distance));
            for (std::size_t l = 0; l < kWavelengthCount; ++l) {
                const float sigma = local_extinction(k, rho, l);
                const float scattering =
                    k.mie_scattering[l] * rho.mie * phase_m + k.rayleigh[l] * rho.rayleigh * phase_r;
                out.radiance[l] += sun_t[l] * camera_t[l] * scattering * segment_factor(sigma, ds);
            }
        }
        // Added after the sample is used, so that camera_t reaches only to the start of the
        // segment; segment_factor already covers the loss inside it. Shadowed samples must be
        // added too, as they still dim what lies behind them.
        add_densities(camera_column, rho, ds);
    }
    out.transmittance = column_transmittance(k, optical_columns(config, altitude, mu_view, d));
    return out;
}

Spectrum integrate_ground_bounce_scattering(const AtmosphereConfig& config, float altitude, float mu_view,
                                            float mu_sun, float max_distance) {
    Spectrum out{};
    if (!(mu_sun > 0.0f) || !(config.ground_albedo > 0.0f)) return out;
    const float bottom = config.bottom_radius_m;
    float d = distance_to_boundary(bottom, config.top_radius_m, altitude, mu_view);
    if (max_distance < d) d = max_distance;
    if (!(d > 0.0f)) return out;

    const SpectralCoefficients k = spectral_coefficients(config);
    const Spectrum up_t = ground_to_top_transmittance(config, k, mu_sun);
    Spectrum ground{};
    // Lambertian radiance, irradiance times albedo over pi: a transmittance of 0.8, mu_sun 0.5 and
    // albedo 0.3 give about 0.038. One value serves the whole ray, as the ground is taken as flat.
    for (std::size_t l = 0; l < kWavelengthCount; ++l) ground[l] = up_t[l] * mu_sun * config.ground_albedo / kSpectralPi;

    // Light travelling straight up, seen along the view ray.
    const float phase_r = rayleigh_phase(-mu_view);
    // The light comes from below, so the direction toward its source is straight down and its
    // cosine with the view ray is -mu_view.
    const float phase_m = mie_phase(config.mie_g, -mu_view);
    const float r0 = bottom + std::clamp(altitude, 0.0f, config.atmosphere_height());
    const float ds = d / static_cast<float>(kScatteringSteps);
    DensityColumn camera_column;
    for (int i = 0; i < kScatteringSteps; ++i) {
        const float s = (static_cast<float>(i) + 0.5f) * ds;
        const float a = std::fmax(std::sqrt(std::fmax(s * s + r0 * r0 + 2.0f * r0 * mu_view * s, 0.0f)) - bottom, 0.0f);
        const Densities rho = densities_at(config, a);
        const Spectrum camera_t = column_transmittance(k, camera_column);
        // At a = 0 the column is empty and this is 1.
        const Spectrum vertical_t = column_transmittance(k, optical_columns(config, 0.0f, 1.0f, a));
        for (std::size_t l = 0; l < kWavelengthCount; ++l) {
            const float sigma = local_extinction(k, rho, l);
            const float scattering = k.mie_scattering[l] * rho.mie * phase_m + k.rayleigh[l] * rho.rayleigh * phase_r;
            out[l] += ground[l] * camera_t[l] * vertical_t[l] * scattering * segment_factor(sigma, ds);
        }
        add_densities(camera_column, rho, ds);
    }
    return out;
}

Spectrum ground_boundary_along_ray(const AtmosphereConfig& config, const SpectralTableView* table, bool direct_sun,
                                   float altitude, float mu_view, float mu_sun, float nu) {
    Spectrum out{};
    if (mu_view >= 0.0f) return out;
    const float bottom = config.bottom_radius_m;
    const float top = config.top_radius_m;
    const float height = config.atmosphere_height();
    const float r = bottom + std::clamp(altitude, 0.0f, height);
    const float b = mu_view * r;
    const float discriminant = b * b - (r - bottom) * (r + bottom);
    if (discriminant < 0.0f) return out;
    const float d = -b - std::sqrt(discriminant);
    if (d < 0.0f) return out;
    if (!(config.ground_albedo > 0.0f)) return out;

    const RaySample hit = ray_sample_vectors(bottom, top, altitude, mu_view, mu_sun, nu, d);
    // Sun cosine at the hit point, which differs from mu_sun at the camera because the ground
    // curves.
    const float m = dot(hit.sun_dir, hit.up);
    const SpectralCoefficients k = spectral_coefficients(config);

    Spectrum irradiance{};
    if (table != nullptr) {
        // Cosine-weighted sky hemisphere in the hit point's frame: y along
        // `up`, x = (up_y, -up_x, 0), z the frame's z axis. The discrete sum
        // is rescaled so that it integrates to exactly pi.
        const Vec3 x_axis{hit.up.y, -hit.up.x, 0.0f};
        const float sun_x = dot(hit.sun_dir, x_axis);
        const float mu_sun_local = std::clamp(m, -1.0f, 1.0f);
        // All directions of the gather share the ground altitude and this sun cosine, so the table
        // is reduced once before the loop.
        const CollapsedScatteringSlice slice(*table, height, 0.0f, mu_sun_local);
        Spectrum sky{};
        Spectrum radiance;
        float cosine_weight_sum = 0.0f;
        for (const QuadratureDirection& q : angular_quadrature()) {
            if (!(q.y > 0.0f)) continue;
            // The second argument is the cosine between q and the sun, both in the hit point's
            // frame; z needs no projection because that axis is shared.
            slice.sample(q.y, q.x * sun_x + q.y * m + q.z * hit.sun_dir.z, radiance);
            for (std::size_t l = 0; l < kWavelengthCount; ++l) sky[l] += radiance[l] * q.y * q.weight;
            cosine_weight_sum += q.y * q.weight;
        }
        // A uniform sky of radiance 1 thus gives an irradiance of pi whatever the direction set,
        // provided at least one direction lies above the horizon.
        const float scale = kSpectralPi / cosine_weight_sum;
        for (std::size_t l = 0; l < kWavelengthCount; ++l) irradiance[l] += scale * sky[l];
    }
    if (direct_sun && m > 0.0f) {
        // The dot product can round to just above 1.
        const float mu = std::fmin(m, 1.0f);
        const Spectrum sun_t = ground_to_top_transmittance(config, k, mu);
        for (std::size_t l = 0; l < kWavelengthCount; ++l) irradiance[l] += sun_t[l] * mu;
    }
    const Spectrum path_t = column_transmittance(k, optical_columns(config, altitude, mu_view, d));
    for (std::size_t l = 0; l < kWavelengthCount; ++l)
        out[l] = config.ground_albedo / kSpectralPi * irradiance[l] * path_t[l];
    return out;
}

}  // namespace qv::render::atmosphere
