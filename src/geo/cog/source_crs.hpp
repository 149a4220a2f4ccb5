// The coordinate systems a height COG may be stored in, and the mapping
// between them and longitude/latitude on WGS 84: geographic WGS 84
// (EPSG:4326), web Mercator (EPSG:3857) and the WGS 84 UTM zones
// (EPSG:32601-32660 north, 32701-32760 south). Other codes are refused when
// the file is opened, not guessed at. The projected ones compute through
// the engine's built-in projections.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "geo/cog/cog_error.hpp"
#include "geo/projection/projection_definition.hpp"

namespace qv::geo::cog {

class SourceCrs {
public:
    // The CRS of "EPSG:{code}", or a text saying why it is refused.
    static qv::Result<SourceCrs, std::string> from_epsg(std::uint32_t code);

    std::uint32_t epsg() const noexcept { return epsg_; }
    // Map coordinates of this CRS to (longitude, latitude) in degrees, and
    // back. Points the projection cannot carry give non-finite values.
    std::pair<double, double> to_lonlat(double x, double y) const;
    std::pair<double, double> from_lonlat(double lon, double lat) const;

private:
    SourceCrs(std::uint32_t epsg, std::optional<projection::ProjectionDefinition> projection)
        : epsg_(epsg), projection_(std::move(projection)) {}

    std::uint32_t epsg_;
    // Nothing for geographic WGS 84, whose map coordinates are longitude and
    // latitude themselves.
    std::optional<projection::ProjectionDefinition> projection_;
};

}  // namespace qv::geo::cog
