/*
 * Admits a table set to runtime use and prepares payload bytes for upload. A set enters by value,
 * has its metadata checked against its configuration, then its shapes against the metadata, then
 * its values, and last its digest; only after that is it moved into shared immutable storage
 * behind a handle. The order matters, because later checks rely on dimensions that earlier ones
 * have established. Upload copies are separate from handles and work on a bare span of halves.
 */
#include "render/atmosphere/runtime_handle.hpp"

#include <array>
#include <cmath>

#include "render/atmosphere/bank.hpp"
#include "render/atmosphere/checked_math.hpp"
#include "render/atmosphere/half.hpp"
#include "foundation/util/number_text.hpp"
#include "foundation/crypto/sha256.hpp"

namespace qv::render::atmosphere {

namespace {

using PayloadShape = std::array<std::uint32_t, 3>;

// Formats shapes for error messages, for example [[256, 64, 1], [32, 32, 8], ...], so a mismatch
// shows all four tables at once.
std::string shapes_text(const std::array<PayloadShape, 4>& shapes) {
    std::string text = "[";
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        if (i) text += ", ";
        text += '[';
        text += std::to_string(shapes[i][0]);
        text += ", ";
        text += std::to_string(shapes[i][1]);
        text += ", ";
        text += std::to_string(shapes[i][2]);
        text += ']';
    }
    return text + "]";
}

PayloadShape shape_of(const LutData& lut) { return {lut.width(), lut.height(), lut.depth()}; }

// A set not marked precomputed must carry no bracket, and a precomputed one must carry a bracket
// within [1, 10] that contains the configured turbidity. Both ends are inclusive and may coincide:
// turbidity 3 fits [2, 4] and [3, 3] but not [4, 6].
bool provenance_consistent(const AtmosphereLuts& luts) {
    if (!luts.precomputed) return !luts.precomputed_turbidity_bracket.has_value();
    if (!luts.precomputed_turbidity_bracket) return false;
    const auto [lo, hi] = *luts.precomputed_turbidity_bracket;
    const float t = luts.config.turbidity;
    return std::isfinite(lo) && std::isfinite(hi) && 1.0f <= lo && lo <= hi && hi <= 10.0f && lo <= t && t <= hi;
}

}  // namespace

Result<void> validate_lut_payload(std::string_view kind, std::span<const std::uint16_t> halves,
                                            std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                                            float max_value) {
    // Three 32-bit extents times 4 can exceed 64 bits, so the product is checked; a wrapped count
    // could match a payload of the wrong size. A 2 x 2 x 1 table needs 16 halves.
    const CheckedU64 expected = CheckedU64(width) * height * 4 * depth;
    if (!expected.valid()) return unexpected(dimensions_overflow());
    if (halves.size() != expected.value())
        return invalid("runtime " + std::string(kind) + " payload has " + std::to_string(halves.size()) +
                       " components, expected " + std::to_string(expected.value()));
    for (std::size_t i = 0; i < halves.size(); ++i) {
        const float v = half_to_f32(halves[i]);
        // Written as a negated conjunction so that NaN fails as well. The upper bound is
        // inclusive, and negative zero passes because it compares equal to 0.
        if (!(std::isfinite(v) && v >= 0.0f && v <= max_value))
            return invalid("runtime " + std::string(kind) + " payload component " + std::to_string(i) +
                           " must be finite and in [0, " + foundation::util::plain_number(max_value) + "], got " +
                           foundation::util::plain_number(v));
    }
    return {};
}

std::optional<std::size_t> first_invalid_aerial_texel(std::span<const std::uint16_t> halves) {
    // Requiring a whole group of four keeps the reads below inside the span; an empty span yields
    // no index.
    for (std::size_t t = 0; t + 4 <= halves.size(); t += 4) {
        const float r = half_to_f32(halves[t]);
        const float g = half_to_f32(halves[t + 1]);
        const float b = half_to_f32(halves[t + 2]);
        const float a = half_to_f32(halves[t + 3]);
        // Offsets count halves but the result counts texels, so a bad group starting at offset 8
        // is reported as 2. A NaN in any channel fails these comparisons.
        if (!(r == 0.0f && g == 0.0f && b == 0.0f) || !(a >= 0.0f && a <= 1.0f)) return t / 4;
    }
    return std::nullopt;
}

