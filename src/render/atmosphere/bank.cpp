/*
 * Builds a sealed table set from the shipped bank rather than by integration. A request has to
 * match the bank's settings in everything but turbidity, which selects two neighbouring entries
 * and a mixing weight. The checks and the memory booking come first, then the tables and order
 * deltas are interpolated and moved into the result.
 */
#include "render/atmosphere/bank.hpp"

#include <bit>

#include "render/atmosphere/half.hpp"
#include "foundation/util/le_bytes.hpp"
#include "foundation/util/number_text.hpp"

namespace qv::render::atmosphere {

namespace {

// Entries lie back to back at a fixed size; the index is not checked here.
const std::uint8_t* bank_entry_bytes(std::size_t entry) { return shipped_bank().data() + entry * kBankEntryBytes; }

std::uint16_t read_bank_half(const std::uint8_t* p) { return foundation::util::load_le<std::uint16_t>(p); }

float read_bank_f32(const std::uint8_t* p) { return foundation::util::load_le_f32(p); }

// The nodes around a turbidity in [1, 10]; a node value itself belongs to
// the interval below it (2 mixes entries 0 and 1 at x = 1).
std::pair<std::size_t, std::size_t> bracket_for(float turbidity) {
    // These limits have to agree with `kBankTurbidities`, because the loader turns the returned
    // indices back into node values to get its weight.
    if (turbidity <= 2.0f) return {0, 1};
    if (turbidity <= 4.0f) return {1, 2};
    if (turbidity <= 8.0f) return {2, 3};
    return {3, 4};
}

}  // namespace

namespace precomputed {

// Offset and length count bytes within an entry, so the result has length / 2 halves.
std::vector<std::uint16_t> interpolate_f16(std::size_t offset, std::size_t length, std::size_t i, std::size_t j,
                                           float x) {
    std::vector<std::uint16_t> out;
    out.reserve(length / 2);
    const std::uint8_t* a = bank_entry_bytes(i) + offset;
    const std::uint8_t* b = bank_entry_bytes(j) + offset;
    // At a node the stored bits are copied as they are, which skips the decoding and re-encoding
    // and reproduces the entry exactly.
    const bool copy_lower = i == j || x <= 0.0f;
    const bool copy_upper = !copy_lower && x >= 1.0f;
    // The bound admits whole halves only, and a length of 0 gives an empty table.
    for (std::size_t k = 0; k + 1 < length; k += 2) {
        if (copy_lower) {
            out.push_back(read_bank_half(a + k));
        } else if (copy_upper) {
            out.push_back(read_bank_half(b + k));
        } else {
            // Half bit patterns do not grow linearly with their value, so the mix is done on
            // decoded floats: 2 and 4 at x = 0.25 give 2.5.
            const float lo = half_to_f32(read_bank_half(a + k));
            const float hi = half_to_f32(read_bank_half(b + k));
            out.push_back(f32_to_half(lo + (hi - lo) * x));
        }
    }
    return out;
}

InterpolatedTables interpolate(std::size_t lower, std::size_t upper, float x) {
    InterpolatedTables result;
    // The order of the ranges matters: the loader takes tables 0 to 3 as transmittance, single
    // scattering, accumulated scattering and aerial perspective.
    for (std::size_t t = 0; t < kBankTableRanges.size(); ++t)
        result.tables[t] = interpolate_f16(kBankTableRanges[t].offset, kBankTableRanges[t].length, lower, upper, x);
    for (std::size_t d = 0; d < result.order_deltas.size(); ++d) {
        const float lo = read_bank_f32(bank_entry_bytes(lower) + kBankDeltaRange.offset + 4 * d);
        const float hi = read_bank_f32(bank_entry_bytes(upper) + kBankDeltaRange.offset + 4 * d);
        // Same end rules as for the tables, so the deltas match the entry that was copied.
        if (lower == upper || x <= 0.0f) result.order_deltas[d] = lo;
        else if (x >= 1.0f) result.order_deltas[d] = hi;
        else result.order_deltas[d] = lo + (hi - lo) * x;
    }
    return result;
}

}  // namespace precomputed

Result<AtmosphereLuts> load_precomputed_atmosphere_luts(const AtmosphereConfig& config) {
    QV_TRY(config.validate());
    // The byte ranges in the bank are fixed, so tables of another size cannot be cut from it.
    if (config.lut_dimensions != kStandardDimensions)
        return unexpected(unsupported_by_bank("dimensions=" + config.lut_dimensions.debug() +
                                                               "; shipped dimensions are " +
                                                               kStandardDimensions.debug()));
    // Entry 0 supplies the reference values for the settings compared below; turbidity is left out
    // and checked by range.
    const AtmosphereConfig shipped = bank_node_config(0);
    const struct {
        const char* name;
        float value;
        float shipped;
    } physical[] = {
        {"ozone_du", config.ozone_du, shipped.ozone_du},
        {"mie_g", config.mie_g, shipped.mie_g},
        {"bottom_radius_m", config.bottom_radius_m, shipped.bottom_radius_m},
        {"top_radius_m", config.top_radius_m, shipped.top_radius_m},
        {"rayleigh_scale_height_m", config.rayleigh_scale_height_m, shipped.rayleigh_scale_height_m},
        {"mie_scale_height_m", config.mie_scale_height_m, shipped.mie_scale_height_m},
        {"max_aerial_distance_m", config.max_aerial_distance_m, shipped.max_aerial_distance_m},
        {"ground_albedo", config.ground_albedo, shipped.ground_albedo},
    };
    // Exact comparison, as the bank has no second value to interpolate towards: the smallest
    // deviation is refused, and so is NaN, which equals nothing. The first mismatch in list order
    // is the one reported.
    for (const auto& p : physical)
        if (p.value != p.shipped)
            return unexpected(unsupported_by_bank(std::string(p.name) + "=" +
                                                                   foundation::util::plain_number(p.value) +
                                                                   "; shipped value is " +
                                                                   foundation::util::plain_number(p.shipped)));
    if (config.scattering_orders != kBankScatteringOrders)
        return unexpected(unsupported_by_bank(
            "scattering_orders=" + std::to_string(config.scattering_orders) + "; shipped value is 4"));
    // Written as a negated range test so that NaN is refused too; `bracket_for` would otherwise
    // send it to the last pair.
    if (!(config.turbidity >= 1.0f && config.turbidity <= 10.0f))
        return unexpected(unsupported_by_bank(
            "turbidity " + foundation::util::plain_number(config.turbidity) + "; shipped range is [1, 10]"));

    const auto [lower, upper] = bracket_for(config.turbidity);
    const float lo = kBankTurbidities[lower];
    const float hi = kBankTurbidities[upper];
    // Turbidity 5 lies between nodes 4 and 8 and gives x = 0.25. Turbidity 1 gives 0 and 10 gives
    // 1, which copy the first and last entry.
    const float x = (config.turbidity - lo) / (hi - lo);

    auto bytes = config.lut_dimensions.payload_bytes();
    QV_TRY(bytes);
    // Booked before the interpolation allocates the tables.
    auto registration = tracker_handle(*bytes, "voduza-precomputed-lut");
    QV_TRY(registration);

    precomputed::InterpolatedTables mixed = precomputed::interpolate(lower, upper, x);
    const LutDimensions& d = config.lut_dimensions;
    const std::uint32_t depth = d.scattering_height * d.scattering_nu;
    // Extents run from the fastest axis to the slowest, the same layout as in the bake.
    auto transmittance = LutData::create(d.transmittance_mu, d.transmittance_height, 1, std::move(mixed.tables[0]));
    QV_TRY(transmittance);
    auto single = LutData::create(d.scattering_mu_view, d.scattering_mu_sun, depth, std::move(mixed.tables[1]));
    QV_TRY(single);
    auto accumulated = LutData::create(d.scattering_mu_view, d.scattering_mu_sun, depth, std::move(mixed.tables[2]));
    QV_TRY(accumulated);
    auto aerial = LutData::create(d.aerial_distance, d.aerial_mu_view, d.aerial_height, std::move(mixed.tables[3]));
    QV_TRY(aerial);

    // The bracket records the node turbidities, not their indices, while `config` keeps the
    // requested value.
    AtmosphereLuts luts{
        .transmittance = std::move(transmittance).value(),
        .single_scattering = std::move(single).value(),
        .accumulated_scattering = std::move(accumulated).value(),
        .aerial_perspective = std::move(aerial).value(),
        .order_deltas = std::vector<float>(mixed.order_deltas.begin(), mixed.order_deltas.end()),
        .config = config,
        .dimensions = config.lut_dimensions,
        .scattering_orders = kBankScatteringOrders,
        .precomputed_turbidity_bracket = TurbidityBracket{lo, hi},
        .precomputed = true,
        .payload_registration = std::move(registration).value(),
    };
    return std::move(luts).seal();
}

}  // namespace qv::render::atmosphere
