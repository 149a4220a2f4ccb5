#include "simulation/smoke/records.hpp"

#include <cmath>
#include <string>
#include <utility>

namespace qv::smoke {

namespace {

Unexpected<Error> refused(std::string message) { return unexpected(Error::invalid_argument(message)); }

std::string axis_message(const char* field, int axis, const char* rule) {
    return std::string(field) + "[" + std::to_string(axis) + "] " + rule;
}

// The decimal text of an unsigned 128-bit number.
std::string decimal(unsigned __int128 value) {
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value != 0);
    return digits;
}

}  // namespace

Result<void> SmokeDomainConfig::validate() const {
    for (int i = 0; i < 3; ++i) {
        if (dims[i] < 2) return refused(axis_message("dims", i, "must be >= 2"));
    }
    // Formed in 128 bits: three 64-bit sizes cannot overflow it, so a product
    // that would wrap in 64 bits is still refused with its true count.
    const unsigned __int128 count = static_cast<unsigned __int128>(dims[0]) * dims[1] * dims[2];
    if (count > kMaxVoxels) {
        return refused("smoke domain has " + decimal(count) + " voxels, exceeding CPU reference limit " +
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
    for (const auto& [name, value] : finite_fields) {
        if (!std::isfinite(value)) return refused(std::string(name) + " must be finite");
    }
    if (dt <= 0.0f) return refused("dt must be > 0");
    for (float rate : {density_decay, temperature_decay, velocity_damping, diffusion, vorticity, turbulence_strength}) {
        if (rate < 0.0f) return refused("decay, damping, diffusion, vorticity, and turbulence must be >= 0");
    }
    if (boundary_damping < 0.0f || boundary_damping > 1.0f) return refused("boundary_damping must be in [0, 1]");
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(wind[i])) return refused(axis_message("wind", i, "must be finite"));
    }
    return {};
}

}  // namespace qv::smoke
