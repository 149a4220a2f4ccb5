/*
 * Serializes a result with each count written ahead of the items it counts, so that different ring
 * structures cannot run together into the same bytes.
 */
#include "vector/overlay/verification/result_record.hpp"

#include <bit>
#include <cstdint>

namespace qv::vector::overlay::verification {

namespace {

void append_u64(std::string& out, std::uint64_t value) {
    // Shifting fixes the byte order whatever the host's: 258 becomes 2, 1 and six zeros.
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

void append_ring(std::string& out, const model::Ring& ring) {
    append_u64(out, ring.size());
    for (const model::Point& p : ring) {
        // The bit pattern is kept, so 0.0 and -0.0 give different records.
        append_u64(out, std::bit_cast<std::uint64_t>(p.x));
        append_u64(out, std::bit_cast<std::uint64_t>(p.y));
    }
}

}  // namespace

void append_result_record(std::string& out, model::BooleanOp op, const model::MultiPolygon& geometry) {
    out.push_back(static_cast<char>(op));
    append_u64(out, geometry.polygons.size());
    for (const model::Polygon& polygon : geometry.polygons) {
        append_u64(out, polygon.holes.size());
        append_ring(out, polygon.exterior);
        for (const model::Ring& hole : polygon.holes) append_ring(out, hole);
    }
}

}  // namespace qv::vector::overlay::verification
