// The validated runtime form of a table set: the only form renderers
// receive. Making a handle re-checks every invariant of the set against its
// metadata and its sealed digest, so users need not check again. Copies
// share the immutable set.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "render/atmosphere/config.hpp"
#include "render/atmosphere/error.hpp"
#include "render/atmosphere/lut_set.hpp"
#include "foundation/core/error.hpp"
#include "foundation/memory/ledger.hpp"

namespace qv::render::atmosphere {

// The meaning of the aerial-perspective table's texels.
inline constexpr std::string_view kAerialSemantics = "rgb-zero-alpha-mean-segment-transmittance";

class AtmosphereLutHandle {
public:
    // Runs the fourteen checks in order; the first failure is returned and
    // the set dropped (releasing its booking).
    static Result<AtmosphereLutHandle> from_luts(AtmosphereLuts luts);
    // The shipped bank's set for the configuration, validated.
    static Result<AtmosphereLutHandle> load_shipped(const AtmosphereConfig& config);

    const AtmosphereLuts& luts() const noexcept { return *luts_; }
    const Digest& digest() const noexcept { return digest_; }
    // 64 lower-case hexadecimal digits, formatted on demand.
    std::string deterministic_sha256_hex() const;
    // Twice the number of halves of the four payloads.
    std::uint64_t byte_size() const noexcept;

private:
    AtmosphereLutHandle(std::shared_ptr<const AtmosphereLuts> luts, const Digest& digest)
        : luts_(std::move(luts)), digest_(digest) {}

    std::shared_ptr<const AtmosphereLuts> luts_;
    Digest digest_;
};

// Count and range check of one payload: every half finite and in [0, max].
Result<void> validate_lut_payload(std::string_view kind, std::span<const std::uint16_t> halves,
                                            std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                                            float max_value);

// Index of the first RGBA group whose RGB is not zero or whose alpha is not
// in [0, 1]; a trailing partial group is not examined.
std::optional<std::size_t> first_invalid_aerial_texel(std::span<const std::uint16_t> halves);

// A little-endian byte copy of a payload for a GPU upload, booked as
// host-visible memory for as long as it lives.
struct TrackedLutUploadBytes {
    std::vector<std::uint8_t> bytes;
    foundation::memory::ResourceHandle registration;
};

Result<TrackedLutUploadBytes> tracked_lut_upload_bytes(std::span<const std::uint16_t> halves,
                                                            std::string label);

}  // namespace qv::render::atmosphere
