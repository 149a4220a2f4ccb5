// The coordinate systems a height COG may be stored in, and the mapping
// between them and longitude/latitude on WGS 84: geographic WGS 84
// (EPSG:4326), web Mercator (EPSG:3857) and the WGS 84 UTM zones
// (EPSG:32601-32660 north, 32701-32760 south). Other codes are refused when
// the file is opened, not guessed at.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "cog/cog_error.hpp"

namespace qv::cog {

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
    enum class Kind : std::uint8_t { Geographic, WebMercator, Utm };
    SourceCrs(Kind kind, std::uint32_t epsg, int zone, bool south)
        : kind_(kind), epsg_(epsg), zone_(zone), south_(south) {}

    Kind kind_;
    std::uint32_t epsg_;
    int zone_;
    bool south_;
};

}  // namespace qv::cog
