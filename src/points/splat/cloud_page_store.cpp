#include "points/splat/cloud_page_store.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "points/splat/page_source.hpp"

namespace qv::points::splat {

Result<PageStoreSummary> write_cloud_page_store(const GaussianSplatCloud& cloud, std::string_view path,
                                                std::uint32_t page_capacity) {
    // The pagination cuts n splats into exactly ceil(n / capacity) pages;
    // the index is settled before any file is made. (A zero capacity is the
    // writer's refusal.)
    std::optional<foundation::memory::ResourceHandle> index_booking;
    if (page_capacity != 0) {
        const std::uint64_t n = cloud.count();
        auto booked = book_page_store_index(
            "splat cloud of " + std::to_string(n) + " splats in pages of " + std::to_string(page_capacity),
            (n + page_capacity - 1) / page_capacity,
            std::min<std::uint64_t>(n, page_capacity) * splat_record_bytes(cloud.sh_degree()));
        if (!booked.ok()) return unexpected(std::move(booked).error());
        index_booking.emplace(std::move(booked).value());
    }
    auto writer = PageStoreWriter::create(path, PageKind::Splat, page_capacity, cloud.sh_degree());
    QV_TRY(writer);
    for (const auto& page : paginate(cloud.positions(), page_capacity)) {
        QV_TRY(writer->push_splat_page(gather_splats(cloud, page)));
    }
    return std::move(writer).value().finish();
}

}  // namespace qv::points::splat
