// WKT texts and small helpers the CRS tests share.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "geo/crs/crs_spec.hpp"
#include "geo/gis/gis_error.hpp"

namespace qv::geo::crs::testing {

inline constexpr std::string_view kWgs84GeographicWkt =
    R"(GEOGCRS["WGS 84",DATUM["World Geodetic System 1984",ELLIPSOID["WGS 84",6378137,298.257223563]],)"
    R"(CS[ellipsoidal,2],AXIS["longitude",east],AXIS["latitude",north],UNIT["degree",0.0174532925199433]])";

inline constexpr std::string_view kWgs84UtmWkt =
    R"(PROJCRS["WGS 84 / UTM zone 33N",BASEGEOGCRS["WGS 84",DATUM["World Geodetic System 1984",)"
    R"(ELLIPSOID["WGS 84",6378137,298.257223563]]],CONVERSION["UTM zone 33N",METHOD["Transverse Mercator"]],)"
    R"(CS[Cartesian,2],AXIS["easting",east],AXIS["northing",north],UNIT["metre",1]])";

inline constexpr std::string_view kMoonGeographicWkt =
    R"(GEOGCRS["Moon (2015) - Sphere / Ocentric",DATUM["Moon (2015) - Sphere",)"
    R"(ELLIPSOID["Moon (2015) - Sphere",1737400,0]],CS[ellipsoidal,2],UNIT["degree",0.0174532925199433]])";

inline constexpr std::string_view kMoonProjectedWkt =
    R"(PROJCRS["Moon (2015) - Sphere / Ocentric / Equirectangular, clon = 0",)"
    R"(BASEGEOGCRS["Moon (2015) - Sphere / Ocentric",DATUM["Moon (2015) - Sphere",)"
    R"(ELLIPSOID["Moon (2015) - Sphere",1737400,0]]],CONVERSION["Equirectangular"],CS[Cartesian,2],UNIT["metre",1]])";

inline constexpr std::string_view kMarsGeographicWkt =
    R"(GEOGCRS["Mars (2015) - Sphere / Ocentric",DATUM["Mars (2015) - Sphere",)"
    R"(ELLIPSOID["Mars (2015) - Sphere",3396190,0]],CS[ellipsoidal,2],UNIT["degree",0.0174532925199433]])";

// The CRS of a text the test knows to be accepted.
inline CrsSpec parsed(std::string_view text) {
    auto spec = CrsSpec::from_string(text);
    if (!spec) ADD_FAILURE() << text << ": " << spec.error().display();
    return spec ? *spec : CrsSpec{};
}

// A CRS with exactly these parts, unchecked (as raster metadata
// may record it).
inline CrsSpec with_authority(std::string name, std::string code, std::optional<std::string> wkt = std::nullopt) {
    return CrsSpec{.projection = std::nullopt, .authority = CrsAuthority{std::move(name), std::move(code)},
                   .wkt = std::move(wkt)};
}

// "Kind: message" of a failed result, or "ok" for a success.
template <class T>
std::string outcome(const gis::GisResult<T>& result) {
    return result ? std::string("ok") : result.error().display();
}

}  // namespace qv::geo::crs::testing
