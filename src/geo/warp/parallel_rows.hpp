// How the pixel loops of this folder share their rows among threads: small
// grids stay on the caller (waking threads would cost more than the work),
// larger ones are cut into several chunks per thread, so that a thread held
// up by the rest of the machine leaves its share to the others. Each row is
// computed by exactly one thread, so results never depend on the count.
#pragma once

#include <cstddef>
#include <functional>

namespace qv::geo::warp {

// Calls body(begin, end) over consecutive row ranges covering [0, rows), on
// up to `threads` threads (0 counts as 1).
void for_row_chunks(std::size_t rows, std::size_t row_length, unsigned threads,
                    const std::function<void(std::size_t, std::size_t)>& body);

}  // namespace qv::geo::warp
