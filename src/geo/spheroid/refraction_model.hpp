// Atmospheric refraction over a sight line, as one coefficient k: the ray
// bends with a curvature k times the earth's, which is the same as a
// straight ray over an earth of radius R / (1 - k). k comes from a standard
// atmosphere scaled by pressure and temperature (two published base
// values), or is given outright.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "foundation/core/result.hpp"

namespace qv::geo::spheroid {

struct RefractionModel {
    struct NoRefraction {
        friend bool operator==(const NoRefraction&, const NoRefraction&) = default;
    };
    // Base coefficient 0.13 at 1013.25 mbar and 15 °C.
    struct Bennett {
        double pressure_mbar = 0.0;
        double temperature_c = 0.0;
        friend bool operator==(const Bennett&, const Bennett&) = default;
    };
    // Base coefficient 1/7 at 1013.25 mbar and 15 °C.
    struct Saemundsson {
        double pressure_mbar = 0.0;
        double temperature_c = 0.0;
        friend bool operator==(const Saemundsson&, const Saemundsson&) = default;
    };
    struct EffectiveRadius {
        double k = 0.0;
        friend bool operator==(const EffectiveRadius&, const EffectiveRadius&) = default;
    };
    std::variant<NoRefraction, Bennett, Saemundsson, EffectiveRadius> model;

    // The model a Python caller names: "none", "bennett", "saemundsson"
    // (with pressure and temperature) or "effective_radius" (with k),
    // matched exactly; the numbers a model does not use are ignored, the
    // others checked only by k(). Another name: the message
    // `unsupported refraction_model "name"`.
    static qv::Result<RefractionModel, std::string> from_name(std::string_view name, double pressure_mbar,
                                                              double temperature_c, double k);

    // The coefficient: finite and below 1 (at 1 the effective earth would
    // be infinitely large, beyond it inside out). Zero and negative values
    // (rays bending upwards) are accepted.
    qv::Result<double, std::string> k() const;

    friend bool operator==(const RefractionModel&, const RefractionModel&) = default;
};

}  // namespace qv::geo::spheroid
