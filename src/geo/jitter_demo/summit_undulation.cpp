#include "geo/jitter_demo/everest_summit.hpp"

namespace qv::geo {

// The EGM96 undulation at the summit as PROJ's egm96_15 grid gives it
// (bilinear in the 15' grid of Debian's proj-data). The demonstration needs
// only a point near the summit: the measured figures do not depend on the
// last decimetre of its height.
double summit_geoid_undulation() { return -28.866428942718507; }

}  // namespace qv::geo
