// The closed set of map projections the engine computes itself: nine kinds,
// each with its parameter record (WebMercator has none). Two kinds are
// planetocentric: their geographic latitudes are planetocentric, converted
// to and from planetographic latitude around the base formulas, and the CRS
// layer recovers their body from the ellipsoid.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "geo/projection/albers_equal_area.hpp"
#include "geo/projection/coordinates.hpp"
#include "geo/projection/equirectangular.hpp"
#include "geo/projection/lambert_conformal.hpp"
#include "geo/projection/mercator.hpp"
#include "geo/projection/polar_stereographic.hpp"
#include "geo/projection/proj_error.hpp"
#include "geo/projection/transverse_mercator.hpp"
#include "geo/projection/web_mercator.hpp"

namespace qv::geo::projection {

// The kinds in their fixed order; the value is the kind's tag.
enum class ProjectionKind : std::uint8_t {
    Equirectangular = 0,
    PlanetocentricEquirectangular = 1,
    TransverseMercator = 2,
    LambertConformal2Sp = 3,
    AlbersEqualArea = 4,
    PolarStereographicA = 5,
    PlanetocentricPolarStereographicA = 6,
    MercatorA = 7,
    WebMercator = 8,
};

class ProjectionDefinition {
public:
    static ProjectionDefinition equirectangular(const Equirectangular& p) { return {ProjectionKind::Equirectangular, p}; }
    static ProjectionDefinition planetocentric_equirectangular(const Equirectangular& p) {
        return {ProjectionKind::PlanetocentricEquirectangular, p};
    }
    static ProjectionDefinition transverse_mercator(const TransverseMercator& p) {
        return {ProjectionKind::TransverseMercator, p};
    }
    static ProjectionDefinition lambert_conformal_2sp(const LambertConformal2Sp& p) {
        return {ProjectionKind::LambertConformal2Sp, p};
    }
    static ProjectionDefinition albers_equal_area(const AlbersEqualArea& p) { return {ProjectionKind::AlbersEqualArea, p}; }
    static ProjectionDefinition polar_stereographic_a(const PolarStereographicA& p) {
        return {ProjectionKind::PolarStereographicA, p};
    }
    static ProjectionDefinition planetocentric_polar_stereographic_a(const PolarStereographicA& p) {
        return {ProjectionKind::PlanetocentricPolarStereographicA, p};
    }
    static ProjectionDefinition mercator_a(const MercatorA& p) { return {ProjectionKind::MercatorA, p}; }
    static ProjectionDefinition web_mercator() { return {ProjectionKind::WebMercator, WebMercator{}}; }

    ProjectionKind kind() const noexcept { return kind_; }
    bool is_planetocentric() const noexcept {
        return kind_ == ProjectionKind::PlanetocentricEquirectangular ||
               kind_ == ProjectionKind::PlanetocentricPolarStereographicA;
    }
    // The parameter record when it is of type T (both equirectangular kinds
    // carry an Equirectangular, both polar kinds a PolarStereographicA).
    template <class T>
    const T* params() const noexcept {
        return std::get_if<T>(&params_);
    }

    // (longitude, latitude) in degrees to (x, y), and back.
    ProjResult<ProjectedXY> forward(double lon_deg, double lat_deg) const;
    ProjResult<LonLat> inverse(double x, double y) const;

    // The canonical text, which labels custom projections: the kind's name,
    // then the record in parentheses, e.g. "MercatorA(MercatorA { ellipsoid:
    // Ellipsoid { a: 6378137.0, f: 0.0 }, lon0_deg: 0.0, ... })"; WebMercator
    // is the bare name.
    std::string text() const;

    friend bool operator==(const ProjectionDefinition&, const ProjectionDefinition&) = default;

private:
    using Params = std::variant<Equirectangular, TransverseMercator, LambertConformal2Sp, AlbersEqualArea,
                                PolarStereographicA, MercatorA, WebMercator>;
    ProjectionDefinition(ProjectionKind kind, Params params) : kind_(kind), params_(std::move(params)) {}

    ProjectionKind kind_;
    Params params_;
};

}  // namespace qv::geo::projection
