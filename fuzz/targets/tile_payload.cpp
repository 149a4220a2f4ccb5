// The b3dm and pnts tile payload decoders. Every input is read by both, once
// as it is and once with the other format's magic, so that a seed of either
// format reaches the other's sections too; the embedded model reader also
// reads the input as a bare binary glTF. What a decode returns must hold
// together: arrays of whole elements, point arrays of the declared count.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "points/tiles3d/b3dm.hpp"
#include "points/tiles3d/glb_container.hpp"
#include "points/tiles3d/gltf_mesh_data.hpp"
#include "points/tiles3d/pnts.hpp"
#include "support/check.hpp"

namespace {

void decode_as_b3dm(std::span<const std::uint8_t> bytes) {
    using namespace qv::points::tiles3d;
    auto decoded = decode_b3dm(bytes);
    if (!decoded.ok()) {
        (void)decoded.error().message();
        return;
    }
    const B3dmPayload& payload = decoded.value();
    QV_FUZZ_CHECK(!payload.positions.empty());
    (void)table_text(payload.feature_table);
    if (payload.batch_table) (void)table_text(*payload.batch_table);
}

void decode_as_pnts(std::span<const std::uint8_t> bytes) {
    using namespace qv::points::tiles3d;
    auto decoded = decode_pnts(bytes);
    if (!decoded.ok()) {
        (void)decoded.error().message();
        return;
    }
    const PntsPayload& payload = decoded.value();
    const std::size_t n = payload.point_count;
    QV_FUZZ_CHECK(payload.positions.size() == 3 * n);
    QV_FUZZ_CHECK(payload.world_positions().size() == 3 * n);
    QV_FUZZ_CHECK(!payload.colors || payload.colors->size() == 3 * n);
    QV_FUZZ_CHECK(!payload.colors_rgba || payload.colors_rgba->size() == 4 * n);
    QV_FUZZ_CHECK(!payload.normals || payload.normals->size() == 3 * n);
    QV_FUZZ_CHECK(!payload.batch_ids || payload.batch_ids->size() == n);
    (void)table_text(payload.feature_table);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    decode_as_b3dm(bytes);
    decode_as_pnts(bytes);
    if (size >= 4) {
        std::vector<std::uint8_t> other(data, data + size);
        const bool was_b3dm = std::memcmp(data, "b3dm", 4) == 0;
        std::memcpy(other.data(), was_b3dm ? "pnts" : "b3dm", 4);
        if (was_b3dm)
            decode_as_pnts(other);
        else
            decode_as_b3dm(other);
    }
    auto glb = qv::points::tiles3d::read_glb(bytes);
    if (glb.ok()) (void)qv::points::tiles3d::extract_mesh_data(glb.value().document, glb.value().buffer);
    return 0;
}
