// Turns a decoded coverage scene into boundary-piece records: polygon rings
// into their edges (normalised so that an exterior's inside winds -1 and a
// hole's +1), grid cells into square rings, and round-capped strokes into
// one capsule per segment (two side lines and two half circles); the
// nonzero rule unites neighbouring capsules into round joins. Every error is
// an Upload error whose message starts "vector_coverage_"; the first one
// aborts the whole ingest.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "foundation/core/error.hpp"
#include "vector/coverage/primitive_records.hpp"
#include "vector/coverage/scene_input.hpp"
#include "vector/store/vector_definitions.hpp"

namespace qv::vector::coverage {

// The records one scene may hold: the 512 MiB bin budget must also hold at
// least one tile counter and one index besides them, so no scene of more
// could ever be binned; and a grid's cell count is the caller's number.
inline constexpr std::size_t kCoverageRecordBudget = 536870912;
inline constexpr std::size_t kMaxCoverageRecords = (kCoverageRecordBudget - 56) / sizeof(PrimitiveRecord);

class CoverageGeometryBuilder {
public:
    CoverageGeometryBuilder(std::uint32_t width, std::uint32_t height) : width_(width), height_(height) {}

    // The next stable id; every attempt to emit a piece takes one before
    // the piece is checked, so a piece dropped leaves a gap.
    Result<std::uint32_t> take_id();
    // Appends a layer; its index is the table length before.
    Result<std::uint32_t> add_layer(CoverageGeometryLayer layer);
    std::size_t layer_count() const { return layers_.size(); }
    // At most one line record: none for a non-finite or zero-length line.
    Result<void> push_line(std::uint32_t layer, const CoverageBox& bin, float x0, float y0, float x1, float y1);
    // The half circle from `start_angle` (radians) turning through -pi, as
    // two or three arc records split at the quarter turns it crosses.
    Result<void> push_arc(std::uint32_t layer, const CoverageBox& bin, float cx, float cy, float r, double start_angle);
    // One ring: a repeated closing vertex and near-coincident vertices are
    // dropped, the orientation is made an exterior's or a hole's.
    Result<void> push_ring(std::uint32_t layer, std::span<const store::VectorPoint> points, bool exterior);
    // The exterior, then every hole; the style is not read.
    Result<void> push_polygon(std::uint32_t layer, const store::PolygonDef& polygon);
    // One stroked polyline with round caps and joins.
    Result<void> push_stroke(std::uint32_t layer, const CoveragePolylineInput& line);
    // How many more lines can be emitted before the id range or the record
    // budget refuses one, and the error that refuses the next.
    std::uint64_t lines_left() const;
    Unexpected<Error> line_refusal() const;
    Result<CoverageGeometry> finish() &&;

private:
    static Unexpected<Error> record_budget_error();
    Result<void> append(const PrimitiveRecord& record);

    std::vector<PrimitiveRecord> primitives_;
    std::vector<CoverageGeometryLayer> layers_;
    // Arc split parameters, reused by every arc.
    std::vector<double> arc_parameters_;
    std::uint32_t width_;
    std::uint32_t height_;
    std::uint32_t next_id_ = 0;
};

Result<CoverageGeometry> ingest_coverage_scene(const CoverageSceneInput& scene);

}  // namespace qv::vector::coverage
