// The one value by which the geospatial layer names a coordinate reference
// system: an authority code (EPSG, IAU 2015 Moon and Mars, or the engine's
// own body-fixed frames), a WKT text, both, or a custom projection
// definition. Python arguments, raster and vector metadata and the height
// reader all turn their CRS descriptions into one through the constructors
// here, which accept only what the built-in engine can serve; labelling and
// transformation consume it. Plain owned data, copied freely.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "geo/crs/authority_code.hpp"
#include "geo/projection/projection_definition.hpp"
#include "geo/gis/gis_error.hpp"
#include "geo/gis/raster_info.hpp"

namespace qv::geo::crs {

struct CrsSpec {
    // Set only from a custom projection dictionary (from_projection).
    std::optional<projection::ProjectionDefinition> projection;
    std::optional<CrsAuthority> authority;
    // Trimmed of surrounding white space, letter case as given.
    std::optional<std::string> wkt;

    // An authority string ("EPSG:4326", "iau:30100") or a WGS 84 WKT,
    // trimmed first: an authority or a WKT, never both. Refusals are
    // InvalidCrs: "CRS string cannot be empty", the authority and WKT
    // checks' own, or "CRS must be an authority string such as EPSG:4326, a
    // WKT string, or a CRS dict".
    static gis::GisResult<CrsSpec> from_string(std::string_view text);

    // The parts of a CRS dictionary. Name and code come together and are
    // checked as an authority, and a WKT alone must be WGS 84 ("CRS dict
    // must use either name/code or WKT, not both"); the exception is an IAU
    // code with a WKT, kept together once the WKT names the code's body and
    // is of the code's kind (geographic or projected).
    static gis::GisResult<CrsSpec> from_parts(std::optional<std::string> name, std::optional<std::string> code,
                                               std::optional<std::string> wkt);

    // What raster metadata records, unchecked (files may hold anything):
    // the authority when its map has both "name" (upper-cased here) and
    // "code", the WKT when present; nothing when neither.
    static std::optional<CrsSpec> from_raster_info(const gis::RasterInfo& info);

    // A CRS holding only a custom projection.
    static CrsSpec from_projection(projection::ProjectionDefinition definition);

    // Whether the two denote the same CRS: equal parts, with EPSG and IAU
    // codes compared by value ("EPSG:04326" is EPSG:4326); one supported IAU
    // code whatever else either holds; or EPSG:4326 against a geographic WGS
    // 84 WKT.
    bool equivalent_to(const CrsSpec& other) const;
    // False when the metadata records no CRS.
    bool equivalent_to_info(const gis::RasterInfo& info) const;
};

}  // namespace qv::geo::crs
