/*
 * Checks the setup records of a smoke simulation and turns the first broken rule into an error.
 * Each validate walks its fields in a fixed order, which decides the message reported when several
 * are wrong. The small helpers build those messages, and product_exceeds with decimal_product
 * handle grid sizes whose cell count does not fit in 64 bits.
 */
#include "simulation/smoke/records.hpp"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace qv::simulation::smoke {

namespace {

Unexpected<Error> refused(std::string message) { return unexpected(Error::invalid_argument(message)); }

// For field "dims", axis 1 and rule "must be >= 2" this gives "dims[1] must be >= 2".
std::string axis_message(const char* field, int axis, const char* rule) {
    return std::string(field) + "[" + std::to_string(axis) + "] " + rule;
}

// The exact decimal product of three sizes (up to 192 bits), for the
// message of a grid too large: the count is shown as it is, never wrapped.
std::string decimal_product(const Dims& dims) {
    // Little-endian limbs of nine decimal digits.
    std::vector<std::uint32_t> limbs{1};
    for (std::uint64_t factor : dims) {
        unsigned __int128 carry = 0;
        for (auto& limb : limbs) {
            // A limb below 10^9 times a 64-bit factor, plus the carry, fits well within 128 bits.
            // For 100000 cubed the limbs go from {100000} to {0, 10} to {0, 1000000}.
            const unsigned __int128 v = static_cast<unsigned __int128>(limb) * factor + carry;
            limb = static_cast<std::uint32_t>(v % 1000000000u);
            carry = v / 1000000000u;
        }
        // The carry can exceed nine digits, so one factor may append more than one limb.
        while (carry != 0) {
            limbs.push_back(static_cast<std::uint32_t>(carry % 1000000000u));
            carry /= 1000000000u;
        }
    }
    while (limbs.size() > 1 && limbs.back() == 0) limbs.pop_back();
    std::string text = std::to_string(limbs.back());
    for (std::size_t i = limbs.size() - 1; i-- > 0;) {
        const std::string part = std::to_string(limbs[i]);
        // Every limb but the top one is padded to nine digits, or inner zeros would vanish: {0,
        // 1000000} must read 1000000000000000.
        text += std::string(9 - part.size(), '0') + part;
    }
    return text;
}

// Whether the product of the sizes exceeds `limit`, without forming it.
bool product_exceeds(const Dims& dims, std::uint64_t limit) {
    std::uint64_t product = 1;
    for (std::uint64_t factor : dims) {
        // A product that overflows 64 bits is above any limit, so the answer is known at once.
        if (__builtin_mul_overflow(product, factor, &product)) return true;
    }
    return product > limit;
}

}  // namespace

Result<void> SmokeDomainConfig::validate() const {
    for (int i = 0; i < 3; ++i) {
        if (dims[i] < 2) return refused(axis_message("dims", i, "must be >= 2"));
    }
    // The sizes must be checked first: with a zero among them, product_exceeds could report an
    // overflow before reaching the factor that makes the product 0. A 256 x 256 x 256 grid is
    // exactly at the limit and passes.
    if (product_exceeds(dims, kMaxVoxels)) {
        return refused("smoke domain has " + decimal_product(dims) + " voxels, exceeding CPU reference limit " +
                       std::to_string(kMaxVoxels));
    }
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(voxel_size[i]) || !(voxel_size[i] > 0.0f))
            return refused(axis_message("voxel_size", i, "must be finite and > 0"));
    }
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(origin[i])) return refused(axis_message("origin", i, "must be finite"));
    }
    for (int i = 0; i < 3; ++i) {
        if (brick_size[i] < 1) return refused(axis_message("brick_size", i, "must be >= 1"));
    }
    if (!std::isfinite(sparse_threshold) || sparse_threshold < 0.0f)
        return refused("sparse_threshold must be finite and >= 0");
    return {};
}

// The rates and the velocity need only be finite, so negative values pass.
Result<void> SmokeEmitter::validate() const {
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(center[i])) return refused(axis_message("center", i, "must be finite"));
    }
    if (!std::isfinite(radius) || !(radius > 0.0f)) return refused("radius must be finite and > 0");
    const std::pair<const char*, float> finite_fields[] = {
        {"density_rate", density_rate}, {"temperature_rate", temperature_rate}, {"fuel_rate", fuel_rate},
        {"soot_rate", soot_rate},       {"humidity_rate", humidity_rate},       {"emission_rate", emission_rate},
        {"start_time", start_time},     {"end_time", end_time},
    };
    for (const auto& [name, value] : finite_fields) {
        if (!std::isfinite(value)) return refused(std::string(name) + " must be finite");
    }
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(velocity[i])) return refused(axis_message("velocity", i, "must be finite"));
    }
    // Equal times pass. The default end_time is the largest finite float because an infinite one
    // would already have failed above.
    if (start_time > end_time) return refused("end_time must be >= start_time");
    return {};
}

Result<void> SmokeStepSettings::validate() const {
    const std::pair<const char*, float> finite_fields[] = {
        {"dt", dt},
        {"density_decay", density_decay},
        {"temperature_decay", temperature_decay},
        {"velocity_damping", velocity_damping},
        {"diffusion", diffusion},
        {"buoyancy", buoyancy},
        {"vorticity", vorticity},
        {"turbulence_strength", turbulence_strength},
        {"boundary_damping", boundary_damping},
    };
    // Finiteness comes before the range checks because comparisons with NaN are false and would
    // let it through.
    for (const auto& [name, value] : finite_fields) {
        if (!std::isfinite(value)) return refused(std::string(name) + " must be finite");
    }
    if (dt <= 0.0f) return refused("dt must be > 0");
    // Buoyancy and wind are left out because either sign is accepted. The shared message does not
    // say which rate failed.
    for (float rate : {density_decay, temperature_decay, velocity_damping, diffusion, vorticity, turbulence_strength}) {
        if (rate < 0.0f) return refused("decay, damping, diffusion, vorticity, and turbulence must be >= 0");
    }
    if (boundary_damping < 0.0f || boundary_damping > 1.0f) return refused("boundary_damping must be in [0, 1]");
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(wind[i])) return refused(axis_message("wind", i, "must be finite"));
    }
    if (pressure_iterations > kMaxPressureIterations)
        return refused("pressure_iterations must be <= " + std::to_string(kMaxPressureIterations));
    return {};
}

}  // namespace qv::simulation::smoke
