/*
 * Assembles a complete sky snapshot for one instant and place and makes it the current one. Bodies
 * are computed first, then the Moon's phase, the quantities shared by all stars and the catalogue;
 * each star is then carried into the observer's horizon frame. Publishing is the last step, so an
 * error returned earlier leaves the previously published snapshot in place.
 */
#include "geo/astro/set_observation.hpp"

#include <atomic>
#include <cmath>
#include <memory>
#include <numbers>

#include "geo/astro/frames.hpp"
#include "geo/astro/observation_slot.hpp"
#include "geo/astro/sky_instant.hpp"
#include "geo/astro/star_appearance.hpp"

namespace qv::geo::astro::observation {
namespace {

std::atomic<std::uint64_t> revision_counter{0};

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;

// A J2000 catalogue direction seen by the observer: precession, nutation,
// annual aberration, horizon. No refraction, parallax or proper motion: at
// the overlay's scale none of them shows.
frames::Horizontal star_place(const catalog::CatalogStar& star, const SkyInstant& instant, const foundation::math::DVec3& velocity,
                              const Observer& observer) {
    const double ra = star.ra_deg * kRadiansPerDegree, dec = star.dec_deg * kRadiansPerDegree;
    const foundation::math::DVec3 u0{std::cos(dec) * std::cos(ra), std::cos(dec) * std::sin(ra), std::sin(dec)};
    // Precession must come first: nutation is a correction to the mean equator and equinox of
    // date, not to those of J2000.
    const foundation::math::DVec3 of_date = frames::nutate_mean_to_true(frames::precess_j2000_to_date(u0, instant.jd_tt), instant.jd_tt);
    return frames::equatorial_to_horizontal(frames::aberrate(of_date, velocity), instant.theta, observer);
}

}  // namespace

AstroResult<SnapshotRef> set_observation(const UtcDateTime& utc, const Observer& observer, CatalogSource stars) {
    std::array<BodyEntry, kBodies.size()> bodies{};
    for (std::size_t i = 0; i < kBodies.size(); ++i) {
        const auto position = body_position(kBodies[i], utc, observer, false);
        if (!position) return unexpected(position.error());
        bodies[i] = {kBodies[i], *position};
    }
    // fetch_add returns the old value, so the first call gets 0 + 1 = 1. The number is taken
    // before the remaining steps that can fail, so published revisions increase but may skip
    // values.
    const std::uint64_t revision = revision_counter.fetch_add(1, std::memory_order_seq_cst) + 1;

    const auto moon = moon_phase(utc);
    if (!moon) return unexpected(moon.error());
    const auto instant = sky_instant(utc);
    if (!instant) return unexpected(instant.error());
    const auto velocity = frames::earth_velocity(instant->jd_tt);
    if (!velocity) return unexpected(velocity.error());
    const auto catalog = stars();
    if (!catalog) return unexpected(catalog.error());

    // sky_darkness works from the Sun's altitude, so this relies on the Sun being the first entry
    // of kBodies. Reordering that list would need a change here.
    const double darkness = sky_darkness(bodies[0].position.altitude_deg);
    std::vector<ObservedStar> observed;
    observed.reserve(catalog->size());
    for (const catalog::CatalogStar& star : *catalog) {
        const frames::Horizontal place = star_place(star, *instant, *velocity, observer);
        observed.push_back({place.azimuth_deg, place.altitude_deg, star_flux(star.v_mag), darkness,
                            star_color_linear(star.b_minus_v), star.v_mag});
    }

    auto snapshot = std::make_shared<const ObservationSnapshot>(
        ObservationSnapshot{revision, utc, observer, bodies, *moon, std::move(observed)});
    // The slot receives its own reference to the same immutable object the caller gets back, so
    // the caller's result stays valid after a later call replaces it in the slot.
    slot().publish(snapshot);
    return SnapshotRef(std::move(snapshot));
}

}  // namespace qv::geo::astro::observation
