// One turn of longitude, as every projection reads and writes it. A
// longitude difference fed to a projection's series, and every longitude an
// inverse returns, lies in [−180°, 180°]: a value already there is kept as it
// is (so that ±180° stay on their own side of the antimeridian, and a
// coordinate that needs no reduction is not rounded), anything else is
// brought into [−180°, 180°) by whole turns.
#pragma once

namespace qv::geo::projection {

double reduced_longitude(double lon_deg) noexcept;

// A longitude's difference from a central meridian, as PROJ takes it: the
// longitude reduced first, then the difference reduced. So +180 lies east
// of a meridian at 0 (+x in every cylindrical projection), and a longitude
// that reaches lon0 + 180 only by a turn (200 from a meridian at 20) is on
// the western side, -180.
double longitude_from_meridian(double lon_deg, double lon0_deg) noexcept;

}  // namespace qv::geo::projection
