// One turn of longitude, as every projection reads and writes it. A
// longitude difference fed to a projection's series, and every longitude an
// inverse returns, lies in [−180°, 180°]: a value already there is kept as it
// is (so that ±180° stay on their own side of the antimeridian, and a
// coordinate that needs no reduction is not rounded), anything else is
// brought into [−180°, 180°) by whole turns.
#pragma once

namespace qv::geo::projection {

double reduced_longitude(double lon_deg) noexcept;

}  // namespace qv::geo::projection
