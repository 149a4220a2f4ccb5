// Provenance manifests: the JSON record read, then verified against a
// small source map and image (the digests, the Merkle root and the
// signature all come from the input).
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "repro/provenance/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto manifest = qv::repro::provenance::ProvenanceManifest::parse(std::span(data, size));
    if (!manifest) return 0;
    static const qv::repro::provenance::SourceMap map{3, 2, {0, 5, 5, 9, 0, 5}};
    static constexpr std::array<std::uint8_t, 8> image{1, 2, 3, 4, 5, 6, 7, 8};
    (void)manifest->verify(map, std::span<const std::uint8_t>(image));
    (void)manifest->verify(map, std::nullopt);
    return 0;
}
