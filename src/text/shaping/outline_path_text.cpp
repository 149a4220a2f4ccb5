#include "text/shaping/outline_path_text.hpp"

#include <cmath>
#include <limits>

#include "text/shaping/svg_coordinate.hpp"

namespace qv::text::shaping {

namespace {

char command_letter(text::font::PathVerb verb) {
    switch (verb) {
        case text::font::PathVerb::Move: return 'M';
        case text::font::PathVerb::Line: return 'L';
        case text::font::PathVerb::Quad: return 'Q';
        case text::font::PathVerb::Cubic: return 'C';
        case text::font::PathVerb::Close: return 'Z';
    }
    return 'Z';
}

}  // namespace

std::string svg_path_data(std::span<const PositionedOutline> outlines, unsigned precision) {
    std::string out;
    for (const PositionedOutline& outline : outlines) {
        for (const text::font::PathCommand& command : outline.outline.commands) {
            out += command_letter(command.verb);
            if (command.verb == text::font::PathVerb::Close) continue;
            bool first = true;
            for (const text::font::PathPoint& p : command.points) {
                if (!first) out += ' ';
                first = false;
                out += coordinate(p.x, precision);
                out += ' ';
                out += coordinate(p.y, precision);
            }
        }
    }
    return out;
}

std::optional<std::array<float, 4>> outline_point_bounds(std::span<const PositionedOutline> outlines) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    std::array<float, 4> box{kInf, kInf, -kInf, -kInf};
    bool any = false;
    for (const PositionedOutline& outline : outlines) {
        for (const text::font::PathCommand& command : outline.outline.commands) {
            if (command.verb == text::font::PathVerb::Close) continue;
            for (const text::font::PathPoint& p : command.points) {
                any = true;
                if (!std::isnan(p.x)) {
                    box[0] = std::fmin(box[0], p.x);
                    box[2] = std::fmax(box[2], p.x);
                }
                if (!std::isnan(p.y)) {
                    box[1] = std::fmin(box[1], p.y);
                    box[3] = std::fmax(box[3], p.y);
                }
            }
        }
    }
    if (!any) return std::nullopt;
    return box;
}

}  // namespace qv::text::shaping
