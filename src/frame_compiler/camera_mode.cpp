/*
 * Answers questions about a camera-mode text by cutting it at its colons and comparing the pieces
 * in place, without allocating a lowered copy.
 */
#include "frame_compiler/camera_mode.hpp"

#include <cstddef>

#include "util/unicode_text.hpp"

namespace qv::frame_compiler {

namespace {

// Only the piece is trimmed and lowered, so word must already be lowercase.
bool camera_piece_is(std::string_view piece, std::string_view word) noexcept {
    piece = util::trim_white_space(piece);
    if (piece.size() != word.size()) return false;
    for (std::size_t i = 0; i < piece.size(); ++i) {
        char c = piece[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

}  // namespace

bool is_mesh_camera_mode(std::string_view mode) noexcept {
    // Without a colon, find gives npos and substr takes the whole text.
    return camera_piece_is(mode.substr(0, mode.find(':')), "mesh");
}

bool is_north_up_camera_mode(std::string_view mode) noexcept {
    bool zup = false;
    bool north = false;
    std::size_t at = mode.find(':');
    // Starts at the first colon, so the mode's own name is not examined here. Options may come in
    // any order and unknown ones are skipped: "mesh:north:x:zup" gives true.
    while (at != std::string_view::npos) {
        const std::size_t next = mode.find(':', at + 1);
        const std::string_view piece = mode.substr(at + 1, next == std::string_view::npos ? std::string_view::npos
                                                                                          : next - at - 1);
        zup = zup || camera_piece_is(piece, "zup");
        north = north || camera_piece_is(piece, "north");
        at = next;
    }
    return zup && north;
}

}  // namespace qv::frame_compiler
