/*
 * Reads each chunk's audits and sums back from the GPU, has them checked against a context built
 * on the host, and adds the accepted sums into one aggregate that is then joined to the smooth sun
 * gradient. The edge passes must have been submitted before validate_edge_work runs, since it
 * reads what they wrote. Chunks are taken in list order and the first refusal ends the run, so a
 * caller gets the aggregate of all chunks or an error.
 */
#include "trace/inverse/edge_validate.hpp"

#include <cstring>
#include <string>

#include "trace/geometry_cert/audit_validation.hpp"
#include "trace/geometry_cert/gpu_audit.hpp"
#include "trace/hybrid/terrain_reference_uniforms.hpp"
#include "trace/inverse/grads.hpp"

namespace qv::trace::inverse {

namespace gc = geometry_cert;

namespace {

constexpr std::uint64_t kEdgeSumBytes = 12;

// The message brings its own separator, so callers end it with a colon and a space before the
// kind's name is appended.
Error edge_validation_error(std::string_view message, gc::Uncertifiable kind) {
    return Error::render(std::string(message) + std::string(gc::uncertifiable_name(kind)));
}

}  // namespace

// Gathers three sources: scene values from the input, the expected provenance from the work and
// the loss weights from the chunk. The indices into the terrain block follow its uniform layout
// and have to change with it.
gc::AuditContext edge_audit_context(const EdgeValidationInput& input, const EdgeWork& work, const EdgeChunk& chunk) {
    gc::AuditContext c;
    c.heights = input.heights;
    c.width = input.dem_w;
    c.height = input.dem_h;
    c.origin_x = input.terrain.origin_spacing[0];
    c.origin_z = input.terrain.origin_spacing[1];
    c.spacing_x = input.terrain.origin_spacing[2];
    c.spacing_z = input.terrain.origin_spacing[3];
    c.exaggeration = input.terrain.h_params[2];
    c.env_intensity = input.terrain.h_params[3];
    c.turbidity_excess = input.terrain.albedo_pad[3];
    c.terrain_flags = input.terrain.mips[1];
    c.env_w = input.terrain.mips[2];
    c.env_h = input.terrain.mips[3];
    c.albedo = input.albedo;
    c.environment = input.environment;
    // Without an environment the map size is forced to 0, so the context never claims texels that
    // its span does not hold.
    c.environment_map_w = input.environment.empty() ? 0 : input.environment_w;
    c.environment_map_h = input.environment.empty() ? 0 : input.environment_h;
    // validate_edge_work refuses an out-of-range replicate before it gets here; the 0 only keeps a
    // direct caller from reading past the seed list.
    const std::uint32_t seed = work.replicate < input.seeds.size() ? input.seeds[work.replicate] : 0u;
    c.seed_hi = seed;
    c.seed_lo = trace::hybrid::terrain_seed_lo(seed);
    c.expected = work.expected;
    c.light_dir = {input.lighting.light_dir[0], input.lighting.light_dir[1], input.lighting.light_dir[2]};
    c.light_color = {input.lighting.light_color[0], input.lighting.light_color[1], input.lighting.light_color[2]};
    c.normal_offset = 0.001;
    c.t_min = 0.001;
    c.t_max = 1e30;
    c.structure_weight = chunk.structure_weight;
    c.replicate_weight = chunk.replicate_reciprocal;
    c.frame_sample_weight = chunk.sample_reciprocal;
    c.pixel_weight = chunk.pixel_reciprocal;
    c.jump_divisor = chunk.replicate_reciprocal;
    return c;
}

// Decodes, checks the sum size, validates and only then adds, so the aggregate is not touched by a
// chunk that failed an earlier step.
Result<void> accumulate_edge_chunk(gc::EdgeAggregate& aggregate, const gc::AuditContext& context,
                                   std::span<const gc::ProjectedEvent> events,
                                   std::span<const std::uint8_t> audit_bytes, std::span<const std::uint8_t> sum_bytes) {
    auto audits = gc::decode_gpu_audit_bytes(audit_bytes);
    if (!audits) return unexpected(edge_validation_error("inverse edge GPU audit decode rejected: ", audits.error()));
    if (sum_bytes.size() < kEdgeSumBytes)
        return unexpected(Error::render("inverse edge sum readback of " + std::to_string(sum_bytes.size()) +
                                        " bytes holds fewer than three f32 sums"));
    std::array<float, 3> sums{};
    // Copied and not cast, because a byte span promises no float alignment. Bytes after the first
    // 12 are ignored.
    std::memcpy(sums.data(), sum_bytes.data(), kEdgeSumBytes);
    auto validated =
        gc::validate_gpu_audits(context, events, audits->items(), sums);
    if (!validated) return unexpected(edge_validation_error("inverse edge GPU audit rejected: ", validated.error()));
    auto added = gc::accumulate_validated_chunk(aggregate, validated->sums, sums);
    if (!added)
        return unexpected(
            edge_validation_error("inverse edge host accumulation rejected validated chunk: ", added.error()));
    return {};
}

// With no chunks this reads nothing back and returns a default aggregate.
Result<gc::EdgeAggregate> validate_edge_work(const gpu::Device& device, const gpu::Queue& queue, const EdgeWork& work,
                                             const EdgeValidationInput& input, const EdgeChunkObserver* observer) {
    // The replicate is the same for every chunk: refused before any readback.
    if (!work.chunks.empty() && work.replicate >= input.seeds.size())
        return unexpected(Error::render("inverse edge selected replica is unavailable"));
    gc::EdgeAggregate aggregate;
    for (const EdgeChunk& chunk : work.chunks) {
        // Testing first > end before the subtraction keeps it from wrapping, and the test against
        // the list size keeps the subspan below in bounds. A chunk covering 254200 to 300000 must
        // hold 45800 records.
        if (chunk.first > chunk.end || chunk.end > work.projected.size() || chunk.end - chunk.first != chunk.count)
            return unexpected(Error::render("inverse edge chunk records do not match their count"));
        // The buffer was sized with kEdgeAuditBytes, so that constant and kGpuAuditRecordBytes
        // have to stay equal.
        auto audit_bytes =
            read_buffer(device, queue, chunk.buffers.audits, std::uint64_t{chunk.count} * gc::kGpuAuditRecordBytes);
        QV_TRY(audit_bytes);
        auto sum_bytes = read_buffer(device, queue, chunk.buffers.sums, kEdgeSumBytes);
        QV_TRY(sum_bytes);
        const gc::AuditContext context = edge_audit_context(input, work, chunk);
        const auto events = work.projected.items().subspan(chunk.first, chunk.count);
        // Called before validation, so the observer also sees the raw bytes of a chunk that is
        // then refused. The second test skips an observer that holds no callable.
        if (observer != nullptr && *observer) (*observer)(context, events, *audit_bytes, *sum_bytes);
        QV_TRY(accumulate_edge_chunk(aggregate, context, events, *audit_bytes, *sum_bytes));
    }
    return aggregate;
}

// The edge aggregate joins the smooth gradient first and the replicate scaling is applied to their
// sum, so both parts get the same scaling. Each stage has its own message, which tells the two
// refusals apart.
Result<std::array<float, 3>> combine_edge_sun_gradient(const std::array<float, 3>& smooth,
                                                       const gc::EdgeAggregate& aggregate, std::uint64_t replicates) {
    auto combined = gc::combine_smooth_and_validated_edge(smooth, aggregate);
    if (!combined)
        return unexpected(
            edge_validation_error("inverse final scalar/validated-edge combination rejected: ", combined.error()));
    auto scaled = gc::scale_validated_sun_gradient(combined->values, replicates);
    if (!scaled)
        return unexpected(
            edge_validation_error("inverse final validated-edge replicate scaling rejected: ", scaled.error()));
    return scaled->values;
}

}  // namespace qv::trace::inverse
