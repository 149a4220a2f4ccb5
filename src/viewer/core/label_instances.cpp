#include "viewer/core/label_instances.hpp"

namespace qv::viewer {

std::vector<render::overlay::TextInstance> label_glyph_instances(const qv::text::labels::LabelManager& labels) {
    static_assert(sizeof(qv::text::labels::TextInstance) == sizeof(render::overlay::TextInstance));
    std::vector<render::overlay::TextInstance> out;
    out.reserve(labels.instances().size());
    for (const qv::text::labels::TextInstance& q : labels.instances()) {
        render::overlay::TextInstance g{};
        for (int k = 0; k < 2; ++k) {
            g.rect_min[k] = q.rect_min[k];
            g.rect_max[k] = q.rect_max[k];
            g.uv_min[k] = q.uv_min[k];
            g.uv_max[k] = q.uv_max[k];
        }
        for (int k = 0; k < 4; ++k) {
            g.color[k] = q.color[k];
            g.halo_color[k] = q.halo_color[k];
        }
        g.halo_width = q.halo_width;
        g.rotation = q.rotation;
        out.push_back(g);
    }
    return out;
}

float label_distance_field_channels(const qv::text::labels::LabelManager& labels) noexcept {
    return labels.atlas && labels.atlas->channels <= 2 ? 1.0f : 3.0f;
}

}  // namespace qv::viewer
