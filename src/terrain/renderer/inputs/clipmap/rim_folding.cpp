#include "terrain/renderer/inputs/clipmap/rim_folding.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "foundation/util/parallel_chunks.hpp"

namespace qv::terrain::renderer {

namespace {

// How far past half the span a coordinate must lie for its clamp to be
// certain: the stage's quotient is within a few units in the last place
// of the exact one, and this is 2^12 times wider than one unit in 2^24.
constexpr double kRimMargin = 1.0 / 4096.0;

bool same_coordinate_bits(float a, float b) noexcept { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

struct FoldedCorner {
    bool placeable = false;  // flat, with a finite planar position
    std::array<RimSide, 2> side{RimSide::between, RimSide::between};
    bool past_rim() const noexcept { return side[0] != RimSide::between || side[1] != RimSide::between; }
};

FoldedCorner fold_of(const terrain::clipmap::ClipmapVertex& v, std::array<float, 2> span) noexcept {
    FoldedCorner corner;
    // A planetary vertex (or a NaN ring index) takes another path through
    // the stage; a non-finite coordinate spoils the other one in the
    // instance transform's product.
    corner.placeable = v.morph_data[1] >= 0.0f && std::isfinite(v.position[0]) && std::isfinite(v.position[1]);
    if (!corner.placeable) return corner;
    corner.side = {rim_side(v.position[0], span[0]), rim_side(v.position[1], span[1])};
    return corner;
}

// Inside the field a vertex may morph or hang as a skirt: only vertices
// past the rim are placed by their clamped coordinate alone.
bool folded_past_rim(const FoldedCorner& corner) noexcept { return corner.placeable && corner.past_rim(); }

// Two vertices past the rim: on each axis their coordinates are bit-equal
// (the stage computes the same from them) or clamp to the same side.
bool same_point(const terrain::clipmap::ClipmapVertex& a, const FoldedCorner& fa, const terrain::clipmap::ClipmapVertex& b,
                const FoldedCorner& fb) noexcept {
    for (int axis = 0; axis < 2; ++axis) {
        const bool equal = same_coordinate_bits(a.position[axis], b.position[axis]);
        const bool clamped_alike = fa.side[axis] != RimSide::between && fa.side[axis] == fb.side[axis];
        if (!equal && !clamped_alike) return false;
    }
    return true;
}

}  // namespace

RimSide rim_side(float coordinate, float span) noexcept {
    if (!(std::isfinite(span) && span > 0.0f)) return RimSide::between;
    // Exact in double: a 24-bit span times 1 + 2^-12 needs 37 bits.
    const double past = 0.5 * static_cast<double>(span) * (1.0 + kRimMargin);
    const double c = coordinate;
    if (c >= past) return RimSide::above;
    if (c <= -past) return RimSide::below;
    return RimSide::between;  // NaN too
}

bool triangle_folds_away(const terrain::clipmap::ClipmapVertex& a, const terrain::clipmap::ClipmapVertex& b,
                         const terrain::clipmap::ClipmapVertex& c, std::array<float, 2> span) noexcept {
    const FoldedCorner fa = fold_of(a, span);
    const FoldedCorner fb = fold_of(b, span);
    const FoldedCorner fc = fold_of(c, span);
    if (!folded_past_rim(fa) || !folded_past_rim(fb) || !folded_past_rim(fc)) return false;
    return same_point(a, fa, b, fb) || same_point(b, fb, c, fc) || same_point(a, fa, c, fc);
}

std::size_t keep_drawable_triangles(std::span<std::uint32_t> indices,
                                    std::span<const terrain::clipmap::ClipmapVertex> vertices,
                                    std::array<float, 2> span) noexcept {
    const std::size_t whole = indices.size() / 3 * 3;
    std::size_t write = 0;
    for (std::size_t t = 0; t < whole; t += 3) {
        const std::uint32_t i0 = indices[t], i1 = indices[t + 1], i2 = indices[t + 2];
        const bool known = i0 < vertices.size() && i1 < vertices.size() && i2 < vertices.size();
        if (known && triangle_folds_away(vertices[i0], vertices[i1], vertices[i2], span)) continue;
        indices[write] = i0;
        indices[write + 1] = i1;
        indices[write + 2] = i2;
        write += 3;
    }
    for (std::size_t t = whole; t < indices.size(); ++t) indices[write++] = indices[t];
    return write;
}

void drop_folded_triangles(terrain::clipmap::ClipmapMesh& mesh, std::array<float, 2> span) {
    std::vector<terrain::clipmap::RingRange*> runs{&mesh.center};
    for (terrain::clipmap::RingRange& ring : mesh.rings) runs.push_back(&ring);
    std::size_t end = 0;
    for (const terrain::clipmap::RingRange* run : runs) {
        if (run->first_index != end) return;
        end += run->index_count;
    }
    if (end != mesh.indices.size()) return;

    // Each run keeps its drawable triangles within its own slice, side by
    // side; then the runs close up in order.
    std::vector<std::size_t> kept_per_run(runs.size());
    foundation::util::parallel_chunks(runs.size(), 1, foundation::util::usable_thread_count(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t r = begin; r < end; ++r) {
            const std::span<std::uint32_t> own(mesh.indices.data() + runs[r]->first_index, runs[r]->index_count);
            kept_per_run[r] = keep_drawable_triangles(own, mesh.vertices, span);
        }
    });
    std::size_t write = 0;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        terrain::clipmap::RingRange* run = runs[r];
        const std::span<std::uint32_t> own(mesh.indices.data() + run->first_index, run->index_count);
        const std::size_t kept = kept_per_run[r];
        // Moving left within the list: the kept indices never overtake
        // the ones still to be read.
        if (write != run->first_index)
            std::copy(own.begin(), own.begin() + static_cast<std::ptrdiff_t>(kept), mesh.indices.begin() + write);
        run->first_index = static_cast<std::uint32_t>(write);
        run->index_count = static_cast<std::uint32_t>(kept);
        write += kept;
    }
    mesh.indices.resize(write);
}

}  // namespace qv::terrain::renderer
