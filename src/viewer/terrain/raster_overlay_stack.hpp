// The raster overlays draped over a loaded terrain, on the CPU: image
// layers with an extent, an opacity, a visibility and a z-order; their ids;
// and the composite the terrain shader samples, blended on the CPU from the
// visible layers in z-order at the terrain's grid size (one texel per
// height sample). The GPU half (the composite texture, its sampler) is
// gpu/raster_overlay_gpu.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/image/rgba_image.hpp"
#include "foundation/core/error.hpp"
#include "viewer/terrain/shared_array.hpp"

namespace qv::viewer::terrain {

// A layer's RGBA8 bytes, shared by its copies.
using OverlayPixels = SharedArray<std::uint8_t>;

// One image layer: RGBA8 pixels, first row first, stretched over the
// extent (u_min, v_min, u_max, v_max) of the composite's normalised
// coordinates, u across its columns and v down its rows. Copying a layer
// shares its pixels.
struct OverlayLayer {
    std::string name;
    OverlayPixels rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::optional<std::array<float, 4>> extent;  // none: (0, 0, 1, 1)
    float opacity = 1.0f;                        // multiplies the image's alpha
    std::int32_t z_order = 0;                    // higher on top
    bool visible = true;
};

struct OverlayLayerGpu : OverlayLayer {
    std::uint32_t id = 0;
};

// The largest side an overlay image may have: a client names the file, so
// its header is held to this before any pixel memory is taken (256 MiB of
// RGBA at most).
inline constexpr std::uint32_t kMaxOverlayImageSide = 8192;

// Reads the image (PNG or JPEG, by its extension; regular files only) into a
// visible layer with the name, extent, opacity and z-order given, none of
// them checked. The error text is "Failed to load overlay image '{path}':
// {reason}".
Result<OverlayLayer> load_overlay_image(std::string name, const std::string& path,
                                        std::optional<std::array<float, 4>> extent, float opacity,
                                        std::int32_t z_order);

// The size the image's header declares, with load_overlay_image's checks
// and error text, read without decoding a pixel: what a caller loading many
// images sums against its budget first.
Result<formats::image::ImageSize> read_overlay_image_size(const std::string& path);

// The composite of the layers in the order given (bottom first): width x
// height RGBA8, transparent black where nothing covers it. Each layer is
// sampled bilinearly at the texel centres inside its extent (an extent of no
// width or height covers nothing) and blended over what lies below by its
// alpha times its opacity, on the 8-bit values as stored.
std::vector<std::uint8_t> composite_overlay_layers(const std::vector<const OverlayLayer*>& bottom_first,
                                                   std::uint32_t width, std::uint32_t height);

// The layers and their ids, without any GPU object. Ids count from 0 and
// are never handed out twice (the last id repeats once the counter is full).
class RasterOverlayLayers {
public:
    // Takes the given id (one this stack handed out before) or the next
    // one, appends the layer and marks the composite stale.
    std::uint32_t add_layer_config(OverlayLayer layer, std::optional<std::uint32_t> id = std::nullopt);
    // Removes the first layer with the id (the others keep their order).
    bool remove_layer(std::uint32_t id);
    // Marks the composite stale only when the value changes.
    void set_layer_visible(std::uint32_t id, bool visible);
    // Clamps to [0, 1]; stores (and marks stale) only a change above 0.001.
    void set_layer_opacity(std::uint32_t id, float opacity);
    const OverlayLayerGpu* find(std::uint32_t id) const;

    // Every id by z-order (stable: equal z-orders in the order added).
    std::vector<std::uint32_t> list_ids() const;
    // The visible layers of opacity above 0.001, by z-order (stable).
    std::vector<const OverlayLayerGpu*> visible_layers() const;
    bool has_visible_layers() const { return !visible_layers().empty(); }

    const std::vector<OverlayLayerGpu>& layers() const noexcept { return layers_; }
    std::uint32_t next_id() const noexcept { return next_id_; }
    bool dirty() const noexcept { return dirty_; }

protected:
    std::vector<OverlayLayerGpu> layers_;
    std::uint32_t next_id_ = 0;
    bool dirty_ = true;
};

}  // namespace qv::viewer::terrain
