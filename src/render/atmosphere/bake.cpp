/*
 * Bakes the atmosphere tables in a fixed sequence: validate, check and book the memory, compute
 * transmittance, integrate first-order scattering, gather the higher orders, then encode and seal.
 * Two running tables link the orders: `previous` holds the last order including light from the
 * ground and feeds the next gathering, while `accumulated` sums the scattered part without that
 * ground term. The parallel loops write one record per texel into preallocated arrays, so texels
 * do not depend on one another within an order. The texel numbering in `scattering_ray` has to
 * agree with the extents given to `LutData::create` at the end.
 */
#include "render/atmosphere/bake.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "render/atmosphere/checked_math.hpp"
#include "render/atmosphere/colour.hpp"
#include "render/atmosphere/half.hpp"
#include "render/atmosphere/parallel.hpp"
#include "render/atmosphere/quadrature.hpp"
#include "render/atmosphere/scattering_table.hpp"
#include "render/atmosphere/spectral_model.hpp"

namespace qv::render::atmosphere {

namespace {

// The cost of a higher order grows in proportion: texels times segments times quadrature
// directions.
constexpr int kGatherSegments = 16;
// Texels a worker takes at a time: small enough to balance the uneven cost
// of ground and sky rays.
constexpr std::size_t kTexelChunk = 16;

// The view ray of one scattering texel.
struct RayState {
    // Metres above the bottom radius, not from the planet's centre; `gather_order` adds the radius
    // itself.
    float altitude;
    float mu_view;
    float mu_sun;
    float nu;
};

// Inverse of the cosine coordinate: a^2 sign(a) with a = 2u - 1.
float scattering_cosine_at(std::uint32_t k, std::uint32_t samples) {
    // Five samples give a = -1, -0.5, 0, 0.5, 1 and cosines -1, -0.25, 0, 0.25, 1, so they crowd
    // around the horizon. Squaring loses the sign, which the next line restores.
    const float a = std::fmin(static_cast<float>(k) / static_cast<float>(samples - 1), 1.0f) * 2.0f - 1.0f;
    return a * a * (a < 0.0f ? -1.0f : 1.0f);
}

// Even steps from 0 to the extent, both included: 5 samples over 100 give 0, 25, 50, 75, 100.
// Needs at least two samples, since one would divide 0 by 0.
float bake_linear_at(std::uint32_t i, std::uint32_t samples, float extent) {
    return static_cast<float>(i) * extent / static_cast<float>(samples - 1);
}

RayState scattering_ray(const LutDimensions& d, float height, std::size_t texel) {
    // Unpacks the index with the view cosine running fastest, then sun cosine, nu and height. With
    // 4 view, 3 sun and 2 nu samples, texel 17 gives v = 1, s = 1, n = 1, h = 0.
    const std::size_t v = texel % d.scattering_mu_view;
    std::size_t rest = texel / d.scattering_mu_view;
    const std::size_t s = rest % d.scattering_mu_sun;
    rest /= d.scattering_mu_sun;
    const std::size_t n = rest % d.scattering_nu;
    const std::size_t h = rest / d.scattering_nu;
    // The square taken below packs altitudes near the ground: five samples lie at 0, 1/16, 1/4,
    // 9/16 and 1 of the height.
    const float hu = std::fmin(static_cast<float>(h) / static_cast<float>(d.scattering_height - 1), 1.0f);
    const float nu_u = std::fmin(static_cast<float>(n) / static_cast<float>(d.scattering_nu - 1), 1.0f);
    // Squaring the distance from the upper end packs samples near nu = 1: nu_u of 0, 0.5 and 1
    // gives -1, 0.5 and 1.
    const float nu_rest = 1.0f - nu_u;
    return {hu * hu * height, scattering_cosine_at(static_cast<std::uint32_t>(v), d.scattering_mu_view),
            scattering_cosine_at(static_cast<std::uint32_t>(s), d.scattering_mu_sun), 1.0f - 2.0f * (nu_rest * nu_rest)};
}

Spectrum load_record(const std::vector<float>& table, std::size_t texel) {
    Spectrum record;
    std::copy_n(table.begin() + static_cast<std::ptrdiff_t>(texel * kWavelengthCount), kWavelengthCount, record.begin());
    return record;
}

// Different texels cover disjoint ranges of the vector, which lets workers share it without a
// lock.
void store_record(std::vector<float>& table, std::size_t texel, const Spectrum& record) {
    std::copy(record.begin(), record.end(), table.begin() + static_cast<std::ptrdiff_t>(texel * kWavelengthCount));
}

// In-scattered radiance of the next order along one texel's ray: sixteen
// segments, at each the previous order gathered from all quadrature
// directions with phase functions normalised over the discrete set.
Spectrum gather_order(const AtmosphereConfig& config, const SpectralCoefficients& k,
                      const SpectralTableView& previous, const RayState& ray) {
    Spectrum gathered{};
    const float bottom = config.bottom_radius_m;
    const float top = config.top_radius_m;
    const float height = config.atmosphere_height();
    const float d = distance_to_boundary(bottom, top, ray.altitude, ray.mu_view);
    // Written as a negation so that a NaN distance also ends here, with zero radiance.
    if (!(d > 0.0f)) return gathered;

    const float r = bottom + std::clamp(ray.altitude, 0.0f, height);
    const float b = ray.mu_view * r;
    // The product form of r² - bottom² avoids subtracting two huge squares, which would swallow
    // small altitudes in single precision. With bottom 10 and r 11, looking straight down, it is
    // 121 - 21 = 100, and the ground is hit at 11 - 10 = 1.
    const float discriminant = b * b - (r - bottom) * (r + bottom);
    const bool ground_ray = (ray.mu_view < 0.0f || std::isnan(ray.mu_view)) && discriminant >= 0.0f &&
                            -b - std::sqrt(discriminant) >= 0.0f;

    const auto quadrature = angular_quadrature();
    // Kept per direction because the phase values can be normalised only after a full pass has
    // summed them.
    float phase_r[kQuadratureSize];
    float phase_m[kQuadratureSize];
    float local_mu[kQuadratureSize];
    float local_nu[kQuadratureSize];
    // Holds the densities passed between the camera and the start of the current segment.
    DensityColumn camera_column;
    for (int segment = 0; segment < kGatherSegments; ++segment) {
        // The squared spacing leaves no gaps, as one segment's s1 is the next one's s0. A sky ray
        // starts with a step of d/256 and ends with about 0.121 d; a ground ray has these
        // reversed.
        const float t0 = static_cast<float>(segment) / static_cast<float>(kGatherSegments);
        const float t1 = static_cast<float>(segment + 1) / static_cast<float>(kGatherSegments);
        float s0;
        float s1;
        if (ground_ray) {  // dense near the ground
            s0 = d * (1.0f - (1.0f - t0) * (1.0f - t0));
            s1 = d * (1.0f - (1.0f - t1) * (1.0f - t1));
        } else {  // dense near the camera
            s0 = d * (t0 * t0);
            s1 = d * (t1 * t1);
        }
        const float ds = s1 - s0;
        // One sample at the middle stands for the whole segment: densities, sun angle and incoming
        // light are treated as constant across it.
        const RaySample sample =
            ray_sample_vectors(bottom, top, ray.altitude, ray.mu_view, ray.mu_sun, ray.nu, (s0 + s1) * 0.5f);
        const Vec3& up = sample.up;
        const Vec3& sun = sample.sun_dir;
        const Vec3& view = sample.view_dir;
        // Rounding can push the dot product of two unit vectors slightly past 1.
        const float m = std::clamp(dot(up, sun), -1.0f, 1.0f);
        const float a = std::fmin(std::fmax(sample.altitude_m, 0.0f), height);
        const Densities rho = densities_at(config, a);
        // Has to be read before this segment's densities are added at the bottom of the loop;
        // attenuation inside the segment is covered by `factor`.
        const Spectrum camera_t = column_transmittance(k, camera_column);

        float norm_r = 0.0f;
        float norm_m = 0.0f;
        for (std::size_t i = 0; i < kQuadratureSize; ++i) {
            // The turn below happens in the xy plane and keeps lengths only if `up` is a unit
            // vector with z = 0; the direction (0, 1, 0) then lands exactly on `up`.
            const QuadratureDirection& q = quadrature[i];
            // The quadrature's vertical turned onto the sample's `up`.
            const Vec3 w{q.x * up.y + q.y * up.x, q.y * up.y - q.x * up.x, q.z};
            const float c = std::clamp(dot(w, view), -1.0f, 1.0f);
            phase_r[i] = rayleigh_phase(c);
            phase_m[i] = mie_phase(config.mie_g, c);
            local_mu[i] = dot(w, up);
            local_nu[i] = dot(w, sun);
            // A finite set of directions does not sum a phase function to exactly 1, least of all
            // a sharply peaked one. Dividing by these sums later keeps the quadrature from adding
            // or losing energy.
            norm_r += q.weight * phase_r[i];
            norm_m += q.weight * phase_m[i];
        }
        // The floor keeps the later divisions away from zero.
        norm_r = std::fmax(norm_r, 1e-8f);
        norm_m = std::fmax(norm_m, 1e-8f);

        Spectrum rayleigh_coeff;
        Spectrum mie_coeff;
        for (std::size_t l = 0; l < kWavelengthCount; ++l) {
            // Light is redirected by scattering alone, so the source uses the Mie scattering
            // coefficient, whereas `sigma` below uses extinction and ozone too.
            rayleigh_coeff[l] = k.rayleigh[l] * rho.rayleigh;
            mie_coeff[l] = k.mie_scattering[l] * rho.mie;
        }
        // Altitude and sun cosine are the same for the whole set of directions, so they are fixed
        // once per segment and the loop varies just the two local cosines.
        const CollapsedScatteringSlice slice(previous, height, a, m);
        Spectrum source{};
        Spectrum incoming;
        for (std::size_t i = 0; i < kQuadratureSize; ++i) {
            slice.sample(local_mu[i], local_nu[i], incoming);
            const float weight = quadrature[i].weight;
            const float fr = phase_r[i] / norm_r;
            const float fm = phase_m[i] / norm_m;
            for (std::size_t l = 0; l < kWavelengthCount; ++l)
                source[l] += weight * incoming[l] * (rayleigh_coeff[l] * fr + mie_coeff[l] * fm);
        }
        for (std::size_t l = 0; l < kWavelengthCount; ++l) {
            const float sigma = k.rayleigh[l] * rho.rayleigh + k.mie_extinction[l] * rho.mie + k.ozone[l] * rho.ozone;
            // Exact integral of exp(-sigma s) over the segment. With sigma 0.001 and ds 1000 it is
            // about 632 instead of 1000. For a vanishing sigma the quotient would approach 0/0, so
            // its limit, ds, is used.
            const float factor = sigma > 1e-12f ? (1.0f - std::exp(-sigma * ds)) / sigma : ds;
            gathered[l] += camera_t[l] * source[l] * factor;
        }
        // Comes last so that the next segment sees this one in its camera transmittance.
        camera_column.rayleigh += rho.rayleigh * ds;
        camera_column.mie += rho.mie * ds;
        camera_column.ozone += rho.ozone * ds;
    }
    return gathered;
}

std::vector<std::uint16_t> encode_spectral_table(const std::vector<float>& table, std::size_t records) {
    std::vector<std::uint16_t> halves;
    halves.reserve(records * 4);
    for (std::size_t t = 0; t < records; ++t) {
        const Spectrum record = load_record(table, t);
        append_rgba(halves, record, spectral_mean(record));
    }
    return halves;
}

}  // namespace

float spectral_magnitude(std::span<const float> values) {
    // Stays serial because float addition depends on its order; splitting the sum among threads
    // would let the order deltas vary with the thread count.
    float sum = 0.0f;
    for (float v : values) sum += std::fabs(v);
    return sum;
}

Result<AtmosphereLuts> bake_atmosphere_luts(const AtmosphereConfig& config, const BakeOptions& options) {
    QV_TRY(config.validate());
    const LutDimensions& dims = config.lut_dimensions;
    QV_TRY(dims.validate());

    // Budget: payload and scratch together, checked before anything is booked.
    const CheckedU64 n_t = CheckedU64(dims.transmittance_mu) * dims.transmittance_height;
    const CheckedU64 n_s =
        CheckedU64(dims.scattering_mu_view) * dims.scattering_mu_sun * dims.scattering_height * dims.scattering_nu;
    const CheckedU64 n_a = CheckedU64(dims.aerial_distance) * dims.aerial_mu_view * dims.aerial_height;
    // The scattering size counts twice, for the single and the accumulated table.
    const CheckedU64 texels = n_t + n_s * 2 + n_a;
    const CheckedU64 spectral_floats = n_s * kWavelengthCount;
    // The two limits keep the products with 8 and 16 below within 64 bits.
    if (!texels.valid() || !spectral_floats.valid() || texels.value() > (std::uint64_t{1} << 61) - 1 ||
        spectral_floats.value() > (std::uint64_t{1} << 60) - 1)
        return unexpected(dimensions_overflow());
    // Four half floats per texel.
    const std::uint64_t payload_bytes = 8 * texels.value();
    // Four float tables exist at once during the higher orders: `single`, `previous`,
    // `accumulated` and `current`. Another table of this size has to raise the factor.
    const std::uint64_t scratch_bytes = 16 * spectral_floats.value();
    if (payload_bytes + scratch_bytes > kHostPayloadLimitBytes)
        return unexpected(payload_too_large(payload_bytes + scratch_bytes, kHostPayloadLimitBytes));

    // Both bookings come before the large allocations, so a refusal costs no work. The scratch
    // booking stays local to this call, while the payload booking moves into the result.
    auto scratch_registration = tracker_handle(scratch_bytes, "voduza-bake-spectral-scratch");
    QV_TRY(scratch_registration);
    auto payload_registration = tracker_handle(payload_bytes, "voduza-bake-lut-payload");
    QV_TRY(payload_registration);

    const unsigned threads = resolve_thread_count(options.threads);
    const float bottom = config.bottom_radius_m;
    const float top = config.top_radius_m;
    const float height = config.atmosphere_height();
    const SpectralCoefficients k = spectral_coefficients(config);

    // Transmittance: height outer, mu inner.
    std::vector<std::uint16_t> transmittance;
    transmittance.reserve(static_cast<std::size_t>(n_t.value()) * 4);
    for (std::uint32_t i = 0; i < dims.transmittance_height; ++i) {
        const float altitude = bake_linear_at(i, dims.transmittance_height, height);
        for (std::uint32_t j = 0; j < dims.transmittance_mu; ++j) {
            const float mu = 2.0f * static_cast<float>(j) / static_cast<float>(dims.transmittance_mu - 1) - 1.0f;
            const float d = distance_to_boundary(bottom, top, altitude, mu);
            const Spectrum t = column_transmittance(k, optical_columns(config, altitude, mu, d));
            append_rgba(transmittance, t, spectral_mean(t));
        }
    }

    // First order, and the ground-lit radiance that feeds the second.
    const std::size_t records = static_cast<std::size_t>(n_s.value());
    const std::size_t floats = records * kWavelengthCount;
    std::vector<float> single(floats, 0.0f);
    std::vector<float> previous(floats, 0.0f);
    parallel_chunks(records, kTexelChunk, threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t t = begin; t < end; ++t) {
            const RayState ray = scattering_ray(dims, height, t);
            const Spectrum radiance = integrate_single_scattering(config, ray.altitude, ray.mu_view, ray.mu_sun,
                                                                  ray.nu, std::numeric_limits<float>::max())
                                          .radiance;
            // No earlier order exists yet, hence the null table; the higher orders pass their view
            // and false instead.
            const Spectrum ground =
                ground_boundary_along_ray(config, nullptr, true, ray.altitude, ray.mu_view, ray.mu_sun, ray.nu);
            Spectrum lit;
            for (std::size_t l = 0; l < kWavelengthCount; ++l) lit[l] = radiance[l] + ground[l];
            // The stored first-order table leaves the ground light out, and only `previous`
            // carries it on to the second order.
            store_record(single, t, radiance);
            store_record(previous, t, lit);
        }
    });
    // A copy, since `single` is still encoded on its own at the end.
    std::vector<float> accumulated = single;
    const float record_floats = static_cast<float>(floats);
    std::vector<float> order_deltas;
    // Mean absolute value per float, with ground light included. One entry per order: four
    // scattering orders give this one plus three from the loop.
    order_deltas.push_back(spectral_magnitude(previous) / record_floats);

    // Higher orders, each gathered from the full radiance of the last.
    for (std::uint32_t order = 2; order <= config.scattering_orders; ++order) {
        // A separate output table, because workers still read `previous` at other texels while
        // they write.
        std::vector<float> current(floats, 0.0f);
        const SpectralTableView previous_view(previous, dims);
        parallel_chunks(records, kTexelChunk, threads, [&](std::size_t begin, std::size_t end) {
            for (std::size_t t = begin; t < end; ++t) {
                const RayState ray = scattering_ray(dims, height, t);
                const Spectrum gathered = gather_order(config, k, previous_view, ray);
                const Spectrum ground = ground_boundary_along_ray(config, &previous_view, false, ray.altitude,
                                                                  ray.mu_view, ray.mu_sun, ray.nu);
                Spectrum order_radiance;
                Spectrum sum = load_record(accumulated, t);
                for (std::size_t l = 0; l < kWavelengthCount; ++l) {
                    order_radiance[l] = gathered[l] + ground[l];
                    // The ground term is left out of the sum but kept in `order_radiance`, where
                    // the next order picks it up.
                    sum[l] += gathered[l];
                }
                store_record(current, t, order_radiance);
                store_record(accumulated, t, sum);
            }
        });
        order_deltas.push_back(spectral_magnitude(current) / record_floats);
        previous = std::move(current);
    }

    std::vector<std::uint16_t> single_halves = encode_spectral_table(single, records);
    std::vector<std::uint16_t> accumulated_halves = encode_spectral_table(accumulated, records);

    // Aerial perspective: height outer, mu, distance inner; only the mean
    // transmittance of the segment is stored.
    std::vector<std::uint16_t> aerial;
    aerial.reserve(static_cast<std::size_t>(n_a.value()) * 4);
    for (std::uint32_t i = 0; i < dims.aerial_height; ++i) {
        const float altitude = bake_linear_at(i, dims.aerial_height, height);
        for (std::uint32_t j = 0; j < dims.aerial_mu_view; ++j) {
            const float mu = 2.0f * static_cast<float>(j) / static_cast<float>(dims.aerial_mu_view - 1) - 1.0f;
            for (std::uint32_t kd = 0; kd < dims.aerial_distance; ++kd) {
                const float distance = bake_linear_at(kd, dims.aerial_distance, config.max_aerial_distance_m);
                // The path stops at the atmosphere's boundary or the ground, so more distant
                // texels repeat that value: with a boundary at 20 km, the 32 km texel holds the 20
                // km result.
                const float d = std::fmin(distance_to_boundary(bottom, top, altitude, mu), distance);
                const Spectrum t = column_transmittance(k, optical_columns(config, altitude, mu, d));
                aerial.insert(aerial.end(), {0, 0, 0, f32_to_half(spectral_mean(t))});
            }
        }
    }

    // Height and nu share the third axis: slice h * scattering_nu + n, the order in which
    // `scattering_ray` counts.
    const std::uint32_t depth = dims.scattering_height * dims.scattering_nu;
    auto transmittance_lut = LutData::create(dims.transmittance_mu, dims.transmittance_height, 1, std::move(transmittance));
    QV_TRY(transmittance_lut);
    auto single_lut = LutData::create(dims.scattering_mu_view, dims.scattering_mu_sun, depth, std::move(single_halves));
    QV_TRY(single_lut);
    auto accumulated_lut =
        LutData::create(dims.scattering_mu_view, dims.scattering_mu_sun, depth, std::move(accumulated_halves));
    QV_TRY(accumulated_lut);
    auto aerial_lut = LutData::create(dims.aerial_distance, dims.aerial_mu_view, dims.aerial_height, std::move(aerial));
    QV_TRY(aerial_lut);

    AtmosphereLuts luts{
        .transmittance = std::move(transmittance_lut).value(),
        .single_scattering = std::move(single_lut).value(),
        .accumulated_scattering = std::move(accumulated_lut).value(),
        .aerial_perspective = std::move(aerial_lut).value(),
        .order_deltas = std::move(order_deltas),
        .config = config,
        .dimensions = dims,
        .scattering_orders = config.scattering_orders,
        .precomputed_turbidity_bracket = std::nullopt,
        .precomputed = false,
        .payload_registration = std::move(payload_registration).value(),
    };
    return std::move(luts).seal();
}

}  // namespace qv::render::atmosphere
