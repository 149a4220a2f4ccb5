// What the night-sky overlay draws for one observation: one fixed-size
// record per catalogue star, per naked-eye planet and for the Moon, laid out
// exactly as the overlay's WGSL storage array reads them. Building the list
// is pure CPU work on an immutable snapshot; the GPU side only uploads it.
//
// Sky frame of every direction here: x east, y up (zenith), z south; a body
// at azimuth A (north through east) and altitude h has the direction
// (sin A·cos h, sin h, −cos A·cos h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "geo/astro/observation_snapshot.hpp"
#include "geo/astro/frame_rotations.hpp"

namespace qv::geo::astro::night {

// Four vectors of four floats; the w components carry the scalars so that
// the record needs no padding on either side.
struct NightInstance {
    std::array<float, 4> direction_radius;  // unit direction; star: 1 (pixels), planet/Moon: angular radius (rad)
    std::array<float, 4> right_kind;        // unit quad "right"; kind (see the constants below)
    std::array<float, 4> up_phase;          // unit quad "up"; twilight factor, or the Moon's phase angle (rad)
    std::array<float, 4> color_intensity;   // linear colour; intensity
};
static_assert(sizeof(NightInstance) == 64);

inline constexpr float kKindStar = 0.0f;
inline constexpr float kKindPlanet = 1.0f;
inline constexpr float kKindMoon = 2.0f;

// The catalogue's 9096 stars, five planets and the Moon: the instance buffer
// holds exactly this many records.
inline constexpr std::size_t kInstanceCapacity = 9102;
inline constexpr std::uint64_t kInstanceBufferBytes = kInstanceCapacity * sizeof(NightInstance);

// Every planet is drawn as a small disc of 0.06°.
inline constexpr float kPlanetAngularRadius = 0.0010471975f;

// A V = 0 star is drawn at this intensity (V = −1.75 reaches about 1).
inline constexpr double kStarExposure = 0.2;
// The snapshot's flux of a V = 0 star.
inline constexpr double kZeroMagnitudeFlux = 3.19e-9;

// Fixed display values of the planets, in drawing order (no photometry).
struct PlanetDisplay {
    Body body;
    std::array<float, 3> color;
    float intensity;
};
inline constexpr std::array<PlanetDisplay, 5> kPlanetDisplay{{
    {Body::Mercury, {0.75f, 0.72f, 0.68f}, 0.55f},
    {Body::Venus, {1.0f, 0.92f, 0.72f}, 1.0f},
    {Body::Mars, {1.0f, 0.32f, 0.16f}, 0.65f},
    {Body::Jupiter, {0.95f, 0.82f, 0.62f}, 0.85f},
    {Body::Saturn, {0.95f, 0.82f, 0.52f}, 0.7f},
}};

inline constexpr std::array<float, 3> kMoonColor{0.92f, 0.92f, 0.90f};

inline constexpr std::string_view kMissingPlanetMessage = "observation contains every rendered planet";

// The unit direction of azimuth/altitude (degrees) in the sky frame.
foundation::math::DVec3 sky_direction(double azimuth_deg, double altitude_deg) noexcept;

// The quad's right vector for a point at `d`: the zenith crossed with d,
// normalised; (1, 0, 0) where that vanishes (within 1e-9 of the zenith or
// nadir).
foundation::math::DVec3 horizontal_right(const foundation::math::DVec3& d) noexcept;

// The twilight visibility factor of stars and planets for the Sun's
// altitude: 0 at −4° and above, 1 at −18° and below, a smooth step between.
float twilight_factor(double sun_altitude_deg) noexcept;

// Stars in catalogue order, then the planets of kPlanetDisplay, then the
// Moon. A snapshot without one of those planets is a broken snapshot
// (InvalidData kMissingPlanetMessage), which set_observation never makes.
Result<std::vector<NightInstance>> instances(const observation::ObservationSnapshot& snapshot);

}  // namespace qv::geo::astro::night
