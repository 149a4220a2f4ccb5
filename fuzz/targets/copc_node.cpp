// COPC files: the header, the variable-length records, the hierarchy pages
// with their child pages, and the points of a few listed nodes.
#include <cstddef>
#include <cstdint>

#include "formats/copc/copc_dataset.hpp"
#include "formats/copc/copc_decode.hpp"
#include "support/check.hpp"
#include "support/input_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = qv::fuzz::input_file().write(data, size);
    auto dataset = qv::formats::copc::CopcDataset::open(path);
    if (!dataset) return 0;
    // A handful of nodes: each read is bounded by the file, and a few are
    // enough to reach every decoding path.
    int left = 8;
    for (const auto& [key, entry] : dataset->hierarchy) {
        if (left-- == 0) break;
        QV_FUZZ_CHECK(entry.point_count > 0 && key.level >= 0);
        auto points = dataset->read_points(key);
        if (!points) continue;
        QV_FUZZ_CHECK(points->positions.size() == 3 * static_cast<std::size_t>(entry.point_count));
        if (points->colors) QV_FUZZ_CHECK(points->colors->size() <= points->positions.size());
    }
    return 0;
}
