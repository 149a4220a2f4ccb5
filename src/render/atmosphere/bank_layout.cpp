/*
 * Serialises a table set into the byte image of one bank entry, and supplies the configuration
 * that belongs to each turbidity node.
 */
#include "render/atmosphere/bank_layout.hpp"

#include <bit>

namespace qv::render::atmosphere {

AtmosphereConfig bank_node_config(std::size_t entry) {
    // std::array::at throws std::out_of_range from entry 5 on; entry 2, for example, gives
    // turbidity 4.
    return standard_config(kBankTurbidities.at(entry), 300.0f, 0.8f, 0.3f, kBankScatteringOrders);
}

Result<std::vector<std::uint8_t>> encode_bank_entry(const AtmosphereLuts& luts) {
    if (luts.dimensions != kStandardDimensions || luts.order_deltas.size() != kBankScatteringOrders)
        return invalid("only standard-size tables with four scattering orders fit the bank layout");
    std::vector<std::uint8_t> bytes;
    bytes.reserve(kBankEntryBytes);
    for (const LutData* lut : {&luts.transmittance, &luts.single_scattering, &luts.accumulated_scattering,
                               &luts.aerial_perspective}) {
        for (std::uint16_t h : lut->values()) {
            bytes.push_back(static_cast<std::uint8_t>(h));
            bytes.push_back(static_cast<std::uint8_t>(h >> 8));
        }
    }
    for (float d : luts.order_deltas) {
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(d);
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(bits >> shift));
    }
    // The first check compares the declared dimensions, not the table lengths, so this one catches
    // tables whose total differs: 598016 bytes of halves plus 4 x 4 bytes of deltas make 598032.
    if (bytes.size() != kBankEntryBytes) return invalid("table set does not fill one bank entry");
    return bytes;
}

}  // namespace qv::render::atmosphere