// The constructor is private, so a new set becomes a handle only through this function. The set is
// taken by value: a caller that moves it in gives it up whether or not the checks pass.
Result<AtmosphereLutHandle> AtmosphereLutHandle::from_luts(AtmosphereLuts luts) {
    QV_TRY(luts.config.validate());
    // The expected shapes below are built from the stored dimensions, so these must first be tied
    // to the configuration.
    if (luts.dimensions != luts.config.lut_dimensions)
        return invalid("LUT metadata dimensions do not match its physical configuration");
    if (luts.scattering_orders != luts.config.scattering_orders)
        return invalid("LUT scattering order metadata does not match its physical configuration");
    if (luts.wavelengths_nm != kWavelengthsNm)
        return invalid("runtime LUT wavelength basis does not match VODUZA's canonical 11 wavelengths");
    if (!provenance_consistent(luts))
        return invalid("runtime LUT precomputed provenance and turbidity bracket are inconsistent");
    if (luts.storage_format != kStorageFormat)
        return invalid("runtime LUT storage must be rgba16float, got " + luts.storage_format);
    if (luts.scattering_semantics != kScatteringSemantics)
        return invalid("runtime scattering semantics must be " + std::string(kScatteringSemantics) + ", got " +
                       luts.scattering_semantics);
    const LutDimensions& d = luts.dimensions;
    std::uint32_t depth = 0;
    // The scattering tables have four axes but a payload has three, so height and nu share the
    // depth: 16 heights by 8 nu samples give depth 128. The product must fit 32 bits, or a wrapped
    // depth could match a wrong payload.
    if (__builtin_mul_overflow(d.scattering_height, d.scattering_nu, &depth))
        return unexpected(dimensions_overflow());
    const std::array<PayloadShape, 4> expected = {PayloadShape{d.transmittance_mu, d.transmittance_height, 1},
                                           PayloadShape{d.scattering_mu_view, d.scattering_mu_sun, depth},
                                           PayloadShape{d.scattering_mu_view, d.scattering_mu_sun, depth},
                                           PayloadShape{d.aerial_distance, d.aerial_mu_view, d.aerial_height}};
    // These pointers refer into luts, so they must not be used once the set is moved at the end.
    // Their order must match the expected shapes, the kind names and the upper bounds, which are
    // paired by index.
    const std::array<const LutData*, 4> payloads = {&luts.transmittance, &luts.single_scattering,
                                                    &luts.accumulated_scattering, &luts.aerial_perspective};
    const std::array<PayloadShape, 4> actual = {shape_of(*payloads[0]), shape_of(*payloads[1]), shape_of(*payloads[2]),
                                         shape_of(*payloads[3])};
    if (actual != expected)
        return invalid("runtime LUT payload dimensions " + shapes_text(actual) + " do not match metadata " +
                       shapes_text(expected));
    static constexpr std::array<std::string_view, 4> kKinds = {"transmittance", "single-scattering",
                                                               "accumulated-scattering", "aerial-perspective"};
    // 65504 is the largest finite half, so for the two scattering tables this bound excludes no
    // finite value; transmittance and the aerial table are held to 1.
    static constexpr std::array<float, 4> kUpperBounds = {1.0f, 65504.0f, 65504.0f, 1.0f};
    for (std::size_t i = 0; i < payloads.size(); ++i)
        QV_TRY(validate_lut_payload(kKinds[i], payloads[i]->values(), expected[i][0], expected[i][1], expected[i][2],
                                    kUpperBounds[i]));
    // Stricter than the range check above, which would accept an RGB value of 0.5 in this table.
    if (first_invalid_aerial_texel(luts.aerial_perspective.values()))
        return invalid("runtime aerial-perspective payload must store zero RGB and unit-bounded transmittance alpha");
    // The size is compared first, then each delta can only clear the flag; NaN and infinity clear
    // it through isfinite.
    bool deltas_ok = luts.order_deltas.size() == luts.scattering_orders;
    for (float v : luts.order_deltas) deltas_ok = deltas_ok && std::isfinite(v) && v >= 0.0f;
    if (!deltas_ok)
        return invalid("runtime scattering-order deltas must contain one finite nonnegative value per order");
    auto bytes = d.payload_bytes();
    QV_TRY(bytes);
    std::uint64_t halves = 0;
    for (const LutData* p : payloads) halves += p->values().size();
    // Each half takes two bytes. This ties the byte count derived from the dimensions to the
    // payloads actually held.
    if (*bytes != 2 * halves) return invalid("runtime LUT byte size does not match its tracked metadata budget");
    // Recomputing the digest reads every payload half, so it runs after the cheaper metadata
    // checks. A field changed after sealing fails here even when its new value is valid by itself,
    // provided the digest covers it.
    if (luts.deterministic_sha256() != luts.digest)
        return invalid("LUT payload or physical metadata changed after bake/load; refusing relabeled provenance");

    // Copied out before the set is moved, so the handle's digest does not depend on reading a
    // moved-from object.
    const Digest digest = luts.digest;
    return AtmosphereLutHandle(std::make_shared<const AtmosphereLuts>(std::move(luts)), digest);
}

// Unlike resolve_atmosphere_luts, this never falls back to a bake: an error from the bank goes
// straight to the caller.
Result<AtmosphereLutHandle> AtmosphereLutHandle::load_shipped(const AtmosphereConfig& config) {
    auto luts = load_precomputed_atmosphere_luts(config);
    QV_TRY(luts);
    return from_luts(std::move(luts).value());
}

std::string AtmosphereLutHandle::deterministic_sha256_hex() const { return foundation::crypto::to_hex(digest_); }

// Counts payload halves only, leaving out metadata and order deltas; a set with 1000 halves in
// total reports 2000.
std::uint64_t AtmosphereLutHandle::byte_size() const noexcept {
    const AtmosphereLuts& l = *luts_;
    return 2 * static_cast<std::uint64_t>(l.transmittance.values().size() + l.single_scattering.values().size() +
                                          l.accumulated_scattering.values().size() +
                                          l.aerial_perspective.values().size());
}

Result<TrackedLutUploadBytes> tracked_lut_upload_bytes(std::span<const std::uint16_t> halves,
                                                            std::string label) {
    // Booked before the copy is allocated, so a refused booking returns without building the
    // bytes.
    auto registration = foundation::memory::register_buffer_with_ledger(2 * static_cast<std::uint64_t>(halves.size()), true,
                                                            std::move(label),
                                                            foundation::memory::caller_label(std::source_location::current()));
    QV_TRY(registration);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(halves.size() * 2);
    for (std::uint16_t h : halves) {
        // Splitting by shift fixes the byte order whatever the host's own: 0x3C00 becomes 0x00,
        // then 0x3C.
        bytes.push_back(static_cast<std::uint8_t>(h));
        bytes.push_back(static_cast<std::uint8_t>(h >> 8));
    }
    return TrackedLutUploadBytes{std::move(bytes), std::move(registration).value()};
}

}  // namespace qv::render::atmosphere
