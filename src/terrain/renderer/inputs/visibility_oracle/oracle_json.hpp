// The oracle as compact JSON for inspection: "identities", "indices",
// "lod_comparison" and "vertices", in that order, without whitespace;
// coordinates are the 32-bit values widened and written in the shortest
// form that reads back (always with a fraction or exponent), non-finite ones
// as null.
#pragma once

#include <string>

#include "terrain/renderer/state/cpu_visibility_oracle.hpp"

namespace qv::terrain::renderer {

std::string visibility_oracle_json(const CpuVisibilityOracle& oracle);

}  // namespace qv::terrain::renderer
