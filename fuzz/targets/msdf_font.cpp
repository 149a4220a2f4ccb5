// A font file as the atlas baker sees it: the bytes loaded as a one-face
// chain, then the glyphs of a few characters (those it maps) prepared and
// baked into a small MSDF atlas, whose sizes and records must agree.
//
// Input: the font file bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "support/check.hpp"
#include "text/msdf/msdf_atlas.hpp"

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
    auto collection = qv::text::font::FontCollection::load({{"fuzz.ttf", bytes, 0}});
    if (!collection) return 0;
    std::vector<std::uint32_t> characters;
    for (const std::uint32_t c : {0x20u, 0x41u, 0x61u, 0x6Fu, 0x2014u}) {
        if (collection->glyph_for(c)) characters.push_back(c);
    }
    if (characters.empty()) return 0;
    const auto atlas = qv::text::msdf::bake_msdf_atlas(*collection, characters, 12.0f, 2.0f, 1);
    if (!atlas) return 0;
    QV_FUZZ_CHECK(atlas->width >= 1 && atlas->height >= 1);
    QV_FUZZ_CHECK(atlas->width <= qv::text::msdf::kMaxAtlasSide && atlas->height <= qv::text::msdf::kMaxAtlasSide);
    QV_FUZZ_CHECK(atlas->msdf.size() == std::size_t{atlas->width} * atlas->height * 3);
    QV_FUZZ_CHECK(atlas->sdf.size() == std::size_t{atlas->width} * atlas->height);
    QV_FUZZ_CHECK(atlas->glyphs.size() == characters.size());
    for (const qv::text::msdf::BakedGlyph& g : atlas->glyphs) {
        QV_FUZZ_CHECK(std::uint64_t{g.x} + g.w <= atlas->width && std::uint64_t{g.y} + g.h <= atlas->height);
    }
    return 0;
}
