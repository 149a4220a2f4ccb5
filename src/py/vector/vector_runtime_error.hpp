// How every vector render raises an engine error: RuntimeError carrying the
// error's display text ("Upload error: ..."), a budget refusal as
// MemoryBudgetExceeded (a RuntimeError) whose text carries the budget's
// prefix once.
#pragma once

#include "foundation/core/error.hpp"

namespace qv::py::vector {

[[noreturn]] void vector_runtime_err(const Error& error);

}  // namespace qv::py::vector
