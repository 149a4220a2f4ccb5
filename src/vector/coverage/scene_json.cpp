/*
 * Turns JSON text into a CoverageSceneInput and a scene back into its canonical text. Decoding
 * passes one RecordStream down the nested read functions, from scene to layer to polygon or
 * polyline to points. Each fills an object its caller owns, and a false result ends the whole
 * descent, leaving the fault in the stream for decode_coverage_scene to report. Writing goes the
 * other way: the canonical functions build the text of the inner values first and place it in the
 * outer ones.
 */
#include "vector/coverage/scene_json.hpp"

#include <span>

#include "foundation/json/record_stream.hpp"
#include "foundation/util/json_text.hpp"

namespace qv::vector::coverage {

namespace {

using foundation::json::FieldSpec;
using foundation::json::RecordStream;
using foundation::json::UnknownMembers;

// Schema depth: scene, layers, layer, polygons, polygon, holes, ring, point.
// Values skipped past a record's last member are checked within this limit.
constexpr std::size_t kSceneNesting = 128;

// An entry's position is the index its reader receives: here 0 is width, 1 is height and 2 is
// layers. A table and the reader using it have to change together, or values land in the wrong
// members.
constexpr FieldSpec kSceneFields[] = {{"width", true}, {"height", true}, {"layers", true}};
// The three optional members leave their defaults when absent: no polygons, no polylines and no
// grid.
constexpr FieldSpec kLayerFields[] = {{"name", true},      {"quality", true},   {"fill_rule", true},
                                      {"color", true},     {"polygons", false}, {"polylines", false},
                                      {"polygon_grid", false}};
constexpr FieldSpec kPolygonFields[] = {{"exterior", true}, {"holes", false, true}};
constexpr FieldSpec kPolylineFields[] = {{"path", true}, {"width", true}, {"cap", true}, {"join", true}};
constexpr FieldSpec kGridFields[] = {{"columns", true}, {"rows", true}, {"origin", true}, {"cell_size", true}};

constexpr std::string_view kSequence = "a sequence";

// Appends to out without clearing it, so callers pass a vector that is still empty. A failed read
// leaves a half-filled point behind, which does no harm because decode_coverage_scene then drops
// the whole scene.
bool read_points(RecordStream& s, std::vector<CoveragePoint>& out) {
    return s.read_sequence(kSequence, [&](std::size_t) {
        out.emplace_back();
        return s.read_f32_array(out.back());
    });
}

bool read_polygon(RecordStream& s, CoveragePolygonInput& polygon) {
    return s.read_record("CoveragePolygonInput", kPolygonFields, UnknownMembers::Refuse, [&](std::size_t index) {
        if (index == 0) return read_points(s, polygon.exterior);
        return s.read_sequence(kSequence, [&](std::size_t) {
            // The ring is appended before it is read, so that read_points can fill it in place.
            // The reference from back() stays valid because holes does not grow again until this
            // ring is done.
            polygon.holes.emplace_back();
            return read_points(s, polygon.holes.back());
        });
    });
}

bool read_polyline(RecordStream& s, CoveragePolylineInput& line) {
    return s.read_record("CoveragePolylineInput", kPolylineFields, UnknownMembers::Refuse, [&](std::size_t index) {
        switch (index) {
            case 0: return read_points(s, line.path);
            case 1: return s.read_f32(line.width);
            case 2: return s.read_string(line.cap);
            // The default case stands for index 3, join. A member added to the table would also
            // end up here unless it gets its own case.
            default: return s.read_string(line.join);
        }
    });
}

bool read_grid(RecordStream& s, CoverageGridInput& grid) {
    return s.read_record("CoverageGridInput", kGridFields, UnknownMembers::Refuse, [&](std::size_t index) {
        switch (index) {
            case 0: return s.read_u32(grid.columns);
            case 1: return s.read_u32(grid.rows);
            case 2: return s.read_f32_array(grid.origin);
            default: return s.read_f32_array(grid.cell_size);
        }
    });
}

bool read_layer(RecordStream& s, CoverageLayerInput& layer) {
    return s.read_record("CoverageLayerInput", kLayerFields, UnknownMembers::Refuse, [&](std::size_t index) {
        switch (index) {
            case 0: return s.read_string(layer.name);
            case 1: return s.read_string(layer.quality);
            case 2: return s.read_string(layer.fill_rule);
            case 3: return s.read_f32_array(layer.color);
            case 4:
                return s.read_sequence(kSequence, [&](std::size_t) {
                    layer.polygons.emplace_back();
                    return read_polygon(s, layer.polygons.back());
                });
            case 5:
                return s.read_sequence(kSequence, [&](std::size_t) {
                    layer.polylines.emplace_back();
                    return read_polyline(s, layer.polylines.back());
                });
            default: {
                bool is_null = false;
                // Two answers come back: the return value says whether the look ahead worked, and
                // is_null whether the value is null.
                if (!s.next_is_null(is_null)) return false;
                if (is_null) {
                    // An explicit null gives the same state as leaving the member out, so both end
                    // up as one canonical text.
                    layer.polygon_grid.reset();
                    return true;
                }
                // The optional must hold a grid before read_grid can be given a reference to it.
                layer.polygon_grid.emplace();
                return read_grid(s, *layer.polygon_grid);
            }
        }
    });
}

bool read_scene(RecordStream& s, CoverageSceneInput& scene) {
    return s.read_record("CoverageSceneInput", kSceneFields, UnknownMembers::Refuse, [&](std::size_t index) {
        switch (index) {
            case 0: return s.read_u32(scene.width);
            case 1: return s.read_u32(scene.height);
            default:
                return s.read_sequence(kSequence, [&](std::size_t) {
                    scene.layers.emplace_back();
                    return read_layer(s, scene.layers.back());
                });
        }
    });
}

namespace cj = ::qv::foundation::util::json;

// Points keep their input order. A ring that starts at another vertex therefore has another
// canonical text, even though it outlines the same area.
std::string canonical_points(std::span<const CoveragePoint> points) {
    cj::ArrayWriter array;
    for (const CoveragePoint& p : points) array.item(cj::number_array(p));
    return array.finish();
}

std::string canonical_polygon(const CoveragePolygonInput& polygon) {
    cj::ArrayWriter holes;
    for (const auto& hole : polygon.holes) holes.item(canonical_points(hole));
    // holes is written even when there are none, so leaving the member out and giving an empty
    // array lead to the same text.
    return cj::ObjectWriter().member("exterior", canonical_points(polygon.exterior)).member("holes", holes.finish()).finish();
}

std::string canonical_polyline(const CoveragePolylineInput& line) {
    // member takes finished JSON text, which is why strings pass through quote and numbers are
    // formatted first.
    return cj::ObjectWriter()
        .member("path", canonical_points(line.path))
        .member("width", cj::number_or_null(line.width))
        .member("cap", cj::quote(line.cap))
        .member("join", cj::quote(line.join))
        .finish();
}

std::string canonical_grid(const std::optional<CoverageGridInput>& grid) {
    if (!grid) return "null";
    return cj::ObjectWriter()
        .member("columns", cj::unsigned_number(grid->columns))
        .member("rows", cj::unsigned_number(grid->rows))
        .member("origin", cj::number_array(grid->origin))
        .member("cell_size", cj::number_array(grid->cell_size))
        .finish();
}

std::string canonical_layer(const CoverageLayerInput& layer) {
    cj::ArrayWriter polygons;
    for (const auto& polygon : layer.polygons) polygons.item(canonical_polygon(polygon));
    cj::ArrayWriter polylines;
    for (const auto& line : layer.polylines) polylines.item(canonical_polyline(line));
    // The order of these calls is part of the canonical form: moving one changes the text of every
    // layer.
    return cj::ObjectWriter()
        .member("name", cj::quote(layer.name))
        .member("quality", cj::quote(layer.quality))
        .member("fill_rule", cj::quote(layer.fill_rule))
        .member("color", cj::number_array(layer.color))
        .member("polygons", polygons.finish())
        .member("polylines", polylines.finish())
        .member("polygon_grid", canonical_grid(layer.polygon_grid))
        .finish();
}

}  // namespace

Result<CoverageSceneInput> decode_coverage_scene(std::string_view text) {
    RecordStream stream(text, kSceneNesting);
    CoverageSceneInput scene;
    // finish runs only after read_scene has succeeded, so the reported fault comes from the first
    // of the two that failed.
    if (!read_scene(stream, scene) || !stream.finish())
        return unexpected(Error::upload("vector_coverage_scene_json: " + stream.fault().text()));
    return scene;
}

std::string canonical_coverage_scene_json(const CoverageSceneInput& scene) {
    cj::ArrayWriter layers;
    for (const auto& layer : scene.layers) layers.item(canonical_layer(layer));
    return cj::ObjectWriter()
        .member("width", cj::unsigned_number(scene.width))
        .member("height", cj::unsigned_number(scene.height))
        .member("layers", layers.finish())
        .finish();
}

}  // namespace qv::vector::coverage
