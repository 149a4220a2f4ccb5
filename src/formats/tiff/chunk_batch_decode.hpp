// Many chunks of one image decoded on several threads. Stored bytes are
// read from the source one chunk after another (sources are not shared
// between threads), a batch at a time, and the batch is then decompressed
// and un-predicted on the threads: each chunk by one thread, so what a
// chunk decodes to never depends on the thread count. Batches of huge
// chunks take fewer threads, so that the chunks decoded at once stay
// within a fixed number of bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "formats/tiff/tiff_decoder.hpp"

namespace qv::formats::tiff {

// What one batch may take: the stored bytes of its chunks held at once (a
// batch holds one chunk at least), its chunks, and what the chunks being
// decoded at once may decode to together (fewer threads take a batch of
// chunks this large would pass, so that huge chunks cost about what they
// cost one at a time).
struct ChunkBatchBudget {
    std::uint64_t stored_bytes = 16ull << 20;
    std::size_t chunks = 4096;
    std::uint64_t decoded_in_flight_bytes = 512ull << 20;
};

// Tests only: a budget in place of the default (nothing restores it), so
// that small images span many batches and few threads.
void set_chunk_batch_budget_for_test(std::optional<ChunkBatchBudget> budget);

// Decodes chunks index_of(0) .. index_of(count - 1) of the decoder's current
// image on up to `threads` threads and hands each decoded chunk to `use`,
// once, on one of those threads: `use` must write only where that chunk
// goes. The error is the one read_chunk over the indices in order meets
// first; by then other chunks may have been handed over, so what they were
// written into is to be dropped.
TiffResult<void> decode_chunks(TiffDecoder& decoder, std::uint64_t count,
                               const std::function<std::uint64_t(std::uint64_t)>& index_of, unsigned threads,
                               const std::function<void(std::uint64_t index, const DecodedChunk&)>& use);

}  // namespace qv::formats::tiff
