// The raster overlays draped over a loaded terrain: image layers with a
// z-order, a visibility and an opacity, and the composite the terrain
// shader samples, rebuilt from the visible layers in z-order. The stack
// keeps the decoded image of each layer; compositing them into a GPU
// texture is the overlay renderer's job, so the composite here records
// what it was built from (its size and the layers it took, in order).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/core/error.hpp"

namespace qv::viewer::terrain {

struct OverlayLayerGpu {
    std::string name;
    std::uint32_t id = 0;
    std::int32_t z_order = 0;
    bool visible = true;
    float opacity = 1.0f;
    // World extent (min x, min z, max x, max z); the whole terrain without.
    std::optional<std::array<float, 4>> extent;
    std::uint32_t image_width = 0;
    std::uint32_t image_height = 0;
    std::vector<std::uint8_t> rgba;  // image_width x image_height, first row first
};

// What the last successful composite was built from.
struct OverlayComposite {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> layer_ids;  // bottom first
};

class OverlayStack {
public:
    // Reads the image (PNG or JPEG, by its extension) into a layer that is
    // visible with the opacity and z-order given; the error text names the
    // path and the reader's reason.
    static Result<OverlayLayerGpu> load_image_config(std::string name, const std::string& path,
                                                     std::optional<std::array<float, 4>> extent, float opacity,
                                                     std::int32_t z_order);

    // Adds the layer on top of those with the same z-order under the next
    // id (from 1); returns that id.
    std::uint32_t add_layer_config(OverlayLayerGpu layer);
    // Removes the layer with the id (the others keep their order) and
    // returns it, or nothing when no layer has it.
    std::optional<OverlayLayerGpu> remove_layer(std::uint32_t id);
    OverlayLayerGpu* find(std::uint32_t id);

    // The visible layers of non-zero opacity, by z-order (equal z-orders in
    // stack order), into a width x height composite; clears the changed
    // flag. Fails on a zero size.
    Result<void> build_composite(std::uint32_t width, std::uint32_t height);

    // The layer ids by z-order, equal z-orders in stack order.
    std::vector<std::uint32_t> ids_by_z_order() const;

    const std::vector<OverlayLayerGpu>& layers() const noexcept { return layers_; }
    const std::optional<OverlayComposite>& composite() const noexcept { return composite_; }
    std::uint64_t composite_build_count() const noexcept { return composite_builds_; }
    bool changed = false;

private:
    std::vector<OverlayLayerGpu> layers_;
    std::uint32_t next_id_ = 1;
    std::optional<OverlayComposite> composite_;
    std::uint64_t composite_builds_ = 0;
};

}  // namespace qv::viewer::terrain
