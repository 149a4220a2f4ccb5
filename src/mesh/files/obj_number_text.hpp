// Floats in the OBJ and MTL files the engine writes: the shortest decimal
// that reads back as the same 32-bit float, always positional (no exponent),
// without a fractional part when whole: 1 is "1", 1e-7 "0.0000001", 1e20 a
// 1 and twenty zeros. Negative zero keeps its sign ("-0"); NaN is "NaN",
// the infinities "inf" and "-inf".
#pragma once

#include <string>

namespace qv::mesh::files {

void append_obj_number(std::string& out, float value);

}  // namespace qv::mesh::files
