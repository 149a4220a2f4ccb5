// A vector metadata record as the JSON member "info" of vector results.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "geo/vector_info/vector_info.hpp"

namespace qv::geo::vector_info {

// The twelve fields under their own names, absent values as null; the
// schema as {"name", "nullable", "precision", "type", "width"} objects, the
// bounds as four floating-point numbers, the warnings as warnings_json
// gives them. Objects keep their members in byte order of the names.
nlohmann::json vector_info_json(const VectorInfo& info);

}  // namespace qv::geo::vector_info
