// Material page-store files: header, sorted directory, and the pages read
// back against their digests.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "terrain/material_vt/store_file.hpp"
#include "support/check.hpp"
#include "support/input_file.hpp"

namespace {

constexpr std::size_t kPagesRead = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = qv::fuzz::input_file().write(data, size);
    auto store = qv::terrain::material_vt::MmapPageStore::open_with_cache(path, std::uint64_t{1} << 20);
    if (!store) return 0;
    const auto& directory = (*store)->directory();
    for (std::size_t i = 0; i < std::min(directory.size(), kPagesRead); ++i) {
        const auto page = (*store)->page(directory[i].key());
        if (page) QV_FUZZ_CHECK(page->width == directory[i].width && page->height == directory[i].height);
    }
    return 0;
}
