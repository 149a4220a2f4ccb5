// Many chunks of one image decoded on several threads. Stored bytes are
// read from the source one chunk after another (sources are not shared
// between threads), a batch at a time, and the batch is then decompressed
// and un-predicted on the threads: each chunk by one thread, so what a
// chunk decodes to never depends on the thread count. Batches of huge
// chunks take fewer threads, so that the chunks decoded at once stay
// within a fixed number of bytes.
#pragma once

#include <cstdint>
#include <functional>

#include "formats/tiff/tiff_decoder.hpp"

namespace qv::tiff {

// Decodes chunks index_of(0) .. index_of(count - 1) of the decoder's current
// image on up to `threads` threads and hands each decoded chunk to `use`,
// once, on one of those threads: `use` must write only where that chunk
// goes. The error is the one read_chunk over the indices in order meets
// first; by then other chunks may have been handed over, so what they were
// written into is to be dropped.
TiffResult<void> decode_chunks(TiffDecoder& decoder, std::uint64_t count,
                               const std::function<std::uint64_t(std::uint64_t)>& index_of, unsigned threads,
                               const std::function<void(std::uint64_t index, const DecodedChunk&)>& use);

}  // namespace qv::tiff
