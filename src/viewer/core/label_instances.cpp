#include "viewer/core/label_instances.hpp"

#include "foundation/util/unicode_text.hpp"
#include "text/labels/msdf_atlas.hpp"

namespace qv::viewer {

std::vector<overlay::TextInstance> label_glyph_instances(const labels::LabelManager& labels) {
    std::vector<overlay::TextInstance> out;
    const labels::AtlasTables* atlas = labels.atlas ? &*labels.atlas : nullptr;
    for (const auto& [id, label] : labels.point_labels()) {
        if (!label.layout.visible) continue;
        const labels::PixelRect& box = label.layout.rect;
        const float cell = 0.6f * label.style.size;
        float x = box.min_x;
        const std::string_view text = label.text;
        for (std::size_t at = 0; at < text.size();) {
            // A malformed byte takes a cell of its own, as the layout counted
            // it, and draws nothing.
            const auto decoded = util::decode_utf8_at(text, at);
            const bool starts_character = (static_cast<unsigned char>(text[at]) & 0xC0u) != 0x80u;
            at += decoded ? decoded->length : 1;
            if (!decoded && !starts_character) continue;
            const labels::GlyphMetrics* glyph = decoded && atlas ? labels::get_glyph(*atlas, decoded->value) : nullptr;
            if (atlas == nullptr || glyph != nullptr) {
                overlay::TextInstance q{};
                q.rect_min[0] = x;
                q.rect_min[1] = box.min_y;
                q.rect_max[0] = x + cell;
                q.rect_max[1] = box.max_y;
                if (glyph) {
                    q.uv_min[0] = glyph->u0;
                    q.uv_min[1] = glyph->v0;
                    q.uv_max[0] = glyph->u1;
                    q.uv_max[1] = glyph->v1;
                }
                for (int k = 0; k < 4; ++k) {
                    q.color[k] = label.style.color[k];
                    q.halo_color[k] = label.style.halo_color[k];
                }
                q.halo_width = label.style.halo_width;
                q.rotation = label.style.rotation;
                out.push_back(q);
            }
            x += cell;
        }
    }
    return out;
}

float label_distance_field_channels(const labels::LabelManager& labels) noexcept {
    return labels.atlas && labels.atlas->channels <= 2 ? 1.0f : 3.0f;
}

}  // namespace qv::viewer
