#include "text_mesh/polygon_fill.hpp"

#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <string>

#include "text_mesh/contour_groups.hpp"
#include "text_mesh/curve_pieces.hpp"

namespace qv::text_mesh {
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
    Fill* fill = nullptr;             // shared by all sweeps
    std::string error;
    std::exception_ptr failure;

    bool stopped() const noexcept { return failure || !error.empty(); }
};

constexpr std::uint64_t kMostVertices = 4294967294u;

void on_begin(GLenum) {}
void on_edge_flag(GLboolean) {}  // asks GLU for plain triangles, no fans or strips

void on_vertex(void* vertex_data, void* user) {
    auto* state = static_cast<FillState*>(user);
    if (state->stopped()) return;
    auto* v = static_cast<TessVertex*>(vertex_data);
    try {
        Fill& fill = *state->fill;
        if (!v->emitted) {
            if (fill.vertices.size() >= kMostVertices) {
                state->error = "too many vertices";
                return;
            }
            v->index = static_cast<std::uint32_t>(fill.vertices.size());
            v->emitted = true;
            fill.vertices.push_back({static_cast<float>(v->xyz[0]), static_cast<float>(v->xyz[1])});
        }
        fill.indices.push_back(v->index);
    } catch (...) {
        state->failure = std::current_exception();
    }
}

void on_combine(GLdouble coords[3], void*[4], GLfloat[4], void** out, void* user) {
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

void on_error(GLenum code, void* user) {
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
using Ring = std::vector<Point>;

Box bounds_of(const Ring& ring) {
    Box box{ring.front().x, ring.front().y, ring.front().x, ring.front().y};
    for (Point p : ring) {
        box.min_x = std::min(box.min_x, p.x);
        box.min_y = std::min(box.min_y, p.y);
        box.max_x = std::max(box.max_x, p.x);
        box.max_y = std::max(box.max_y, p.y);
    }
    return box;
}

// One sweep over the rings of a group, appending its triangles to the fill.
void sweep(GLUtesselator* tess, const std::vector<Ring>& rings, const std::vector<std::uint32_t>& group,
           FillState& state) {
    state.vertices.clear();
    // Every vertex is made first, so the tessellator's pointers never move.
    std::vector<std::vector<TessVertex*>> contours;
    contours.reserve(group.size());
    for (std::uint32_t r : group) {
        std::vector<TessVertex*>& contour = contours.emplace_back();
        contour.reserve(rings[r].size());
        for (Point p : rings[r]) {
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

}  // namespace

Result<Fill> fill_even_odd(const OutlinePath& path, float tolerance) {
    std::vector<Ring> rings;
    rings.reserve(path.contours.size());
    bool finite = true;
    for (const Contour& contour : path.contours) {
        Ring& ring = rings.emplace_back();
        ring.push_back(contour.start);
        Point from = contour.start;
        for (const Segment& segment : contour.segments) {
            for (Point p : segment_piece_ends(from, segment, tolerance)) ring.push_back(p);
            from = segment.to;
        }
        for (Point p : ring) finite = finite && std::isfinite(p.x) && std::isfinite(p.y);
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

    Fill fill;
    FillState state;
    state.fill = &fill;
    for (const auto& group : meeting_box_groups(boxes)) {
        sweep(tess.get(), rings, group, state);
        if (!state.error.empty()) return unexpected(Error::invalid_data("Vavadovotion failed: " + state.error));
    }
    if (fill.indices.size() % 3 != 0) return unexpected(Error::invalid_data("Vavadovotion failed: incomplete triangle"));
    return fill;
}

}  // namespace qv::text_mesh
