// The value checks every terrain settings decoder shares, with their exact
// messages: finite single-precision numbers, three-component vectors, pairs,
// the sampler keyword sets and the overlay list. Each message begins with
// the setting's name as the caller passes it ("cam_target",
// "sampling.mag_filter", "water roughness"). The reading of the values from
// their source (and the conversion errors that go with it) is the caller's.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "foundation/core/error.hpp"
#include "foundation/math/vector.hpp"

namespace qv::terrain::params {

// (lower, upper) or (first, second).
using F32Pair = std::array<float, 2>;

enum class FilterModeNative : std::uint8_t { Linear, Nearest };
enum class AddressModeNative : std::uint8_t { Repeat, ClampToEdge, MirrorRepeat };

// "{name} must be a float value": the value has no float conversion.
Error float_value_error(std::string_view name);
// Narrows to 32 bits; NaN, infinities and doubles beyond the 32-bit range
// fail with "{name} must be a finite float".
Result<float> finite_f32(double value, std::string_view name);

// "{name} must be a list of three floats, got {repr}".
Error vec3_conversion_error(std::string_view name, std::string_view repr);
// Exactly three items ("{name} must contain exactly three floats"), all
// finite ("{name} entries must be finite floats").
Result<foundation::math::Vec3> finite_vec3(std::span<const float> items, std::string_view name);

// "{name} must be a tuple of two floats, got {repr}".
Error f32_pair_conversion_error(std::string_view name, std::string_view repr);
// "{name} values must be finite floats" unless both are finite.
Result<F32Pair> finite_f32_pair(float first, float second, std::string_view name);

// "Linear"/"linear" and "Nearest"/"nearest" only; anything else fails with
// "{name} must be 'Linear' or 'Nearest', got {text}".
Result<FilterModeNative> parse_filter_mode(std::string_view text, std::string_view name);
// "Repeat"/"repeat", "ClampToEdge"/"clamp_to_edge"/"Clamp"/"clamp",
// "MirrorRepeat"/"mirror_repeat"; anything else fails with "{name} must be
// 'Repeat', 'ClampToEdge', or 'MirrorRepeat', got {text}".
Result<AddressModeNative> parse_address_mode(std::string_view text, std::string_view name);

std::string_view filter_mode_name(FilterModeNative mode) noexcept;
std::string_view address_mode_name(AddressModeNative mode) noexcept;

// The refusal of an overlay list that is not a sequence of overlay layers.
inline constexpr std::string_view kOverlaysMessage = "overlays must be a sequence of quarvex.OverlayLayer objects";
Error overlays_error();

// Raises below `lo` to `lo` and lowers above `hi` to `hi`; NaN stays NaN.
float clamp_f32(float value, float lo, float hi) noexcept;

// The first N components from `items`, the rest from `fallback`; items past
// the N-th are ignored. Used by the colour settings that fill what they are
// given and keep their defaults for the rest.
template <std::size_t N>
std::array<float, N> fill_components(std::span<const float> items, const std::array<float, N>& fallback) noexcept {
    std::array<float, N> out = fallback;
    for (std::size_t i = 0; i < N && i < items.size(); ++i) out[i] = items[i];
    return out;
}

}  // namespace qv::terrain::params
