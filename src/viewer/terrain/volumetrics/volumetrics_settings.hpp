// The volumetrics settings as the terrain scene stores them from a
// terrain-shading command: the given record with its numbers clamped into
// the ranges the pass is made for (the density volumes are kept as given;
// the pass normalises them itself).
#pragma once

#include "viewer/commands/config_records.hpp"

namespace qv::viewer::terrain::volumetrics {

// density 0..0.5, scattering 0..1, absorption 0..1, height_falloff 0..4,
// shaft_intensity 0..10, steps 8..128; everything else unchanged.
commands::ViewerVolumetricsConfig stored_volumetrics(commands::ViewerVolumetricsConfig given);

}  // namespace qv::viewer::terrain::volumetrics
