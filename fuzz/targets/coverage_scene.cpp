// The coverage scene text: decoding, the ingest into boundary pieces and
// the compiled tables must refuse what they refuse with an error, never
// with undefined arithmetic, unbounded work or memory past their budgets.
// Scenes of more than a few million layer pixels are only decoded and
// ingested, so that each run stays quick.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vector/coverage/compiled_scene.hpp"
#include "vector/coverage/geometry_ingest.hpp"
#include "vector/coverage/scene_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qv::vector::coverage;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto scene = decode_coverage_scene(text);
    if (!scene.ok()) {
        (void)scene.error().message();
        return 0;
    }
    (void)canonical_coverage_scene_json(*scene);
    auto geometry = ingest_coverage_scene(*scene);
    if (!geometry.ok()) {
        (void)geometry.error().message();
        return 0;
    }
    const std::uint64_t layer_pixels =
        std::uint64_t{geometry->width} * geometry->height * std::max<std::size_t>(geometry->layers.size(), 1);
    if (layer_pixels > (std::uint64_t{1} << 22)) return 0;
    auto compiled = compile_coverage_geometry(std::move(geometry).value());
    if (!compiled.ok()) (void)compiled.error().message();
    return 0;
}
