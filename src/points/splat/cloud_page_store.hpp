// A whole in-memory splat cloud written as a page store: its positions cut
// into pages by the spatial pagination, one gathered page at a time.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "points/splat/gaussian_cloud.hpp"
#include "points/splat/page_store.hpp"

namespace qv::points::splat {

// The writer's errors (a zero capacity before anything is gathered), then,
// before any file is made, the index's (book_page_store_index: pages longer
// than an entry holds, the host-memory budget); on any failure the target
// is left as it was.
Result<PageStoreSummary> write_cloud_page_store(const GaussianSplatCloud& cloud, std::string_view path,
                                                std::uint32_t page_capacity);

}  // namespace qv::points::splat
