#include "points/splat/cloud_page_store.hpp"

#include "points/splat/page_source.hpp"

namespace qv::splat {

Result<PageStoreSummary> write_cloud_page_store(const GaussianSplatCloud& cloud, std::string_view path,
                                                std::uint32_t page_capacity) {
    auto writer = PageStoreWriter::create(path, PageKind::Splat, page_capacity, cloud.sh_degree());
    QV_TRY(writer);
    for (const auto& page : paginate(cloud.positions(), page_capacity)) {
        QV_TRY(writer->push_splat_page(gather_splats(cloud, page)));
    }
    return std::move(writer).value().finish();
}

}  // namespace qv::splat
