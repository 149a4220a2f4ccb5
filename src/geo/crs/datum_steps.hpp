// The datum operations a transform between Earth CRSs implies. The engine
// applies no datum shift: every Earth datum it knows is tied to WGS 84 by a
// published geocentric translation of zero, so coordinates go straight
// through longitude and latitude, and these steps are only listed and
// reported as warnings, with their published accuracy.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "geo/crs/crs_spec.hpp"
#include "geo/gis/gis_error.hpp"
#include "geo/gis/raster_warning.hpp"

namespace qv::geo::crs {

enum class BuiltinDatum : std::uint8_t { Wgs84, Rgf93v1, Nad83 };

// "WGS 84", "RGF93 v1", "NAD83".
std::string_view datum_name(BuiltinDatum datum);

// One datum operation; fields in the order of its dictionary form.
struct DatumStep {
    std::uint32_t epsg_code = 0;  // of the transformation
    std::string name;
    std::string method;           // "Geocentric translations (geog2D domain)"
    std::uint32_t method_epsg_code = 0;  // 9603
    BuiltinDatum datum = BuiltinDatum::Wgs84;  // the datum that is not WGS 84
    bool reverse = false;                      // applied from WGS 84 to `datum`
    std::array<double, 3> translation_m{};     // always zero
    double accuracy_m = 0.0;

    std::string_view source_datum() const { return datum_name(reverse ? BuiltinDatum::Wgs84 : datum); }
    std::string_view target_datum() const { return datum_name(reverse ? datum : BuiltinDatum::Wgs84); }
    bool operator==(const DatumStep&) const = default;
};

// The datum of an Earth CRS: WGS 84 for any custom projection, else by EPSG
// code (2154 RGF93 v1, 5070 and 4269 NAD83, the WGS 84 codes); any other CRS is
// BackendUnavailable "CRS {label} has no built-in datum
// definition".
gis::GisResult<BuiltinDatum> datum_of(const CrsSpec& spec);

// After the gate: none for equivalent or planetary CRSs or equal datums;
// else the source datum to WGS 84, then WGS 84 to the target datum, each
// only when that datum is not WGS 84.
gis::GisResult<std::vector<DatumStep>> datum_steps(const CrsSpec& source, const CrsSpec& target);

// One "datum_null_transformation" warning (field "crs") per step: "RGF93 v1
// -> WGS 84 via EPSG:1671 (RGF93 v1 to WGS 84 (1); null geocentric
// translation, published accuracy 1 m)", ", applied in reverse" before the
// closing parenthesis of a reverse step.
gis::GisResult<std::vector<gis::RasterWarning>> datum_step_warnings(const CrsSpec& source, const CrsSpec& target);

}  // namespace qv::geo::crs
