#include "viewer/terrain/raster_overlay_stack.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "formats/image/image_file.hpp"

namespace qv::viewer::terrain {

Result<OverlayLayer> load_overlay_image(std::string name, const std::string& path,
                                        std::optional<std::array<float, 4>> extent, float opacity,
                                        std::int32_t z_order) {
    auto image = image::read_image_file(path, kMaxOverlayImageSide);
    if (!image) {
        return unexpected(Error::invalid_data("Failed to load overlay image '" + path + "': " + image.error().full_text()));
    }
    OverlayLayer layer;
    layer.name = std::move(name);
    layer.rgba = std::move(image->pixels);
    layer.width = image->width;
    layer.height = image->height;
    layer.extent = extent;
    layer.opacity = opacity;
    layer.z_order = z_order;
    layer.visible = true;
    return layer;
}

namespace {

// Blends one layer over the composite.
void composite_layer(const OverlayLayer& layer, std::vector<std::uint8_t>& out, std::uint32_t width,
                     std::uint32_t height) {
    if (layer.width == 0 || layer.height == 0) return;
    const std::array<float, 4> e = layer.extent.value_or(std::array<float, 4>{0.0f, 0.0f, 1.0f, 1.0f});
    const float u_span = e[2] - e[0];
    const float v_span = e[3] - e[1];
    // An extent without width or height covers nothing.
    if (!(u_span > 0.0f) || !(v_span > 0.0f)) return;
    const float w = static_cast<float>(layer.width);
    const float h = static_cast<float>(layer.height);
    const std::size_t bytes = layer.rgba.size();
    const auto texel = [&](std::uint32_t column, std::uint32_t row, int channel) -> float {
        const std::size_t i = 4 * (std::size_t{row} * layer.width + column) + channel;
        return i < bytes ? static_cast<float>(layer.rgba[i]) / 255.0f : 0.0f;
    };
    const auto to_index = [](float value) -> std::uint32_t {
        const float f = std::floor(value);
        return f <= 0.0f ? 0u : static_cast<std::uint32_t>(f);
    };
    for (std::uint32_t y = 0; y < height; ++y) {
        const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(height);
        if (v < e[1] || v > e[3]) continue;
        const float t = std::clamp(std::clamp((v - e[1]) / v_span, 0.0f, 1.0f) * h - 0.5f, 0.0f, h - 1.0f);
        const std::uint32_t y0 = to_index(t);
        const std::uint32_t y1 = std::min(y0 + 1, layer.height - 1);
        const float fy = t - std::trunc(t);
        for (std::uint32_t x = 0; x < width; ++x) {
            const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(width);
            if (u < e[0] || u > e[2]) continue;
            const float s = std::clamp(std::clamp((u - e[0]) / u_span, 0.0f, 1.0f) * w - 0.5f, 0.0f, w - 1.0f);
            const std::uint32_t x0 = to_index(s);
            const std::uint32_t x1 = std::min(x0 + 1, layer.width - 1);
            const float fx = s - std::trunc(s);
            float c[4];
            for (int ch = 0; ch < 4; ++ch) {
                const float top = texel(x0, y0, ch) * (1.0f - fx) + texel(x1, y0, ch) * fx;
                const float bottom = texel(x0, y1, ch) * (1.0f - fx) + texel(x1, y1, ch) * fx;
                c[ch] = top * (1.0f - fy) + bottom * fy;
            }
            const float a = c[3] * layer.opacity;
            if (a < 0.001f) continue;
            std::uint8_t* d = &out[4 * (std::size_t{y} * width + x)];
            const auto store = [](float value) {
                const float scaled = std::clamp(std::clamp(value, 0.0f, 1.0f) * 255.0f, 0.0f, 255.0f);
                return static_cast<std::uint8_t>(scaled);
            };
            for (int ch = 0; ch < 3; ++ch)
                d[ch] = store(c[ch] * a + static_cast<float>(d[ch]) / 255.0f * (1.0f - a));
            d[3] = store(a + static_cast<float>(d[3]) / 255.0f * (1.0f - a));
        }
    }
}

template <class Layers>
std::vector<const OverlayLayerGpu*> by_z_order(const Layers& layers, bool visible_only) {
    std::vector<const OverlayLayerGpu*> sorted;
    sorted.reserve(layers.size());
    for (const OverlayLayerGpu& layer : layers)
        if (!visible_only || (layer.visible && layer.opacity > 0.001f)) sorted.push_back(&layer);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const OverlayLayerGpu* a, const OverlayLayerGpu* b) { return a->z_order < b->z_order; });
    return sorted;
}

}  // namespace

std::vector<std::uint8_t> composite_overlay_layers(const std::vector<const OverlayLayer*>& bottom_first,
                                                   std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> out(std::size_t{width} * height * 4, 0);
    if (width == 0 || height == 0) return out;
    for (const OverlayLayer* layer : bottom_first) composite_layer(*layer, out, width, height);
    return out;
}

std::uint32_t RasterOverlayLayers::add_layer_config(OverlayLayer layer) {
    OverlayLayerGpu entry;
    static_cast<OverlayLayer&>(entry) = std::move(layer);
    entry.id = next_id_;
    if (next_id_ < std::numeric_limits<std::uint32_t>::max()) ++next_id_;
    layers_.push_back(std::move(entry));
    dirty_ = true;
    return layers_.back().id;
}

bool RasterOverlayLayers::remove_layer(std::uint32_t id) {
    const auto it = std::find_if(layers_.begin(), layers_.end(), [id](const OverlayLayerGpu& l) { return l.id == id; });
    if (it == layers_.end()) return false;
    layers_.erase(it);
    dirty_ = true;
    return true;
}

void RasterOverlayLayers::set_layer_visible(std::uint32_t id, bool visible) {
    for (OverlayLayerGpu& layer : layers_) {
        if (layer.id != id) continue;
        if (layer.visible != visible) {
            layer.visible = visible;
            dirty_ = true;
        }
        return;
    }
}

void RasterOverlayLayers::set_layer_opacity(std::uint32_t id, float opacity) {
    const float clamped = std::clamp(opacity, 0.0f, 1.0f);
    for (OverlayLayerGpu& layer : layers_) {
        if (layer.id != id) continue;
        if (std::abs(clamped - layer.opacity) > 0.001f) {
            layer.opacity = clamped;
            dirty_ = true;
        }
        return;
    }
}

const OverlayLayerGpu* RasterOverlayLayers::find(std::uint32_t id) const {
    for (const OverlayLayerGpu& layer : layers_)
        if (layer.id == id) return &layer;
    return nullptr;
}

std::vector<std::uint32_t> RasterOverlayLayers::list_ids() const {
    std::vector<std::uint32_t> ids;
    for (const OverlayLayerGpu* layer : by_z_order(layers_, false)) ids.push_back(layer->id);
    return ids;
}

std::vector<const OverlayLayerGpu*> RasterOverlayLayers::visible_layers() const { return by_z_order(layers_, true); }

}  // namespace qv::viewer::terrain
