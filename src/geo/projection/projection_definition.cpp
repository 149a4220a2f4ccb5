/*
 * Sends points to the formulas of the stored parameter record and writes a definition as canonical
 * text. The planetocentric kinds share their record types with plain kinds, so kind_ is examined
 * before std::visit chooses by type. For them, forward converts the latitude before projecting,
 * and inverse converts it after. The text joins the kind's name to a record assembled field by
 * field, so a changed name, field order or number format changes the labels made from it.
 */
#include "geo/projection/projection_definition.hpp"

#include <cmath>
#include <string_view>
#include <type_traits>

#include "geo/projection/angle_units.hpp"
#include "foundation/util/number_text.hpp"

namespace qv::geo::projection {

namespace {

// Planetocentric latitude (the angle at the centre) to planetographic (the
// angle of the normal), and back, in degrees; e² from the definition's own
// flattening.
double planetographic_from_planetocentric(double lat_deg, double e2) {
    // The tangent grows by 1/(1 − e²): with e² = 0.01, 45 becomes about 45.288. Using atan2 avoids
    // a division by the vanishing cosine at the poles. It also keeps the quadrant, so 100 comes
    // out near 99.9, still past the pole, and the polar forward's range check refuses it.
    const double phi = lat_deg * kRadiansPerDegree;
    return std::atan2(std::sin(phi), (1.0 - e2) * std::cos(phi)) * kDegreesPerRadian;
}

double planetocentric_from_planetographic(double lat_deg, double e2) {
    // The factor moves to the sine, which undoes the other conversion: with e² = 0.01, 45.288
    // returns to 45.
    const double phi = lat_deg * kRadiansPerDegree;
    return std::atan2((1.0 - e2) * std::sin(phi), std::cos(phi)) * kDegreesPerRadian;
}

// The planetocentric equirectangular computes on the sphere of radius a.
Equirectangular on_sphere(Equirectangular p) {
    // Works on a by-value copy, so the caller's record keeps the flattening it still needs for e².
    p.ellipsoid.f = 0.0;
    return p;
}

// An error passes through untouched, and so does the longitude, because the two latitudes differ
// only within the meridian plane.
ProjResult<LonLat> to_planetocentric(ProjResult<LonLat> planetographic, double e2) {
    if (!planetographic) return planetographic;
    return LonLat{planetographic->lon, planetocentric_from_planetographic(planetographic->lat, e2)};
}

// "Name { field: value, field: value }", numbers in the debug form.
class RecordText {
public:
    explicit RecordText(std::string_view name) : text_(name) { text_ += " {"; }

    RecordText& field(std::string_view name, double value) { return field_text(name, foundation::util::debug_number(value)); }
    RecordText& field(std::string_view name, const Ellipsoid& e) {
        // The ellipsoid is a nested record with its own separator state, so its fields do not
        // disturb the outer commas.
        return field_text(name, RecordText("Ellipsoid").field("a", e.a).field("f", e.f).done());
    }
    // Gives the buffer away, so it must be the last call on the object.
    std::string done() { return std::move(text_) + " }"; }

private:
    RecordText& field_text(std::string_view name, const std::string& value) {
        // The opening brace has no space after it, so the first field adds one and later fields
        // add a comma: "X {" grows to "X { a: 1.0" and then "X { a: 1.0, f: 0.0".
        text_ += first_ ? " " : ", ";
        first_ = false;
        text_.append(name).append(": ").append(value);
        return *this;
    }

