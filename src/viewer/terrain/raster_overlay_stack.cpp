#include "viewer/terrain/raster_overlay_stack.hpp"

#include <algorithm>

#include "formats/image/image_file.hpp"

namespace qv::viewer::terrain {

Result<OverlayLayerGpu> OverlayStack::load_image_config(std::string name, const std::string& path,
                                                         std::optional<std::array<float, 4>> extent, float opacity,
                                                         std::int32_t z_order) {
    auto image = image::read_image_file(path);
    if (!image) {
        return unexpected(Error::invalid_data("Failed to load overlay image '" + path + "': " + image.error().full_text()));
    }
    OverlayLayerGpu layer;
    layer.name = std::move(name);
    layer.z_order = z_order;
    layer.opacity = opacity;
    layer.extent = extent;
    layer.image_width = image->width;
    layer.image_height = image->height;
    layer.rgba = std::move(image->pixels);
    return layer;
}

std::uint32_t OverlayStack::add_layer_config(OverlayLayerGpu layer) {
    layer.id = next_id_++;
    const std::uint32_t id = layer.id;
    layers_.push_back(std::move(layer));
    changed = true;
    return id;
}

std::optional<OverlayLayerGpu> OverlayStack::remove_layer(std::uint32_t id) {
    const auto it = std::find_if(layers_.begin(), layers_.end(), [id](const OverlayLayerGpu& l) { return l.id == id; });
    if (it == layers_.end()) return std::nullopt;
    OverlayLayerGpu removed = std::move(*it);
    layers_.erase(it);
    return removed;
}

OverlayLayerGpu* OverlayStack::find(std::uint32_t id) {
    const auto it = std::find_if(layers_.begin(), layers_.end(), [id](const OverlayLayerGpu& l) { return l.id == id; });
    return it == layers_.end() ? nullptr : &*it;
}

std::vector<std::uint32_t> OverlayStack::ids_by_z_order() const {
    std::vector<const OverlayLayerGpu*> sorted;
    for (const auto& layer : layers_) sorted.push_back(&layer);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const OverlayLayerGpu* a, const OverlayLayerGpu* b) { return a->z_order < b->z_order; });
    std::vector<std::uint32_t> ids;
    for (const auto* layer : sorted) ids.push_back(layer->id);
    return ids;
}

Result<void> OverlayStack::build_composite(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) {
        return unexpected(Error::invalid_argument("overlay composite size " + std::to_string(width) + "x" +
                                                  std::to_string(height) + " is empty"));
    }
    OverlayComposite composite;
    composite.width = width;
    composite.height = height;
    for (const std::uint32_t id : ids_by_z_order()) {
        const auto it =
            std::find_if(layers_.begin(), layers_.end(), [id](const OverlayLayerGpu& l) { return l.id == id; });
        if (it->visible && it->opacity > 0.001f) composite.layer_ids.push_back(id);
    }
    composite_ = std::move(composite);
    changed = false;
    ++composite_builds_;
    return {};
}

}  // namespace qv::viewer::terrain
