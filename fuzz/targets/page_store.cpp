// Splat and point page-store files: the header and index checks of open,
// then every page decoded.
#include <cstddef>
#include <cstdint>
#include <variant>

#include "points/splat/page_store.hpp"
#include "support/check.hpp"
#include "support/input_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = qv::fuzz::input_file().write(data, size);
    auto store = qv::points::splat::PageStoreFile::open(path);
    if (!store) return 0;
    // Open tied the index to the file length, so the pages are few.
    QV_FUZZ_CHECK(std::uint64_t{store->page_count()} * 56 <= size);
    for (std::uint32_t page = 0; page < store->page_count(); ++page) {
        auto payload = store->load(page);
        if (!payload) continue;
        const auto count = store->entries()[page].count;
        if (const auto* splats = std::get_if<qv::points::splat::SplatChunk>(payload->get())) {
            QV_FUZZ_CHECK(splats->positions.size() == count && splats->opacities.size() == count);
        } else {
            QV_FUZZ_CHECK(std::get<qv::points::splat::PointPayload>(**payload).positions.size() == count);
        }
    }
    return 0;
}
