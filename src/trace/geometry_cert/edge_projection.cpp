/*
 * Each certified event becomes one kernel record here, and the whole batch is refused at the first
 * event that does not fit. The batch function checks the sample indices first and computes a
 * single sampling weight that all events share. It then has every event checked and rounded to f32
 * with a radius per value, and collects the results in input order. The unrounded intervals travel
 * beside the record, so that it can still be compared with them.
 */
#include "trace/geometry_cert/edge_projection.hpp"

#include <bit>
#include <cmath>

#include "trace/geometry_cert/f32_bounds.hpp"

namespace qv::trace::geometry_cert {

namespace {

std::uint32_t f32_bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// The cell index as the record's f32 lane, when f32 holds it exactly.
bool cell_index_as_f32(std::uint64_t index, float& out) {
    // The conversion rounds, so the index is converted back and compared: 16777217 becomes
    // 16777216.0f and is refused. The range test must come first, because an index near the top of
    // 64 bits rounds up to 2^64, and converting that back would be undefined.
    const float f = static_cast<float>(index);
    if (!(f >= 0.0f) || f >= 18446744073709551616.0f) return false;
    if (static_cast<std::uint64_t>(f) != index) return false;
    out = f;
    return true;
}

CertResult<ProjectedEvent> project_one(const CertifiedEvent& e, const EdgeProjectionInput& input, Iv weight) {
    if (!(e.camera == input.camera)) return refuse(Uncertifiable::InvalidInput);
    if (e.px >= input.width || e.py >= input.height) return refuse(Uncertifiable::InvalidInput);
    // Both factors are widened before the multiplication, so the product cannot wrap in 32 bits;
    // the result must then fit the record's u32 lane. With width 1920, px 5 and py 2 give 3845.
    const std::uint64_t pixel = static_cast<std::uint64_t>(e.px) + static_cast<std::uint64_t>(e.py) * input.width;
    if (pixel > 0xFFFFFFFFull) return refuse(Uncertifiable::InvalidInput);

    ProjectedEvent p;
    std::array<float, 3> receiver{}, normal{}, grad{};
    for (int axis = 0; axis < 3; ++axis) {
        auto r = project_f32(e.point[axis].lo, e.point[axis].hi);
        if (!r) return refuse(r.error());
        auto n = project_f32(e.normal[axis].lo, e.normal[axis].hi);
        if (!n) return refuse(n.error());
        // The sampling weight is multiplied in before rounding, so the gradient's radius covers
        // the width of the weight as well as that of the event's own gradient.
        auto scaled = Iv::mul(e.grad_weight[axis], weight);
        if (!scaled) return refuse(scaled.error());
        auto g = project_f32(scaled.value().lo, scaled.value().hi);
        if (!g) return refuse(g.error());
        receiver[axis] = r.value().centre;
        normal[axis] = n.value().centre;
        grad[axis] = g.value().centre;
        p.radii[axis] = r.value().radius;
        p.radii[3 + axis] = n.value().radius;
        p.radii[6 + axis] = g.value().radius;
    }
    // The test takes the rounded x and z, since those are what the record holds; the interval
    // itself being inside the cell would not be enough.
    if (!receiver_stays_in_cell(e, receiver[0], receiver[2])) return refuse(Uncertifiable::Density);
    float col = 0.0f, row = 0.0f;
    if (!cell_index_as_f32(e.col, col) || !cell_index_as_f32(e.row, row)) return refuse(Uncertifiable::Density);
    // The kernel's length test, in its f32 order.
    const float xx = normal[0] * normal[0], yy = normal[1] * normal[1], zz = normal[2] * normal[2];
    const float length2 = zz + (yy + xx);
    // A nonzero normal can still fail: components near 1e-30 have squares that underflow to 0, and
    // components near 1e20 overflow to infinity.
    if (!std::isfinite(length2) || length2 == 0.0f) return refuse(Uncertifiable::Density);

    // The narrowing of frame and sample loses nothing only because project_certified_events has
    // already refused values above 32 bits.
    p.gpu_record = {static_cast<std::uint32_t>(pixel),
                    static_cast<std::uint32_t>(input.frame),
                    static_cast<std::uint32_t>(input.sample),
                    1u,
                    f32_bits(receiver[0]),
                    f32_bits(receiver[1]),
                    f32_bits(receiver[2]),
                    f32_bits(col),
                    f32_bits(normal[0]),
                    f32_bits(normal[1]),
                    f32_bits(normal[2]),
                    f32_bits(row),
                    f32_bits(grad[0]),
                    f32_bits(grad[1]),
                    f32_bits(grad[2]),
                    f32_bits(0.0f)};
    p.x0 = e.x0;
    p.x1 = e.x1;
    p.z0 = e.z0;
    p.z1 = e.z1;
    p.density_record = e.density_record;
    p.receiver = e.point;
    p.col = e.col;
    p.row = e.row;
    p.camera = e.camera;
    p.omega = e.sun_dir;
    return p;
}

}  // namespace

CertResult<Iv> edge_sample_weight(const EdgeProjectionInput& input) {
    // Two 32-bit factors can have a product beyond 2^53, which a double may round, hence the
    // outward step before the other factors are multiplied in.
    const double pixels = static_cast<double>(input.width) * static_cast<double>(input.height);
    auto n = stepped(pixels, pixels);
    if (!n) return refuse(Uncertifiable::UnresolvedRoot);
    Iv weight = n.value();
    for (std::uint64_t factor : {input.replicates, input.frames, input.spp}) {
        auto next = Iv::mul(weight, Iv::point(static_cast<double>(factor)));
        if (!next) return refuse(next.error());
        weight = next.value();
    }
    return weight;
}

CertResult<TrackedVec<ProjectedEvent>> project_certified_events(const TrackedVec<CertifiedEvent>& events,
                                                                const EdgeProjectionInput& input) {
    // The strict comparisons also refuse a zero spp or a zero frame count, since no unsigned index
    // lies below zero.
    if (input.sample >= input.spp || input.height == 0 || input.frame >= input.frames)
        return refuse(Uncertifiable::InvalidInput);
    if (input.frame > 0xFFFFFFFFull || input.sample > 0xFFFFFFFFull) return refuse(Uncertifiable::InvalidInput);
    auto weight = edge_sample_weight(input);
    if (!weight) return refuse(weight.error());
    TrackedVec<ProjectedEvent> projected("inverse-cert-projected-events");
    if (!events.empty()) {
        auto reserved = projected.reserve(events.size());
        if (!reserved) return refuse(reserved.error());
    }
    for (std::size_t i = 0; i < events.size(); ++i) {
        auto one = project_one(events[i], input, weight.value());
        if (!one) return refuse(one.error());
        auto pushed = projected.push_back(one.value());
        if (!pushed) return refuse(pushed.error());
    }
    return projected;
}

}  // namespace qv::trace::geometry_cert
