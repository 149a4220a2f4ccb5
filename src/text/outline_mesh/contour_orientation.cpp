#include "text/outline_mesh/contour_orientation.hpp"

#include <utility>

namespace qv::text::outline_mesh {
namespace {

double cross(Point a, Point b) {
    return static_cast<double>(a.x) * static_cast<double>(b.y) - static_cast<double>(b.x) * static_cast<double>(a.y);
}

}  // namespace

double glyph_winding_area(const OutlinePath& path, std::size_t first) {
    double twice_area = 0.0;
    for (std::size_t c = first; c < path.contours.size(); ++c) {
        const Contour& contour = path.contours[c];
        Point from = contour.start;
        auto step = [&](Point to) {
            twice_area += cross(from, to);
            from = to;
        };
        for (const Segment& segment : contour.segments) {
            if (segment.kind != SegmentKind::Line) step(segment.control1);
            if (segment.kind == SegmentKind::Cubic) step(segment.control2);
            step(segment.to);
        }
        step(contour.start);
    }
    return twice_area;
}

Contour reversed(const Contour& contour) {
    Contour out;
    if (contour.segments.empty()) {
        out.start = contour.start;
        return out;
    }
    // The last end point starts the reversed walk; the closing edge back to
    // the start becomes the reversed contour's closing edge.
    out.start = contour.segments.back().to;
    out.segments.reserve(contour.segments.size());
    for (std::size_t i = contour.segments.size(); i-- > 0;) {
        const Segment& segment = contour.segments[i];
        const Point to = i > 0 ? contour.segments[i - 1].to : contour.start;
        Segment back{segment.kind, segment.control1, segment.control2, to};
        if (segment.kind == SegmentKind::Cubic) std::swap(back.control1, back.control2);
        out.segments.push_back(back);
    }
    return out;
}

void orient_like_truetype(OutlinePath& path, std::size_t first) {
    if (glyph_winding_area(path, first) >= 0.0) return;
    for (std::size_t c = first; c < path.contours.size(); ++c) path.contours[c] = reversed(path.contours[c]);
}

}  // namespace qv::text::outline_mesh
