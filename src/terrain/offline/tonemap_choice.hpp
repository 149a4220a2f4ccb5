// Which tone-map curve an offline HDR frame is mapped with, and the 32-byte
// uniform block of the tone-map pass.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "terrain/params/postfx_settings.hpp"

namespace qv::terrain::offline {

// The shader's operator indices.
enum class TonemapOperator : std::uint32_t {
    Reinhard = 0,
    ReinhardExtended = 1,
    Aces = 2,
    Uncharted2 = 3,
    Exposure = 4,
    FilmicTerrain = 5,
};

struct TonemapChoice {
    std::uint32_t operator_index = 5;
    float white_point = 4.0f;
    float gamma = 2.2f;
    bool operator==(const TonemapChoice&) const = default;
};

// Without a session: the filmic terrain curve, white point 4, gamma 2.2.
// With one: the settings' operator and white point, except that plain ACES
// (no LUT, no white balance) at the default white point 4 takes the filmic
// terrain curve (so does a NaN white point); gamma at least 0.1.
TonemapChoice tonemap_choice(const terrain::params::TonemapSettingsNative* session_settings, float session_gamma);

// {width, height, operator, 0, white point, gamma, 0, 0}, little-endian.
std::array<std::uint8_t, 32> tonemap_uniform_bytes(std::uint32_t width, std::uint32_t height,
                                                   const TonemapChoice& choice);

}  // namespace qv::terrain::offline
