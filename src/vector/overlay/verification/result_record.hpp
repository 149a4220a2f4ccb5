// The bytes of one successful overlay result in the run's digest: the
// operation, then every polygon's rings with every coordinate's eight
// bytes, so that any change of a coordinate, of ring or polygon order or of
// the operation changes the digest. Counts are unsigned 64-bit and every
// value little-endian.
#pragma once

#include <string>

#include "vector/overlay/model/model.hpp"

namespace qv::vector::overlay::verification {

void append_result_record(std::string& out, model::BooleanOp op, const model::MultiPolygon& geometry);

}  // namespace qv::vector::overlay::verification
