/*
 * Validates the ray origin, asks the spheroid code for the effective radius along the azimuth, and
 * packs the result as the single-precision block the kernel reads.
 */
#include "trace/hybrid/earth_curvature.hpp"

#include <cmath>

#include "geo/spheroid/effective_radius.hpp"

namespace qv::trace::hybrid {

Result<EarthCurvatureUniforms> EarthCurvatureUniforms::create(const geo::spheroid::EarthModel& earth,
                                                              const geo::spheroid::RefractionModel& refraction,
                                                              double latitude_deg, double longitude_deg,
                                                              double azimuth_deg) {
    // Written as a negated conjunction so that NaN or infinity is refused along with out-of-range
    // angles; exactly 90 and 180 pass.
    if (!(std::isfinite(latitude_deg) && std::abs(latitude_deg) <= 90.0 && std::isfinite(longitude_deg) &&
          std::abs(longitude_deg) <= 180.0))
        return unexpected(Error::render("ray-origin latitude/longitude must be finite and in [-90,90]/[-180,180]"));
    auto radius = geo::spheroid::effective_radius_m(earth, refraction, azimuth_deg);
    if (!radius.ok()) return unexpected(Error::render(radius.error()));
    EarthCurvatureUniforms block;
    // An infinite radius means no bending, so the block keeps its defaults of 0 and disabled.
    if (std::isfinite(*radius)) {
        // Halved and inverted in double before narrowing: a radius of 7,000,000 m gives about
        // 7.14e-8, a drop of 7.14 m at 10 km.
        block.inv_two_r_prime = static_cast<float>(0.5 / *radius);
        block.enabled = 1;
    }
    block.ray_origin_geodetic = {static_cast<float>(latitude_deg), static_cast<float>(longitude_deg)};
    return block;
}

}  // namespace qv::trace::hybrid
