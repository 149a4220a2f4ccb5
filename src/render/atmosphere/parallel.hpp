// The bake's thread count; its loop is the engine's parallel loop
// (foundation/util/parallel_chunks.hpp): each index is computed by exactly
// one thread with the same arithmetic, so results never depend on the
// thread count.
#pragma once

#include "foundation/util/parallel_chunks.hpp"

namespace qv::render::atmosphere {

// 0 means one thread per hardware thread.
unsigned resolve_thread_count(unsigned requested) noexcept;

using foundation::util::parallel_chunks;

}  // namespace qv::render::atmosphere
