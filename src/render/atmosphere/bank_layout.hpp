// The layout of the precomputed table bank: five entries, one per
// turbidity node, each the four standard-size tables as little-endian halves
// followed by the four scattering-order deltas, with no header. The bank
// tool writes entries in this layout; the loader reads them in place.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/atmosphere/config.hpp"
#include "render/atmosphere/error.hpp"
#include "render/atmosphere/lut_set.hpp"

namespace qv::render::atmosphere {

inline constexpr std::size_t kBankEntryCount = 5;
inline constexpr std::array<float, kBankEntryCount> kBankTurbidities = {1.0f, 2.0f, 4.0f, 8.0f, 10.0f};
inline constexpr std::uint32_t kBankScatteringOrders = 4;

// Byte ranges of one entry, in table order.
struct BankRange {
    std::size_t offset;
    std::size_t length;
};
inline constexpr std::array<BankRange, 4> kBankTableRanges = {{
    {0, 2048},        // transmittance, 32 x 8 x 1 texels
    {2048, 295936},   // single scattering, 17 x 17 x 128
    {297984, 295936}, // accumulated scattering, 17 x 17 x 128
    {593920, 4096},   // aerial perspective, 8 x 8 x 8
}};
inline constexpr BankRange kBankDeltaRange = {598016, 16};  // four f32, orders 1 to 4
inline constexpr std::size_t kBankEntryBytes = 598032;
inline constexpr std::size_t kBankBytes = kBankEntryCount * kBankEntryBytes;

// The configuration every entry was baked for, at the entry's turbidity.
AtmosphereConfig bank_node_config(std::size_t entry);

// The entry bytes of a set of the bank's configuration; refuses sets of
// other sizes or order counts.
Result<std::vector<std::uint8_t>> encode_bank_entry(const AtmosphereLuts& luts);

}  // namespace qv::render::atmosphere
