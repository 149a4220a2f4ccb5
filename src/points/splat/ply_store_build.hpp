// A splat PLY file turned into a page store without holding the cloud in
// memory: the file is read three times in chunks (count and bounds, a
// histogram of coarse Morton cells, distribution into bucket files of
// consecutive cells), then each bucket is read back alone and paginated.
// Working memory is bounded by the caller's budget: a bucket group holds at
// most budget / (3 × record size) splats.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/core/result.hpp"
#include "points/splat/page_store.hpp"

namespace qv::points::splat {

inline constexpr std::size_t kBuildChunkSplats = 65536;
inline constexpr std::uint32_t kBuildCells = 32768;  // a 32 × 32 × 32 Morton grid over the cloud
inline constexpr std::size_t kMaxBuildBuckets = 2048;
// Bucket writers share this many open descriptors; the others wait closed
// behind their buffers (default soft limits are often 1024 descriptors).
inline constexpr std::size_t kMaxOpenBuckets = 256;
inline constexpr std::size_t kBucketBufferBytes = 8192;

// The largest number of splats one bucket group may hold: max(1, budget /
// (3 × record bytes of the degree)).
std::uint64_t build_group_limit(std::uint64_t memory_budget_bytes, std::uint32_t sh_degree) noexcept;

// The coarse cell (0 to 32767) of a position inside the cloud bounds.
std::uint32_t build_cell(const Float3& position, const Float3& minimum, const Float3& extent) noexcept;

// The buckets live in one fresh private folder beside the output, removed
// with everything in it on every exit; the store replaces out_path only when
// complete, so a failure leaves an existing store as it was. Errors: the
// reader's; before any file is made, the index's for the splats the file
// holds (book_page_store_index: 2^32 pages or more, pages longer than an
// entry holds, the host-memory budget); the writer's (a zero capacity
// before any record is read),
// Upload "splat PLY <p> contains no splats", Budget for a coarse cell or a
// bucket count the budget cannot hold, Io for the buckets, the ledger's for
// a bucket read, Upload "page store build lost primitives: ...".
Result<PageStoreSummary> build_splat_page_store_from_ply(std::string_view ply_path, std::string_view out_path,
                                                         std::uint32_t page_capacity,
                                                         std::uint64_t memory_budget_bytes);

}  // namespace qv::points::splat
