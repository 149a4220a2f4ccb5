#include "terrain/offline/tonemap_choice.hpp"

#include <bit>
#include <cmath>

namespace qv::terrain::offline {

TonemapChoice tonemap_choice(const terrain::params::TonemapSettingsNative* session_settings, float session_gamma) {
    if (session_settings == nullptr) return TonemapChoice{};
    const terrain::params::TonemapSettingsNative& s = *session_settings;
    TonemapChoice choice;
    choice.operator_index = static_cast<std::uint32_t>(s.tonemap_operator);
    choice.white_point = s.white_point;
    if (choice.operator_index == static_cast<std::uint32_t>(TonemapOperator::Aces) && !s.lut_enabled &&
        !s.white_balance_enabled) {
        const bool moved_white = std::abs(s.white_point - 4.0f) > 1.1920929e-7f;
        choice.operator_index = static_cast<std::uint32_t>(moved_white ? TonemapOperator::Aces
                                                                        : TonemapOperator::FilmicTerrain);
    }
    choice.gamma = session_gamma > 0.1f ? session_gamma : 0.1f;
    return choice;
}

std::array<std::uint8_t, 32> tonemap_uniform_bytes(std::uint32_t width, std::uint32_t height,
                                                   const TonemapChoice& choice) {
    const std::array<std::uint32_t, 8> words{width, height, choice.operator_index, 0,
                                             std::bit_cast<std::uint32_t>(choice.white_point),
                                             std::bit_cast<std::uint32_t>(choice.gamma), 0, 0};
    std::array<std::uint8_t, 32> bytes{};
    for (std::size_t i = 0; i < words.size(); ++i)
        for (std::size_t b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<std::uint8_t>(words[i] >> (8 * b));
    return bytes;
}

}  // namespace qv::terrain::offline
