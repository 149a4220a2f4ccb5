/*
 * Turns a named refraction model and its weather readings into one coefficient k. from_name only
 * picks the variant and stores the numbers, so unusable pressure, temperature or k surfaces later,
 * when k() is called. Both steps report failure through the Result.
 */
#include "geo/spheroid/refraction_model.hpp"

#include <cmath>

#include "foundation/util/debug_text.hpp"

namespace qv::geo::spheroid {

namespace {

constexpr double kStandardPressureMbar = 1013.25;
constexpr double kStandardTemperatureK = 288.15;
constexpr double kZeroCelsiusK = 273.15;

// The base coefficient scaled by density: proportional to pressure,
// inversely to absolute temperature.
qv::Result<double, std::string> scaled_coefficient(double base, double pressure_mbar, double temperature_c) {
    // Written so that a NaN temperature passes here and is refused as a
    // NaN k below.
    if (!std::isfinite(pressure_mbar) || !(pressure_mbar > 0.0) || temperature_c <= -kZeroCelsiusK) {
        return qv::unexpected(std::string("pressure must be positive and temperature above absolute zero"));
    }
    // At 1013.25 mbar and 15 °C both ratios are 1 and base comes back unchanged; at 0 °C, 0.13
    // becomes about 0.137.
    return (kStandardTemperatureK / (temperature_c + kZeroCelsiusK)) * ((pressure_mbar / kStandardPressureMbar) * base);
}

}  // namespace

qv::Result<RefractionModel, std::string> RefractionModel::from_name(std::string_view name, double pressure_mbar,
                                                                    double temperature_c, double k) {
    // Names match exactly, case included, and arguments the chosen model has no use for are
    // dropped unchecked.
    if (name == "none") return RefractionModel{NoRefraction{}};
    if (name == "bennett") return RefractionModel{Bennett{pressure_mbar, temperature_c}};
    if (name == "saemundsson") return RefractionModel{Saemundsson{pressure_mbar, temperature_c}};
    if (name == "effective_radius") return RefractionModel{EffectiveRadius{k}};
    return qv::unexpected("unsupported refraction_model " + foundation::util::debug_quote(name));
}

qv::Result<double, std::string> RefractionModel::k() const {
    // NoRefraction matches no branch below and keeps this zero.
    qv::Result<double, std::string> k = 0.0;
    if (const auto* b = std::get_if<Bennett>(&model)) {
        k = scaled_coefficient(0.13, b->pressure_mbar, b->temperature_c);
    } else if (const auto* s = std::get_if<Saemundsson>(&model)) {
        k = scaled_coefficient(1.0 / 7.0, s->pressure_mbar, s->temperature_c);
    } else if (const auto* e = std::get_if<EffectiveRadius>(&model)) {
        k = e->k;
    }
    // Catches NaN too, since isfinite is false for it. Negative k passes. An earlier error skips
    // this test and is returned with its own message.
    if (k.ok() && !(std::isfinite(*k) && *k < 1.0)) {
        return qv::unexpected(std::string("refraction k must be finite and less than 1"));
    }
    return k;
}

}  // namespace qv::geo::spheroid
