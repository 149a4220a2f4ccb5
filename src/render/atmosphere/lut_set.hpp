// One table payload and the complete, sealed set of four tables with its
// provenance metadata and deterministic SHA-256 digest. A set is built,
// sealed once by its producer and never changed afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "render/atmosphere/config.hpp"
#include "render/atmosphere/error.hpp"
#include "foundation/memory/ledger.hpp"

namespace qv::render::atmosphere {

inline constexpr std::size_t kWavelengthCount = 11;
// The spectral basis, nanometres: 380 to 780 in steps of 40.
inline constexpr std::array<float, kWavelengthCount> kWavelengthsNm = {380, 420, 460, 500, 540, 580,
                                                                        620, 660, 700, 740, 780};
inline constexpr std::string_view kScatteringSemantics =
    "accumulated-single-plus-higher-orders-density-height-u-squared";
inline constexpr std::string_view kStorageFormat = "rgba16float";

using Digest = std::array<std::uint8_t, 32>;

// One RGBA16F table: halves interleaved R, G, B, A, x fastest, then y, z.
class LutData {
public:
    // Takes the halves; refuses a count other than width x height x depth x 4
    // and any infinity or NaN.
    static Result<LutData> create(std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                                            std::vector<std::uint16_t> values);

    std::uint32_t width() const noexcept { return width_; }
    std::uint32_t height() const noexcept { return height_; }
    std::uint32_t depth() const noexcept { return depth_; }
    const std::vector<std::uint16_t>& values() const noexcept { return values_; }
    // Every half converted exactly, same count and order.
    std::vector<float> rgba_f32() const;

private:
    LutData(std::uint32_t w, std::uint32_t h, std::uint32_t d, std::vector<std::uint16_t> v)
        : width_(w), height_(h), depth_(d), values_(std::move(v)) {}

    std::uint32_t width_;
    std::uint32_t height_;
    std::uint32_t depth_;
    std::vector<std::uint16_t> values_;
};

struct TurbidityBracket {
    float lo = 0.0f;
    float hi = 0.0f;
    bool operator==(const TurbidityBracket&) const = default;
};

// A complete set of tables. Fields are public so that producers can fill
// them in; nothing may change one after `seal`, and the runtime handle
// refuses a set whose digest no longer matches.
struct AtmosphereLuts {
    LutData transmittance;
    LutData single_scattering;
    LutData accumulated_scattering;
    LutData aerial_perspective;
    std::vector<float> order_deltas;
    std::string scattering_semantics{kScatteringSemantics};
    std::string storage_format{kStorageFormat};
    AtmosphereConfig config;
    LutDimensions dimensions;
    std::array<float, kWavelengthCount> wavelengths_nm = kWavelengthsNm;
    std::uint32_t scattering_orders = 0;
    std::optional<TurbidityBracket> precomputed_turbidity_bracket{};
    bool precomputed = false;
    // Host-visible booking of the payload bytes, released with the set.
    std::optional<foundation::memory::ResourceHandle> payload_registration{};
    Digest digest{};

    // SHA-256 over the domain tag, the metadata and every payload half.
    Digest deterministic_sha256() const;
    // Computes the digest and stores it; nothing else changes.
    AtmosphereLuts seal() &&;
};

// Books `bytes` of host-visible memory under `label`; refused above the
// host payload limit without asking the ledger.
Result<foundation::memory::ResourceHandle> tracker_handle(std::uint64_t bytes, std::string label);

}  // namespace qv::render::atmosphere
