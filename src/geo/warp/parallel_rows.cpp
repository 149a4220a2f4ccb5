/*
 * Splits a pixel loop into row ranges, running it directly on the caller when the work is worth no
 * more than one thread and through parallel_chunks otherwise.
 */
#include "geo/warp/parallel_rows.hpp"

#include <algorithm>

#include "foundation/util/parallel_chunks.hpp"

namespace qv::geo::warp {

namespace {

// About a millisecond of sampling or more for each thread.
constexpr std::size_t kPixelsPerThread = std::size_t{1} << 14;
constexpr std::size_t kChunksPerThread = 8;

}  // namespace

void for_row_chunks(std::size_t rows, std::size_t row_length, unsigned threads,
                    const std::function<void(std::size_t, std::size_t)>& body) {
    if (rows == 0) return;
    const std::size_t pixels = rows * std::max<std::size_t>(row_length, 1);
    // The inner max keeps the upper bound from falling below the lower one. For 1000 x 1000 pixels
    // and 8 threads, 1000000 / 16384 gives 61, clamped to 8, and the chunk below is 1000 / 64 = 15
    // rows.
    const std::size_t useful = std::clamp<std::size_t>(pixels / kPixelsPerThread, 1, std::max(threads, 1u));
    if (useful <= 1) {
        body(0, rows);
        return;
    }
    const std::size_t chunk = std::max<std::size_t>(1, rows / (useful * kChunksPerThread));
    foundation::util::parallel_chunks(rows, chunk, static_cast<unsigned>(useful), body);
}

}  // namespace qv::geo::warp
