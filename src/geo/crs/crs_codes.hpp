// Which code a CRS record carries and which body it lies on: the
// EPSG, IAU and body-fixed codes (read by the code text rule, never
// failing), the Moon or Mars behind a planetary code, and the body a
// planetocentric custom projection's ellipsoid belongs to. The transformation
// engine decides everything from these.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "geo/crs/crs_spec.hpp"
#include "geo/projection/body.hpp"
#include "geo/projection/ellipsoid.hpp"
#include "geo/projection/projection_definition.hpp"
#include "geo/gis/gis_error.hpp"

namespace qv::geo::crs {

// NAD83 longitude and latitude, the CRS of most US federal data: served as
// coordinates that the null NAD83 to WGS 84 step passes unchanged.
inline constexpr std::uint32_t kNad83Geographic = 4269;

using BodyRef = std::reference_wrapper<const projection::Body>;

// The code of an authority named "epsg" (any case), not looking further;
// without one, 4326 for a geographic WKT naming WGS 84 (a projected one has
// no code here); else nothing.
std::optional<std::uint32_t> epsg_code(const CrsSpec& spec);
// The code of an authority named "iau" / "quarvex" (any case).
std::optional<std::uint32_t> iau_code(const CrsSpec& spec);
std::optional<std::uint32_t> body_fixed_code(const CrsSpec& spec);

// A custom projection of any kind, and one of the two planetocentric kinds
// (whose body is recovered from the ellipsoid).
inline bool has_custom_projection(const CrsSpec& spec) { return spec.projection.has_value(); }
inline bool has_planetocentric_projection(const CrsSpec& spec) {
    return spec.projection && spec.projection->is_planetocentric();
}

// The Moon or Mars; InvalidCrs for the refused west-positive Mars codes and
// for unknown codes ("unsupported IAU code {code}").
gis::GisResult<BodyRef> iau_body(std::uint32_t code);
// 301 the Moon, 499 Mars, else "unsupported QUARVEX body-fixed code {code}".
gis::GisResult<BodyRef> body_fixed_body(std::uint32_t code);

// The registered body whose ellipsoid the planetocentric definition uses
// (the Moon's sphere, Mars's ellipsoid or sphere), within 1e-12 relative.
gis::GisResult<BodyRef> planetocentric_projection_body(const projection::ProjectionDefinition& definition);
// The body of the IAU code, once the definition is planetocentric on that
// code's own ellipsoid ("body mismatch: explicit projection ellipsoid does
// not match {body} IAU:{code}").
gis::GisResult<BodyRef> validate_planetocentric_projection(std::uint32_t iau_code,
                                                            const projection::ProjectionDefinition& definition);
gis::GisResult<projection::Ellipsoid> planetocentric_projection_ellipsoid(const projection::ProjectionDefinition& definition);

}  // namespace qv::geo::crs
