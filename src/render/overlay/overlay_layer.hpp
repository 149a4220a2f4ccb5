// One overlay of the terrain renderer: a colour ramp applied to a data value,
// or a raster of RGBA colours, with the domain the value is mapped from, an
// offset, a strength and a blend mode. Immutable once made; the colour table
// is shared with whoever else holds it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "render/colormap/gpu/colormap1d.hpp"
#include "render/colormap/gpu/colormap_lut.hpp"
#include "foundation/core/error.hpp"

namespace qv::render::overlay {

enum class BlendMode { Alpha, Add, Multiply };

// "Alpha", "Add" or "Multiply".
std::string_view blend_mode_name(BlendMode mode);

// Case-insensitive: "alpha"; "add" or "additive"; "mul" or "multiply".
// Anything else is an InvalidArgument error "Unsupported blend_mode
// '<lower-cased text>'. Expected 'Alpha', 'Add', or 'Multiply'".
Result<BlendMode> parse_blend_mode(std::string_view text);

// A raster layer's strength must be finite and in [0, 1], else an
// InvalidArgument error "strength must be finite and in [0, 1]". Checked on
// its own so callers can refuse before looking at the raster.
Result<void> check_raster_strength(float strength);

class OverlayLayer {
public:
    // Checks, in order: strength finite and >= 0 (-0 passes), offset finite,
    // both domain values finite, domain min < max, then the blend mode; the
    // first failure is an InvalidArgument error with its fixed text. The
    // layer uses `domain`, not the ramp's own.
    static Result<OverlayLayer> from_colormap1d(render::colormap::Colormap1D ramp, float strength, float offset,
                                                std::string_view blend_mode, std::pair<float, float> domain);
    // Domain (0, 1), offset 0, blend Alpha. The strength check as above.
    static Result<OverlayLayer> from_raster(std::shared_ptr<const render::colormap::ColormapLUT> table, float strength);

    // "Colormap1D" or "RasterRGBA".
    std::string_view kind() const noexcept;
    std::pair<float, float> domain() const noexcept { return domain_; }
    float strength() const noexcept { return strength_; }
    float offset() const noexcept { return offset_; }
    BlendMode blend_mode() const noexcept { return blend_mode_; }
    // The colour ramp of a Colormap1D layer; nullptr for a raster layer.
    const render::colormap::Colormap1D* colormap() const noexcept { return std::get_if<render::colormap::Colormap1D>(&source_); }
    // The table either kind samples.
    const std::shared_ptr<const render::colormap::ColormapLUT>& table() const noexcept;

    // "OverlayLayer(kind='RasterRGBA', strength=1.000, offset=0.000, blend_mode='Alpha')".
    std::string repr() const;

private:
    using Source = std::variant<render::colormap::Colormap1D, std::shared_ptr<const render::colormap::ColormapLUT>>;
    OverlayLayer(Source source, std::pair<float, float> domain, float strength, float offset, BlendMode mode)
        : source_(std::move(source)), domain_(domain), strength_(strength), offset_(offset), blend_mode_(mode) {}

    Source source_;
    std::pair<float, float> domain_;
    float strength_;
    float offset_;
    BlendMode blend_mode_;
};

}  // namespace qv::render::overlay
