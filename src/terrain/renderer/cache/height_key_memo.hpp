// The height input's key of a cached frame, the leaf key of its heightmap
// record, remembered for the last record digested: a view rendered again
// from the same heights (a cached frame's usual case) finds its key by
// comparing the bytes rather than digesting them, which for a large
// heightmap takes longer than the rest of the frame's set-up and holds up
// every read of the cache behind it.
#pragma once

#include <future>
#include <memory>

#include "repro/render_cache/key.hpp"
#include "terrain/cache/blobs.hpp"

namespace qv::terrain::renderer {

// Records up to this size are remembered (one at a time, process-wide);
// larger ones are digested every time rather than kept.
inline constexpr std::size_t kRememberedHeightRecordBytes = std::size_t{64} << 20;

// repro::render_cache::leaf_key(*record), worked out on a thread of its own.
std::shared_future<repro::render_cache::PassKey> height_leaf_key(std::shared_ptr<const terrain::cache::Bytes> record);

}  // namespace qv::terrain::renderer
