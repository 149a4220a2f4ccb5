#include "mesh/polygon_fill/polygon_fill.hpp"

#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <string>

#include "mesh/polygon_fill/contour_groups.hpp"
#include "mesh/polygon_fill/curve_pieces.hpp"
#include "mesh/polygon_fill/fill_vertices.hpp"
#include "mesh/polygon_fill/slab_clip.hpp"

namespace qv::mesh::polygon_fill {
namespace {

// Every vertex the tessellator sees, by stable address: GLU hands back the
// pointers it was given, and the ones it makes where contours cross.
struct TessVertex {
    GLdouble xyz[3];
    std::uint32_t index = 0;
    bool emitted = false;
};

// What the callbacks of one sweep write to. GLU is C: an exception must not
// unwind through it, so the callbacks catch what they throw (running out of
// memory) and it is thrown again once GLU has returned.
struct FillState {
    std::deque<TessVertex> vertices;  // of the contours of this sweep
    // Shared by all sweeps: what the caller makes of each emitted vertex,
    // how many there are, and the triangles' indices.
    FillVertexConstructor* made = nullptr;
    std::uint64_t emitted = 0;
    std::vector<std::uint32_t>* indices = nullptr;
    std::string error;
    std::exception_ptr failure;

    bool stopped() const noexcept { return failure || !error.empty(); }
};

void on_begin(GLenum) noexcept {}
void on_edge_flag(GLboolean) noexcept {}  // asks GLU for plain triangles, no fans or strips

void on_vertex(void* vertex_data, void* user) noexcept {
    auto* state = static_cast<FillState*>(user);
    if (state->stopped()) return;
    auto* v = static_cast<TessVertex*>(vertex_data);
    try {
        if (!v->emitted) {
            const Point position{static_cast<float>(v->xyz[0]), static_cast<float>(v->xyz[1])};
            // Numbers beyond u32 are refused here too, whatever the constructor says.
            if (state->emitted >= kMostFillVertices || !state->made->add(state->emitted, position)) {
                state->error = "too many vertices";
                return;
            }
            v->index = static_cast<std::uint32_t>(state->emitted++);
            v->emitted = true;
        }
        state->indices->push_back(v->index);
    } catch (...) {
        state->failure = std::current_exception();
    }
}

void on_combine(GLdouble coords[3], void*[4], GLfloat[4], void** out, void* user) noexcept {
    auto* state = static_cast<FillState*>(user);
    *out = nullptr;  // no vertex: GLU reports it and stops the sweep
    if (state->stopped()) return;
    try {
        TessVertex& made = state->vertices.emplace_back();
        made.xyz[0] = coords[0];
        made.xyz[1] = coords[1];
        made.xyz[2] = 0;
        *out = &made;
    } catch (...) {
        state->failure = std::current_exception();
    }
}

void on_error(GLenum code, void* user) noexcept {
    auto* state = static_cast<FillState*>(user);
    if (state->stopped()) return;
    try {
        switch (code) {
            case GLU_TESS_NEED_COMBINE_CALLBACK: state->error = "crossing contours could not be joined"; break;
            case GLU_OUT_OF_MEMORY: state->error = "out of memory"; break;
            default: state->error = "malformed outline (GLU error " + std::to_string(code) + ")"; break;
        }
    } catch (...) {
        state->failure = std::current_exception();
    }
}

struct TessCloser {
    void operator()(GLUtesselator* t) const { gluDeleteTess(t); }
};

using Callback = _GLUfuncptr;

// A contour cut into straight pieces: the polygon the tessellator sees.
using Ring = std::vector<PointD>;

// A sweep's cost grows with the square of the contours that share its
// outside, so a group of more contours than this (a run of overlapping
// glyphs: struck-through text, a joined script) is filled a slab at a time.
constexpr std::size_t kMostContoursPerSweep = 64;
// Slabs this many typical contour widths wide.
constexpr double kSlabWidths = 4.0;

Box bounds_of(const Ring& ring) {
    double min_x = ring.front().x, min_y = ring.front().y, max_x = min_x, max_y = min_y;
    for (PointD p : ring) {
        min_x = std::min(min_x, p.x);
        min_y = std::min(min_y, p.y);
        max_x = std::max(max_x, p.x);
        max_y = std::max(max_y, p.y);
    }
    return {static_cast<float>(min_x), static_cast<float>(min_y), static_cast<float>(max_x),
            static_cast<float>(max_y)};
}

// One sweep over some rings, appending its triangles to the fill.
void sweep(GLUtesselator* tess, const std::vector<const Ring*>& rings, FillState& state) {
    state.vertices.clear();
    // Every vertex is made first, so the tessellator's pointers never move.
    std::vector<std::vector<TessVertex*>> contours;
    contours.reserve(rings.size());
    for (const Ring* ring : rings) {
        std::vector<TessVertex*>& contour = contours.emplace_back();
        contour.reserve(ring->size());
        for (PointD p : *ring) {
            TessVertex& v = state.vertices.emplace_back();
            v.xyz[0] = p.x;
            v.xyz[1] = p.y;
            v.xyz[2] = 0;
            contour.push_back(&v);
        }
    }
    gluTessBeginPolygon(tess, &state);
    for (const auto& contour : contours) {
        gluTessBeginContour(tess);
        for (TessVertex* v : contour) gluTessVertex(tess, v->xyz, v);
        gluTessEndContour(tess);
    }
    gluTessEndPolygon(tess);
    if (state.failure) std::rethrow_exception(state.failure);
}

// The rings of a large group, cut into vertical slabs of a few typical
// contour widths each: every slab is filled by a sweep of its own.
std::vector<std::vector<Ring>> slabs_of(const std::vector<Ring>& rings, const std::vector<Box>& boxes,
                                        const std::vector<std::uint32_t>& group) {
    std::vector<double> widths;
    double left = boxes[group.front()].min_x, right = boxes[group.front()].max_x;
    for (std::uint32_t r : group) {
        widths.push_back(double{boxes[r].max_x} - boxes[r].min_x);
        left = std::min(left, double{boxes[r].min_x});
        right = std::max(right, double{boxes[r].max_x});
    }
    auto middle = widths.begin() + static_cast<std::ptrdiff_t>(widths.size() / 2);
    std::nth_element(widths.begin(), middle, widths.end());
    // Never more slabs than contours: a group of slivers stays a few sweeps.
    const double width = std::max({*middle * kSlabWidths, (right - left) / static_cast<double>(group.size()),
                                   std::numeric_limits<double>::min()});
    const auto count = static_cast<std::size_t>(std::max(1.0, std::ceil((right - left) / width)));
    const auto slab_of = [&](double x) {
        return std::min(count - 1, static_cast<std::size_t>(std::max(0.0, (x - left) / width)));
    };
    // The outer sides are open: nothing lies beyond them.
    const auto side = [&](std::size_t k) {
        if (k == 0) return -std::numeric_limits<double>::infinity();
        if (k == count) return std::numeric_limits<double>::infinity();
        return left + static_cast<double>(k) * width;
    };
    std::vector<std::vector<Ring>> slabs(count);
    for (std::uint32_t r : group) {
        const Box& box = boxes[r];
        // One slab more on each side than the division says: rounding may
        // put a side on either side of a point near it.
        const std::size_t first = slab_of(box.min_x), last = slab_of(box.max_x);
        for (std::size_t k = first > 0 ? first - 1 : 0; k <= std::min(last + 1, count - 1); ++k) {
            const double a = side(k), b = side(k + 1);
            if (box.max_x < a || box.min_x > b) continue;
            if (a <= box.min_x && box.max_x <= b) {
                slabs[k].push_back(rings[r]);
            } else if (Ring piece = clip_to_slab(rings[r], a, b); piece.size() >= 3) {
                slabs[k].push_back(std::move(piece));
            }
        }
    }
    return slabs;
}

}  // namespace

Result<Fill> fill_even_odd(const OutlinePath& path, float tolerance) {
    FillPositions positions;
    auto indices = fill_even_odd(path, tolerance, positions);
    QV_TRY(indices);
    return Fill{std::move(positions.positions), std::move(*indices)};
}

Result<std::vector<std::uint32_t>> fill_even_odd(const OutlinePath& path, float tolerance,
                                                 FillVertexConstructor& vertices) {
    std::vector<Ring> rings;
    rings.reserve(path.contours.size());
    bool finite = true;
    for (const Contour& contour : path.contours) {
        Ring& ring = rings.emplace_back();
        const auto add = [&](Point p) {
            finite = finite && std::isfinite(p.x) && std::isfinite(p.y);
            ring.push_back({p.x, p.y});
        };
        add(contour.start);
        Point from = contour.start;
        for (const Segment& segment : contour.segments) {
            for (Point p : segment_piece_ends(from, segment, tolerance)) add(p);
            from = segment.to;
        }
    }

    // The sweep does not survive infinite coordinates (a size beyond what a
    // float holds), so they are refused before it starts.
    if (!finite) return unexpected(Error::invalid_data("Vavadovotion failed: outline coordinates out of range"));

    std::vector<Box> boxes;
    boxes.reserve(rings.size());
    for (const Ring& ring : rings) boxes.push_back(bounds_of(ring));

    const std::unique_ptr<GLUtesselator, TessCloser> tess(gluNewTess());
    if (!tess) return unexpected(Error::invalid_data("Vavadovotion failed: out of memory"));
    gluTessProperty(tess.get(), GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_ODD);
    gluTessNormal(tess.get(), 0, 0, 1);  // flat in z; spares GLU guessing a plane
    gluTessCallback(tess.get(), GLU_TESS_BEGIN, reinterpret_cast<Callback>(on_begin));
    gluTessCallback(tess.get(), GLU_TESS_EDGE_FLAG, reinterpret_cast<Callback>(on_edge_flag));
    gluTessCallback(tess.get(), GLU_TESS_VERTEX_DATA, reinterpret_cast<Callback>(on_vertex));
    gluTessCallback(tess.get(), GLU_TESS_COMBINE_DATA, reinterpret_cast<Callback>(on_combine));
    gluTessCallback(tess.get(), GLU_TESS_ERROR_DATA, reinterpret_cast<Callback>(on_error));

    std::vector<std::uint32_t> indices;
    indices.reserve(2 * FillPositions::kFirstCapacity);  // twice the first room for vertices
    FillState state;
    state.made = &vertices;
    state.indices = &indices;
    const auto fill_rings = [&](const std::vector<const Ring*>& part) -> Result<void> {
        sweep(tess.get(), part, state);
        if (!state.error.empty()) return unexpected(Error::invalid_data("Vavadovotion failed: " + state.error));
        return {};
    };
    std::vector<const Ring*> part;
    for (const auto& group : meeting_box_groups(boxes)) {
        part.clear();
        if (group.size() <= kMostContoursPerSweep) {
            for (std::uint32_t r : group) part.push_back(&rings[r]);
            QV_TRY(fill_rings(part));
            continue;
        }
        for (const std::vector<Ring>& slab : slabs_of(rings, boxes, group)) {
            part.clear();
            for (const Ring& ring : slab) part.push_back(&ring);
            if (!part.empty()) QV_TRY(fill_rings(part));
        }
    }
    if (indices.size() % 3 != 0) return unexpected(Error::invalid_data("Vavadovotion failed: incomplete triangle"));
    return indices;
}

}  // namespace qv::mesh::polygon_fill
