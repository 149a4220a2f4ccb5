#include "text/labels/label_rect_index.hpp"

namespace qv::labels {

void LabelRectIndex::insert(PixelRect rect, std::uint64_t label_id) { entries_.push_back({rect, label_id}); }

std::vector<std::uint64_t> LabelRectIndex::intersecting(PixelRect box) const {
    std::vector<std::uint64_t> ids;
    for (const Entry& e : entries_) {
        if (e.rect.min_x <= box.max_x && box.min_x <= e.rect.max_x && e.rect.min_y <= box.max_y &&
            box.min_y <= e.rect.max_y)
            ids.push_back(e.id);
    }
    return ids;
}

}  // namespace qv::labels
