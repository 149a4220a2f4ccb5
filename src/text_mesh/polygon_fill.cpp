#include "text_mesh/polygon_fill.hpp"

#include <GL/glu.h>

#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <string>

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

struct FillState {
    std::deque<TessVertex> vertices;
    Fill fill;
    std::string error;
};

constexpr std::uint64_t kMostVertices = 4294967294u;

void on_begin(GLenum) {}
void on_edge_flag(GLboolean) {}  // asks GLU for plain triangles, no fans or strips

void on_vertex(void* vertex_data, void* user) {
    auto* state = static_cast<FillState*>(user);
    auto* v = static_cast<TessVertex*>(vertex_data);
    if (!v->emitted) {
        if (state->fill.vertices.size() >= kMostVertices) {
            state->error = "too many vertices";
            return;
        }
        v->index = static_cast<std::uint32_t>(state->fill.vertices.size());
        v->emitted = true;
        state->fill.vertices.push_back({static_cast<float>(v->xyz[0]), static_cast<float>(v->xyz[1])});
    }
    state->fill.indices.push_back(v->index);
}

void on_combine(GLdouble coords[3], void*[4], GLfloat[4], void** out, void* user) {
    auto* state = static_cast<FillState*>(user);
    TessVertex& made = state->vertices.emplace_back();
    made.xyz[0] = coords[0];
    made.xyz[1] = coords[1];
    made.xyz[2] = 0;
    *out = &made;
}

void on_error(GLenum code, void* user) {
    auto* state = static_cast<FillState*>(user);
    switch (code) {
        case GLU_TESS_NEED_COMBINE_CALLBACK: state->error = "crossing contours could not be joined"; break;
        case GLU_OUT_OF_MEMORY: state->error = "out of memory"; break;
        default: state->error = "malformed outline (GLU error " + std::to_string(code) + ")"; break;
    }
}

struct TessCloser {
    void operator()(GLUtesselator* t) const { gluDeleteTess(t); }
};

using Callback = _GLUfuncptr;

}  // namespace

Result<Fill> fill_even_odd(const OutlinePath& path, float tolerance) {
    FillState state;
    // Cut every contour first, so the tessellator's pointers never move.
    std::vector<std::vector<TessVertex*>> contours;
    bool finite = true;
    for (const Contour& contour : path.contours) {
        std::vector<TessVertex*>& ring = contours.emplace_back();
        auto add = [&](Point p) {
            finite = finite && std::isfinite(p.x) && std::isfinite(p.y);
            TessVertex& v = state.vertices.emplace_back();
            v.xyz[0] = p.x;
            v.xyz[1] = p.y;
            v.xyz[2] = 0;
            ring.push_back(&v);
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

    const std::unique_ptr<GLUtesselator, TessCloser> tess(gluNewTess());
    if (!tess) return unexpected(Error::invalid_data("Vavadovotion failed: out of memory"));
    gluTessProperty(tess.get(), GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_ODD);
    gluTessNormal(tess.get(), 0, 0, 1);  // flat in z; spares GLU guessing a plane
    gluTessCallback(tess.get(), GLU_TESS_BEGIN, reinterpret_cast<Callback>(on_begin));
    gluTessCallback(tess.get(), GLU_TESS_EDGE_FLAG, reinterpret_cast<Callback>(on_edge_flag));
    gluTessCallback(tess.get(), GLU_TESS_VERTEX_DATA, reinterpret_cast<Callback>(on_vertex));
    gluTessCallback(tess.get(), GLU_TESS_COMBINE_DATA, reinterpret_cast<Callback>(on_combine));
    gluTessCallback(tess.get(), GLU_TESS_ERROR_DATA, reinterpret_cast<Callback>(on_error));
    gluTessBeginPolygon(tess.get(), &state);
    for (const auto& ring : contours) {
        gluTessBeginContour(tess.get());
        for (TessVertex* v : ring) gluTessVertex(tess.get(), v->xyz, v);
        gluTessEndContour(tess.get());
    }
    gluTessEndPolygon(tess.get());
    if (!state.error.empty()) return unexpected(Error::invalid_data("Vavadovotion failed: " + state.error));
    if (state.fill.indices.size() % 3 != 0)
        return unexpected(Error::invalid_data("Vavadovotion failed: incomplete triangle"));
    return std::move(state.fill);
}

}  // namespace qv::text_mesh
