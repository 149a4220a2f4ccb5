#include "viewer/terrain/raster_overlay_stack.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "formats/image/image_file.hpp"

namespace qv::viewer::terrain {

namespace {

Error overlay_load_error(const std::string& path, const Error& reason) {
    return Error::invalid_data("Failed to load overlay image '" + path + "': " + reason.full_text());
}

}  // namespace

Result<OverlayLayer> load_overlay_image(std::string name, const std::string& path,
                                        std::optional<std::array<float, 4>> extent, float opacity,
                                        std::int32_t z_order) {
    auto image = formats::image::read_image_file(path, kMaxOverlayImageSide);
    if (!image) return unexpected(overlay_load_error(path, image.error()));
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

Result<formats::image::ImageSize> read_overlay_image_size(const std::string& path) {
    auto size = formats::image::read_image_size(path, kMaxOverlayImageSide);
    if (!size) return unexpected(overlay_load_error(path, size.error()));
    return *size;
}

namespace {

// Where a composite column (or row) samples the layer: the two texels and
// the weight of the second; `covered` is false outside the extent.
struct SampleAxis {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    float weight = 0.0f;
    bool covered = false;
};

std::vector<SampleAxis> sample_axis(std::uint32_t out_size, float lo, float hi, std::uint32_t texels) {
    std::vector<SampleAxis> axis(out_size);
    const float span = hi - lo;
    const float n = static_cast<float>(texels);
    for (std::uint32_t i = 0; i < out_size; ++i) {
        const float c = (static_cast<float>(i) + 0.5f) / static_cast<float>(out_size);
        if (c < lo || c > hi) continue;
        const float s = std::clamp(std::clamp((c - lo) / span, 0.0f, 1.0f) * n - 0.5f, 0.0f, n - 1.0f);
        const float f = std::floor(s);
        SampleAxis& a = axis[i];
        a.first = f <= 0.0f ? 0u : static_cast<std::uint32_t>(f);
        a.second = std::min(a.first + 1, texels - 1);
        a.weight = s - std::trunc(s);
        a.covered = true;
    }
    return axis;
}

// Byte / 255 for every byte, the same floats the division gives.
const std::array<float, 256>& unit_values() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) t[i] = static_cast<float>(i) / 255.0f;
        return t;
    }();
    return table;
}

// Blends one layer over the composite.
void composite_layer(const OverlayLayer& layer, std::vector<std::uint8_t>& out, std::uint32_t width,
                     std::uint32_t height) {
    if (layer.width == 0 || layer.height == 0) return;
    const std::array<float, 4> e = layer.extent.value_or(std::array<float, 4>{0.0f, 0.0f, 1.0f, 1.0f});
    // An extent without width or height covers nothing.
    if (!(e[2] - e[0] > 0.0f) || !(e[3] - e[1] > 0.0f)) return;
    const std::vector<SampleAxis> columns = sample_axis(width, e[0], e[2], layer.width);
    const std::vector<SampleAxis> rows = sample_axis(height, e[1], e[3], layer.height);
    const std::size_t bytes = layer.rgba.size();
    const std::uint8_t* data = layer.rgba.data();
    const std::size_t stride = std::size_t{layer.width} * 4;
    // Pixel data shorter than the image reads 0 past its end.
    const bool whole = bytes >= stride * layer.height;
    const std::array<float, 256>& unit = unit_values();
    const auto texel = [&](std::size_t row_offset, std::uint32_t column, int channel) -> float {
        const std::size_t i = row_offset + std::size_t{column} * 4 + channel;
        if (!whole && i >= bytes) return 0.0f;
        return unit[data[i]];
    };
    const auto store = [](float value) {
        return static_cast<std::uint8_t>(std::clamp(std::clamp(value, 0.0f, 1.0f) * 255.0f, 0.0f, 255.0f));
    };
    for (std::uint32_t y = 0; y < height; ++y) {
        const SampleAxis& r = rows[y];
        if (!r.covered) continue;
        const std::size_t top_row = std::size_t{r.first} * stride;
        const std::size_t bottom_row = std::size_t{r.second} * stride;
        const float fy = r.weight;
        std::uint8_t* line = &out[4 * std::size_t{y} * width];
        for (std::uint32_t x = 0; x < width; ++x) {
            const SampleAxis& col = columns[x];
            if (!col.covered) continue;
            const float fx = col.weight;
            float c[4];
            for (int ch = 0; ch < 4; ++ch) {
                const float top = texel(top_row, col.first, ch) * (1.0f - fx) + texel(top_row, col.second, ch) * fx;
                const float bottom =
                    texel(bottom_row, col.first, ch) * (1.0f - fx) + texel(bottom_row, col.second, ch) * fx;
                c[ch] = top * (1.0f - fy) + bottom * fy;
            }
            const float a = c[3] * layer.opacity;
            if (a < 0.001f) continue;
            std::uint8_t* d = line + 4 * std::size_t{x};
            for (int ch = 0; ch < 3; ++ch)
                d[ch] = store(c[ch] * a + unit[d[ch]] * (1.0f - a));
            d[3] = store(a + unit[d[3]] * (1.0f - a));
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

std::uint32_t RasterOverlayLayers::add_layer_config(OverlayLayer layer, std::optional<std::uint32_t> id) {
    OverlayLayerGpu entry;
    static_cast<OverlayLayer&>(entry) = std::move(layer);
    if (id) {
        entry.id = *id;
    } else {
        entry.id = next_id_;
        if (next_id_ < std::numeric_limits<std::uint32_t>::max()) ++next_id_;
    }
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
