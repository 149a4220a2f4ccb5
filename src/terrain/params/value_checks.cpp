#include "terrain/params/value_checks.hpp"

#include <cmath>
#include <limits>

namespace qv::terrain::params {

static_assert(std::numeric_limits<float>::is_iec559, "narrowing relies on IEEE rounding to infinity");

Error float_value_error(std::string_view name) {
    return Error::invalid_argument(std::string(name) + " must be a float value");
}

Result<float> finite_f32(double value, std::string_view name) {
    const float narrowed = static_cast<float>(value);
    if (!std::isfinite(narrowed)) return unexpected(Error::invalid_argument(std::string(name) + " must be a finite float"));
    return narrowed;
}

Error vec3_conversion_error(std::string_view name, std::string_view repr) {
    return Error::invalid_argument(std::string(name) + " must be a list of three floats, got " + std::string(repr));
}

Result<foundation::math::Vec3> finite_vec3(std::span<const float> items, std::string_view name) {
    if (items.size() != 3)
        return unexpected(Error::invalid_argument(std::string(name) + " must contain exactly three floats"));
    for (const float v : items) {
        if (!std::isfinite(v))
            return unexpected(Error::invalid_argument(std::string(name) + " entries must be finite floats"));
    }
    return foundation::math::Vec3{items[0], items[1], items[2]};
}

Error f32_pair_conversion_error(std::string_view name, std::string_view repr) {
    return Error::invalid_argument(std::string(name) + " must be a tuple of two floats, got " + std::string(repr));
}

Result<F32Pair> finite_f32_pair(float first, float second, std::string_view name) {
    if (!std::isfinite(first) || !std::isfinite(second))
        return unexpected(Error::invalid_argument(std::string(name) + " values must be finite floats"));
    return F32Pair{first, second};
}

Result<FilterModeNative> parse_filter_mode(std::string_view text, std::string_view name) {
    if (text == "Linear" || text == "linear") return FilterModeNative::Linear;
    if (text == "Nearest" || text == "nearest") return FilterModeNative::Nearest;
    return unexpected(
        Error::invalid_argument(std::string(name) + " must be 'Linear' or 'Nearest', got " + std::string(text)));
}

Result<AddressModeNative> parse_address_mode(std::string_view text, std::string_view name) {
    if (text == "Repeat" || text == "repeat") return AddressModeNative::Repeat;
    if (text == "ClampToEdge" || text == "clamp_to_edge" || text == "Clamp" || text == "clamp")
        return AddressModeNative::ClampToEdge;
    if (text == "MirrorRepeat" || text == "mirror_repeat") return AddressModeNative::MirrorRepeat;
    return unexpected(Error::invalid_argument(std::string(name) +
                                              " must be 'Repeat', 'ClampToEdge', or 'MirrorRepeat', got " +
                                              std::string(text)));
}

std::string_view filter_mode_name(FilterModeNative mode) noexcept {
    return mode == FilterModeNative::Linear ? "Linear" : "Nearest";
}

std::string_view address_mode_name(AddressModeNative mode) noexcept {
    switch (mode) {
        case AddressModeNative::Repeat: return "Repeat";
        case AddressModeNative::ClampToEdge: return "ClampToEdge";
        case AddressModeNative::MirrorRepeat: return "MirrorRepeat";
    }
    return "Repeat";
}

Error overlays_error() { return Error::invalid_argument(kOverlaysMessage); }

float clamp_f32(float value, float lo, float hi) noexcept {
    if (value < lo) return lo;
    if (value > hi) return hi;
    return value;
}

}  // namespace qv::terrain::params
