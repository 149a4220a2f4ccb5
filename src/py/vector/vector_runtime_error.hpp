// How every vector render raises an engine error: RuntimeError carrying the
// error's display text ("Upload error: ..."), whatever its kind, the memory
// budget's included.
#pragma once

#include "foundation/core/error.hpp"

namespace qv::py {

[[noreturn]] void vector_runtime_err(const Error& error);

}  // namespace qv::py
