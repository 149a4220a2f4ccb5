#include "terrain/renderer/cache/overlay_record.hpp"

#include <bit>
#include <string_view>

#include "foundation/util/le_bytes.hpp"
#include "render/colormap/gpu/colormap_lut.hpp"

namespace qv::terrain::renderer {

namespace {

void append_text(std::vector<std::uint8_t>& out, std::string_view text) {
    foundation::util::append_le(out, static_cast<std::uint64_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

void append_f32(std::vector<std::uint8_t>& out, float value) {
    foundation::util::append_le(out, std::bit_cast<std::uint32_t>(value));
}

}  // namespace

void append_overlay_layers_record(std::vector<std::uint8_t>& out,
                                  const std::vector<std::shared_ptr<const render::overlay::OverlayLayer>>& layers) {
    foundation::util::append_le(out, static_cast<std::uint64_t>(layers.size()));
    for (const auto& layer : layers) {
        append_text(out, layer->kind());
        append_text(out, layer->table() ? std::string_view(layer->table()->content_digest) : std::string_view());
        append_text(out, render::overlay::blend_mode_name(layer->blend_mode()));
        append_f32(out, layer->domain().first);
        append_f32(out, layer->domain().second);
        append_f32(out, layer->strength());
        append_f32(out, layer->offset());
    }
}

}  // namespace qv::terrain::renderer