    std::string text_;
    bool first_ = true;
};

// The chain's order is the order in the text. The record is named after its type, so the
// planetocentric kind reads "PlanetocentricEquirectangular(Equirectangular { ... })".
std::string record_text(const Equirectangular& p) {
    return RecordText("Equirectangular")
        .field("ellipsoid", p.ellipsoid)
        .field("lat0_deg", p.lat0_deg)
        .field("lon0_deg", p.lon0_deg)
        .field("lat_ts_deg", p.lat_ts_deg)
        .field("false_easting", p.false_easting)
        .field("false_northing", p.false_northing)
        .done();
}

std::string record_text(const TransverseMercator& p) {
    return RecordText("TransverseMercator")
        .field("ellipsoid", p.ellipsoid)
        .field("lat0_deg", p.lat0_deg)
        .field("lon0_deg", p.lon0_deg)
        .field("k0", p.k0)
        .field("false_easting", p.false_easting)
        .field("false_northing", p.false_northing)
        .done();
}

// Serves both conic records, which have the same field names; the caller supplies the name because
// the template does not derive it from the type.
template <class Conic>
std::string conic_text(std::string_view name, const Conic& p) {
    return RecordText(name)
        .field("ellipsoid", p.ellipsoid)
        .field("lat_f_deg", p.lat_f_deg)
        .field("lon_f_deg", p.lon_f_deg)
        .field("lat1_deg", p.lat1_deg)
        .field("lat2_deg", p.lat2_deg)
        .field("easting_f", p.easting_f)
        .field("northing_f", p.northing_f)
        .done();
}

std::string record_text(const LambertConformal2Sp& p) { return conic_text("LambertConformal2Sp", p); }
std::string record_text(const AlbersEqualArea& p) { return conic_text("AlbersEqualArea", p); }

std::string record_text(const PolarStereographicA& p) {
    return RecordText("PolarStereographicA")
        .field("ellipsoid", p.ellipsoid)
        .field("lat0_deg", p.lat0_deg)
        .field("lon0_deg", p.lon0_deg)
        .field("k0", p.k0)
        .field("false_easting", p.false_easting)
        .field("false_northing", p.false_northing)
        .done();
}

std::string record_text(const MercatorA& p) {
    return RecordText("MercatorA")
        .field("ellipsoid", p.ellipsoid)
        .field("lon0_deg", p.lon0_deg)
        .field("k0", p.k0)
        .field("false_easting", p.false_easting)
        .field("false_northing", p.false_northing)
        .done();
}

std::string_view kind_name(ProjectionKind kind) {
    switch (kind) {
        case ProjectionKind::Equirectangular: return "Equirectangular";
        case ProjectionKind::PlanetocentricEquirectangular: return "PlanetocentricEquirectangular";
        case ProjectionKind::TransverseMercator: return "TransverseMercator";
        case ProjectionKind::LambertConformal2Sp: return "LambertConformal2Sp";
        case ProjectionKind::AlbersEqualArea: return "AlbersEqualArea";
        case ProjectionKind::PolarStereographicA: return "PolarStereographicA";
        case ProjectionKind::PlanetocentricPolarStereographicA: return "PlanetocentricPolarStereographicA";
        case ProjectionKind::MercatorA: return "MercatorA";
        case ProjectionKind::WebMercator: return "WebMercator";
    }
    // Only a value outside the enumerators gets here. A new kind needs its own case above, or its
    // label would begin with an empty name.
    return "";
}

}  // namespace

ProjResult<ProjectedXY> ProjectionDefinition::forward(double lon_deg, double lat_deg) const {
    switch (kind_) {
        case ProjectionKind::PlanetocentricEquirectangular: {
            // std::get would throw on another record type, but the constructor is private and the
            // factories pair this kind with an Equirectangular.
            const auto& p = std::get<Equirectangular>(params_);
            const double e2 = p.ellipsoid.eccentricity_squared();
            // e² comes from the original record, since the sphere copy has no flattening left and
            // would make the conversion an identity.
            return on_sphere(p).forward(lon_deg, planetographic_from_planetocentric(lat_deg, e2));
        }
        case ProjectionKind::PlanetocentricPolarStereographicA: {
            const auto& p = std::get<PolarStereographicA>(params_);
            const double e2 = p.ellipsoid.eccentricity_squared();
            // Unlike the equirectangular case, the formulas keep the real ellipsoid; only the
            // latitude is converted.
            return p.forward(lon_deg, planetographic_from_planetocentric(lat_deg, e2));
        }
        default:
            // The remaining kinds take the latitude as given, and the visit needs each record type
            // to offer forward with these two arguments.
            return std::visit([&](const auto& p) { return p.forward(lon_deg, lat_deg); }, params_);
    }
}

ProjResult<LonLat> ProjectionDefinition::inverse(double x, double y) const {
    switch (kind_) {
        case ProjectionKind::PlanetocentricEquirectangular: {
            const auto& p = std::get<Equirectangular>(params_);
            // Mirrors forward in reverse: the sphere formulas first, then the latitude conversion
            // with the e² of the unchanged record.
            return to_planetocentric(on_sphere(p).inverse(x, y), p.ellipsoid.eccentricity_squared());
        }
        case ProjectionKind::PlanetocentricPolarStereographicA: {
            const auto& p = std::get<PolarStereographicA>(params_);
            return to_planetocentric(p.inverse(x, y), p.ellipsoid.eccentricity_squared());
        }
        default:
            return std::visit([&](const auto& p) { return p.inverse(x, y); }, params_);
    }
}

std::string ProjectionDefinition::text() const {
    if (kind_ == ProjectionKind::WebMercator) return std::string(kind_name(kind_));
    const std::string record = std::visit(
        [](const auto& p) -> std::string {
            // The visitor must compile for each alternative, and WebMercator has no record_text
            // overload. This branch satisfies the compiler; at run time that kind has already
            // returned above.
            if constexpr (std::is_same_v<std::decay_t<decltype(p)>, WebMercator>) {
                return "";
            } else {
                return record_text(p);
            }
        },
        params_);
    return std::string(kind_name(kind_)) + "(" + record + ")";
}

}  // namespace qv::geo::projection
