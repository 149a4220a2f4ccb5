#include "terrain/frame_compiler/camera_mode.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>

#include "foundation/util/unicode_text.hpp"

namespace qv::terrain::frame_compiler {

namespace {

bool camera_piece_is(std::string_view piece, std::string_view word) noexcept {
    piece = foundation::util::trim_white_space(piece);
    if (piece.size() != word.size()) return false;
    for (std::size_t i = 0; i < piece.size(); ++i) {
        char c = piece[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

std::string_view first_camera_piece(std::string_view mode) noexcept { return mode.substr(0, mode.find(':')); }

// The first N pieces after the first, empty ones included; pieces the mode
// does not have are empty. Only the leading options are ever read, so a mode
// text of any length costs no memory here (the callers are noexcept).
template <std::size_t N>
std::array<std::string_view, N> leading_camera_options(std::string_view mode) noexcept {
    std::array<std::string_view, N> pieces{};
    std::size_t at = mode.find(':');
    for (std::size_t i = 0; i < N && at != std::string_view::npos; ++i) {
        const std::size_t next = mode.find(':', at + 1);
        pieces[i] = mode.substr(at + 1, next == std::string_view::npos ? std::string_view::npos : next - at - 1);
        at = next;
    }
    return pieces;
}

bool has_camera_option(std::string_view mode, std::string_view word) noexcept {
    std::size_t at = mode.find(':');
    while (at != std::string_view::npos) {
        const std::size_t next = mode.find(':', at + 1);
        const std::string_view piece =
            mode.substr(at + 1, next == std::string_view::npos ? std::string_view::npos : next - at - 1);
        if (camera_piece_is(piece, word)) return true;
        at = next;
    }
    return false;
}

// A decimal unsigned 32-bit number with an optional leading '+', nothing
// else around it.
std::optional<std::uint32_t> camera_piece_u32(std::string_view piece) noexcept {
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    if (piece.empty() || piece.front() < '0' || piece.front() > '9') return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    return value;
}

// A decimal floating-point number (exponents, "inf" and "nan" included)
// with an optional leading sign.
std::optional<float> camera_piece_f32(std::string_view piece) noexcept {
    if (!piece.empty() && piece.front() == '+') {
        piece.remove_prefix(1);
        if (!piece.empty() && (piece.front() == '+' || piece.front() == '-')) return std::nullopt;
    }
    if (piece.empty()) return std::nullopt;
    float value = 0.0f;
    const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    return value;
}

}  // namespace

bool is_mesh_camera_mode(std::string_view mode) noexcept { return camera_piece_is(first_camera_piece(mode), "mesh"); }

bool is_clipmap_camera_mode(std::string_view mode) noexcept {
    return camera_piece_is(first_camera_piece(mode), "clipmap");
}

bool is_zup_camera_mode(std::string_view mode) noexcept { return has_camera_option(mode, "zup"); }

bool is_north_up_camera_mode(std::string_view mode) noexcept {
    return has_camera_option(mode, "zup") && has_camera_option(mode, "north");
}

std::optional<ClipmapConfig> clipmap_camera_config(std::string_view mode) noexcept {
    if (!is_clipmap_camera_mode(mode)) return std::nullopt;
    const auto piece = leading_camera_options<5>(mode);

    ClipmapConfig config;
    if (const auto count = camera_piece_u32(piece[0])) config.ring_count = std::clamp<std::uint32_t>(*count, 1, 8);
    if (const auto resolution = camera_piece_u32(piece[1]))
        config.ring_resolution = std::clamp<std::uint32_t>(*resolution, 4, 256);
    config.center_resolution = config.ring_resolution;
    if (const auto resolution = camera_piece_u32(piece[2]))
        config.center_resolution = std::clamp<std::uint32_t>(*resolution, 4, 256);
    if (const auto depth = camera_piece_f32(piece[3]))
        config.skirt_depth = std::isnan(*depth) || *depth < 0.0f ? 0.0f : *depth;
    if (const auto range = camera_piece_f32(piece[4]))
        config.morph_range = std::isnan(*range) ? 0.0f : std::clamp(*range, 0.0f, 1.0f);
    return config;
}

}  // namespace qv::terrain::frame_compiler
