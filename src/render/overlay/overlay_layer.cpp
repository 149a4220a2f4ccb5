/*
 * Checks the inputs of an overlay layer, builds it, and answers questions about it. Both factories
 * refuse bad values before they reach the private constructor, so a finished layer has finite
 * numbers and an ordered domain. A ramp and a raster share one variant, and the alternative it
 * holds is the only record of which kind the layer is.
 */
#include "render/overlay/overlay_layer.hpp"

#include <cctype>
#include <cmath>
#include <cstdio>

namespace qv::render::overlay {

std::string_view blend_mode_name(BlendMode mode) {
    switch (mode) {
        case BlendMode::Alpha: return "Alpha";
        case BlendMode::Add: return "Add";
        case BlendMode::Multiply: return "Multiply";
    }
    // Reached only by a value outside the three enumerators.
    return "Alpha";
}

Result<BlendMode> parse_blend_mode(std::string_view text) {
    std::string lower(text);
    // tolower is undefined for negative values other than EOF, and a plain char may be negative
    // for non-ASCII bytes, hence the cast to unsigned char first.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "alpha") return BlendMode::Alpha;
    if (lower == "add" || lower == "additive") return BlendMode::Add;
    if (lower == "mul" || lower == "multiply") return BlendMode::Multiply;
    return unexpected(Error::invalid_argument("Unsupported blend_mode '" + lower +
                                              "'. Expected 'Alpha', 'Add', or 'Multiply'"));
}

Result<void> check_raster_strength(float strength) {
    // The finite test is what stops NaN, since both comparisons are false for it.
    if (!std::isfinite(strength) || strength < 0.0f || strength > 1.0f)
        return unexpected(Error::invalid_argument("strength must be finite and in [0, 1]"));
    return {};
}

Result<OverlayLayer> OverlayLayer::from_colormap1d(render::colormap::Colormap1D ramp, float strength, float offset,
                                                   std::string_view blend_mode, std::pair<float, float> domain) {
    // -0.0 < 0.0 is false, so negative zero is accepted like zero.
    if (!std::isfinite(strength) || strength < 0.0f)
        return unexpected(Error::invalid_argument("strength must be finite and >= 0"));
    if (!std::isfinite(offset)) return unexpected(Error::invalid_argument("offset must be a finite value"));
    if (!std::isfinite(domain.first) || !std::isfinite(domain.second))
        return unexpected(Error::invalid_argument("domain values must be finite floats"));
    // An empty range is refused as well as a reversed one: (2, 2) fails just as (3, 2) does.
    if (!(domain.first < domain.second)) return unexpected(Error::invalid_argument("domain min must be < max"));
    auto mode = parse_blend_mode(blend_mode);
    QV_TRY(mode);
    return OverlayLayer(Source(std::move(ramp)), domain, strength, offset, *mode);
}

Result<OverlayLayer> OverlayLayer::from_raster(std::shared_ptr<const render::colormap::ColormapLUT> table, float strength) {
    auto checked = check_raster_strength(strength);
    QV_TRY(checked);
    // The raster's fixed domain and zero offset leave strength as its only adjustable number.
    return OverlayLayer(Source(std::move(table)), {0.0f, 1.0f}, strength, 0.0f, BlendMode::Alpha);
}

std::string_view OverlayLayer::kind() const noexcept {
    return std::holds_alternative<render::colormap::Colormap1D>(source_) ? "Colormap1D" : "RasterRGBA";
}

const std::shared_ptr<const render::colormap::ColormapLUT>& OverlayLayer::table() const noexcept {
    if (const auto* ramp = colormap()) return ramp->lut();
    // A source that is not a ramp must hold the shared pointer, so this get cannot throw inside
    // the noexcept method. The reference points into the layer and must not outlive it.
    return std::get<std::shared_ptr<const render::colormap::ColormapLUT>>(source_);
}

std::string OverlayLayer::repr() const {
    char numbers[96];
    // Three decimals round small values away: a strength of 0.0004 prints as 0.000.
    std::snprintf(numbers, sizeof numbers, "strength=%.3f, offset=%.3f", static_cast<double>(strength_),
                  static_cast<double>(offset_));
    return "OverlayLayer(kind='" + std::string(kind()) + "', " + numbers + ", blend_mode='" +
           std::string(blend_mode_name(blend_mode_)) + "')";
}

}  // namespace qv::render::overlay
