/*
 * Builds checked table payloads, fingerprints whole table sets and reserves host memory for them.
 * LutData::create is where a payload's length and values are checked, and the digest relies on
 * that, because it hashes the extents of each table but no separate payload length. Sealing a set
 * stores the digest of its current contents, so it has to be the last step after the fields are
 * filled. The memory reservation is independent of both and applies the fixed size limit before
 * asking the ledger.
 */
#include "render/atmosphere/lut_set.hpp"

#include <bit>
#include <new>

#include "render/atmosphere/checked_math.hpp"
#include "render/atmosphere/half.hpp"
#include "foundation/crypto/sha256.hpp"

namespace qv::render::atmosphere {

namespace {

// Streams little-endian fields into one SHA-256 without building a buffer.
class LutDigestStream {
public:
    void bytes(const void* data, std::size_t size) {
        hasher_.update(std::span(static_cast<const std::uint8_t*>(data), size));
    }
    void u8(std::uint8_t v) { bytes(&v, 1); }
    void u32(std::uint32_t v) {
        // Bytes are taken by shifting, not from memory, so the digest does not depend on the byte
        // order of the host.
        const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                   static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
        bytes(b, 4);
    }
    void u64(std::uint64_t v) {
        u32(static_cast<std::uint32_t>(v));
        u32(static_cast<std::uint32_t>(v >> 32));
    }
    // Hashes the bit pattern, not the numeric value: 0.0 and -0.0 compare equal but give different
    // digests.
    void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
    void text(std::string_view t) {
        // The length prefix keeps neighbouring texts apart; without it "ab" then "c" would hash
        // like "a" then "bc".
        u64(t.size());
        bytes(t.data(), t.size());
    }
    void halves(const std::vector<std::uint16_t>& values) {
        // Little-endian pairs, in chunks so that no copy of the payload is made.
        std::uint8_t chunk[4096];
        // Each half adds two bytes and the chunk size is even, so used reaches exactly 4096 after
        // 2048 halves and the second write of a pair cannot run past the end.
        std::size_t used = 0;
        for (std::uint16_t h : values) {
            chunk[used++] = static_cast<std::uint8_t>(h);
            chunk[used++] = static_cast<std::uint8_t>(h >> 8);
            if (used == sizeof chunk) {
                bytes(chunk, used);
                used = 0;
            }
        }
        if (used != 0) bytes(chunk, used);
    }
    Digest finish() { return hasher_.finish(); }

private:
    foundation::crypto::Sha256Hasher hasher_;
};

}  // namespace

Result<LutData> LutData::create(std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                                          std::vector<std::uint16_t> values) {
    // Four components per texel: 32 x 8 x 1 texels need 1024 halves. Overflow is tested before the
    // comparison, because value() means nothing when valid() is false.
    const CheckedU64 expected = CheckedU64(width) * 4 * height * depth;
    if (!expected.valid()) return unexpected(dimensions_overflow());
    if (values.size() != expected.value())
        return invalid("RGBA16F payload has " + std::to_string(values.size()) + " components, expected " +
                       std::to_string(expected.value()));
    // Refusing infinities and NaNs here means that rgba_f32 yields only finite floats.
    for (std::uint16_t h : values)
        if (half_is_non_finite(h)) return invalid("LUT payload contains a non-finite half value");
    return LutData(width, height, depth, std::move(values));
}

std::vector<float> LutData::rgba_f32() const {
    std::vector<float> out;
    out.reserve(values_.size());
    for (std::uint16_t h : values_) out.push_back(half_to_f32(h));
    return out;
}

// The order and width of these fields define the digest. Reordering, adding or dropping one
// changes the digest of every set, even when the tables are the same.
Digest AtmosphereLuts::deterministic_sha256() const {
    LutDigestStream s;
    static constexpr char kDomainTag[] = "VODUZA-LUT-v2";  // hashed with its terminating zero byte
    s.bytes(kDomainTag, sizeof kDomainTag);
    for (std::uint32_t axis : {dimensions.transmittance_mu, dimensions.transmittance_height,
                               dimensions.scattering_mu_view, dimensions.scattering_mu_sun,
                               dimensions.scattering_height, dimensions.scattering_nu, dimensions.aerial_distance,
                               dimensions.aerial_mu_view, dimensions.aerial_height})
        s.u32(axis);
    for (const LutData* lut : {&transmittance, &single_scattering, &accumulated_scattering, &aerial_perspective}) {
        s.u32(lut->width());
        s.u32(lut->height());
        s.u32(lut->depth());
    }
    for (float v : {config.turbidity, config.ozone_du, config.mie_g, config.bottom_radius_m, config.top_radius_m,
                    config.rayleigh_scale_height_m, config.mie_scale_height_m, config.max_aerial_distance_m,
                    config.ground_albedo})
        s.f32(v);
    s.u32(config.scattering_orders);
    for (float w : wavelengths_nm) s.f32(w);
    // This is the set's own order count, hashed in addition to the one in its configuration.
    s.u32(scattering_orders);
    s.text(scattering_semantics);
    s.text(storage_format);
    s.u8(precomputed ? 1 : 0);
    // The presence byte marks whether two bracket floats follow, so a set without a bracket cannot
    // be read as one whose bracket bytes run into the payload.
    if (precomputed_turbidity_bracket) {
        s.u8(1);
        s.f32(precomputed_turbidity_bracket->lo);
        s.f32(precomputed_turbidity_bracket->hi);
    } else {
        s.u8(0);
    }
    for (const LutData* lut : {&transmittance, &single_scattering, &accumulated_scattering, &aerial_perspective})
        s.halves(lut->values());
    for (float d : order_deltas) s.f32(d);
    return s.finish();
}

// The digest field is not part of what is hashed, so sealing an unchanged set again gives the same
// value. Changing a hashed field afterwards leaves the stored digest out of date until the set is
// sealed again. The && qualifier makes callers give up the set, usually with std::move.
AtmosphereLuts AtmosphereLuts::seal() && {
    digest = deterministic_sha256();
    return std::move(*this);
}

Result<foundation::memory::ResourceHandle> tracker_handle(std::uint64_t bytes, std::string label) {
    // A request of exactly 536870912 bytes still goes to the ledger; one byte more is refused
    // here, and the ledger never sees it.
    if (bytes > kHostPayloadLimitBytes)
        return unexpected(payload_too_large(bytes, kHostPayloadLimitBytes));
    auto handle = foundation::memory::tracked_host_allocation(bytes, std::move(label));
    // The ledger's refusal is quoted by its whole text form, prefix included.
    if (!handle.ok()) return unexpected(budget_rejected(handle.error().display()));
    return std::move(handle).value();
}

}  // namespace qv::render::atmosphere
