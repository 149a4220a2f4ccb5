/*
 * Keeps one mutex-guarded shadow state for the process and lets callers change or copy it through
 * the csm_state functions. Each of them passes its work to locked, which takes the mutex, refuses
 * a poisoned state and then runs the work on the shared object. Only configure changes the inputs
 * of the split layout, so only it rebuilds the cascades; the other setters store their checked
 * values directly. Readers get copies, which stay valid after the lock is released.
 */
#include "render/shadows/cpu_state.hpp"

#include <cmath>
#include <exception>
#include <mutex>

namespace qv::render::shadows {

namespace {

bool valid_kernel(std::uint32_t k) { return k == 1 || k == 3 || k == 5 || k == 7; }

// Shared by validate and the single-value setters, so that both routes refuse a value with the
// same text.
const char* const kKernelMessage = "pcf_kernel_size must be 1, 3, 5, or 7";
const char* const kDebugMessage = "debug_mode must be 0, 1, or 2";

// NaN gives the other value, like the comparisons of the split scheme.
float max_ignoring_nan(float a, float b) { return std::fmax(a, b); }

// The mutex guards both the state and the flag. Nothing clears poisoned once it is set, so it
// lasts until the process ends.
struct GlobalState {
    std::mutex mutex;
    CpuCsmState state;
    bool poisoned = false;

    // Fills the cascades from the defaults, so that cascade_info has a layout to return before the
    // first configure.
    GlobalState() { state.rebuild_cascades(); }
};

GlobalState& global() {
    // A function-local static is built on the first call, and the language makes concurrent first
    // calls wait for it.
    static GlobalState g;
    return g;
}


// Runs `work` on the state under its lock. A fault (exception) escaping
// from `work` leaves the state marked poisoned: it may be half updated, so
// every later call refuses it.
template <class Work>
auto locked(Work&& work) -> decltype(work(std::declval<CpuCsmState&>())) {
    GlobalState& g = global();
    std::lock_guard lock(g.mutex);
    if (g.poisoned) return unexpected(Error::poisoned("csm state poisoned"));
    // Compares the number of exceptions in flight with the number at entry, so a call made while
    // another exception is already unwinding does not poison the state by itself. An error
    // returned as a Result does not count as a fault. Being declared after the lock, this object
    // is destroyed first and writes the flag while the mutex is still held.
    struct Poisoner {
        bool& flag;
        int exceptions = std::uncaught_exceptions();
        ~Poisoner() {
            if (std::uncaught_exceptions() > exceptions) flag = true;
        }
    } poisoner{g.poisoned};
    return work(g.state);
}

}  // namespace

Result<void> CpuCsmConfig::validate() const {
    if (cascade_count < 2 || cascade_count > 4)
        return unexpected(Error::invalid_argument("cascade_count must be between 2 and 4"));
    if (shadow_map_size < 512 || shadow_map_size > 8192)
        return unexpected(Error::invalid_argument("shadow_map_size must be between 512 and 8192"));
    if (!valid_kernel(pcf_kernel_size)) return unexpected(Error::invalid_argument(kKernelMessage));
    // This ordered comparison also catches negative infinity; NaN and positive infinity fall
    // through to the finite check below.
    if (max_shadow_distance <= 0.0f) return unexpected(Error::invalid_argument("max_shadow_distance must be positive"));
    // An infinite or NaN distance would be stored as cascades (0.1, inf, ...)
    // that no light projection can cover.
    if (!std::isfinite(max_shadow_distance))
        return unexpected(Error::invalid_argument("max_shadow_distance must be finite"));
    if (depth_bias < 0.0f) return unexpected(Error::invalid_argument("depth_bias must be non-negative"));
    if (slope_bias < 0.0f) return unexpected(Error::invalid_argument("slope_bias must be non-negative"));
    if (peter_panning_offset < 0.0f)
        return unexpected(Error::invalid_argument("peter_panning_offset must be non-negative"));
    if (debug_mode > 2) return unexpected(Error::invalid_argument(kDebugMessage));
    return {};
}

// Blends a logarithmic scheme (weight 0.75) with a uniform one (0.25). With the defaults, near
// 0.1, far 200 and 3 cascades, the ratio is 2000 and the splits come to about 0.1, 17.6, 45.2 and
// 200.
void CpuCsmState::rebuild_cascades() {
    const std::uint32_t n = std::max<std::uint32_t>(config.cascade_count, 2);
    // The floor of 0.05 keeps the division by d0 below away from zero; a NaN near also becomes
    // 0.05.
    const float d0 = max_ignoring_nan(near, 0.05f);
    const float minimum_far = d0 + 0.001f;
    // Keeps the range at or above 0.001. A NaN distance fails the comparison and takes the minimum
    // as well.
    const float f = config.max_shadow_distance > minimum_far ? config.max_shadow_distance : minimum_far;
    const float range = f - d0;
    const float ratio = max_ignoring_nan(f / d0, 1.0001f);

    std::vector<float> splits(n + 1);
    splits[0] = d0;
    for (std::uint32_t j = 1; j < n; ++j) {
        const float p = static_cast<float>(j) / static_cast<float>(n);
        splits[j] = 0.75f * d0 * std::pow(ratio, p) + 0.25f * (d0 + range * p);
    }
    // Set directly, so that the last cascade ends exactly on the far distance without rounding
    // from pow.
    splits[n] = f;

    std::vector<CpuCascade> rebuilt;
    rebuilt.reserve(n);
    const float map_size = static_cast<float>(config.shadow_map_size);
    for (std::uint32_t k = 0; k < n; ++k) {
        // Both floors matter for very short ranges: a 0.0003 slice counts as 0.001, which over
        // 2048 texels gives about 4.9e-7 and is raised to 1e-6.
        const float extent = max_ignoring_nan(std::fabs(splits[k + 1] - splits[k]), 0.001f);
        rebuilt.push_back({splits[k], splits[k + 1], max_ignoring_nan(extent / map_size, 1e-6f)});
    }
    cascades = std::move(rebuilt);
}

namespace csm_state {

Result<void> configure(const CpuCsmConfig& config) {
    // Runs before the lock is taken, so an invalid configuration is reported as such even when the
    // state is poisoned. The setters below check inside the lock, where the poisoned error comes
    // first.
    QV_TRY(config.validate());
    return locked([&](CpuCsmState& s) -> Result<void> {
        // Build the new cascades aside, so that a fault leaves the old state.
        CpuCsmState next = s;
        next.config = config;
        // near keeps its stored value, so with 0.1 a distance of 0.05 is accepted and far becomes
        // 0.101. The direction and the enabled flag carry over from the copy.
        const float minimum_far = next.near + 0.001f;
        next.far = config.max_shadow_distance > minimum_far ? config.max_shadow_distance : minimum_far;
        next.rebuild_cascades();
        s = std::move(next);
        return {};
    });
}

Result<void> set_enabled(bool enabled) {
    return locked([&](CpuCsmState& s) -> Result<void> {
        s.enabled = enabled;
        return {};
    });
}

Result<void> set_debug_mode(std::uint32_t mode) {
    return locked([&](CpuCsmState& s) -> Result<void> {
        if (mode > 2) return unexpected(Error::invalid_argument(kDebugMessage));
        s.config.debug_mode = mode;
        return {};
    });
}

// No rebuild is needed: the splits and texel sizes depend on the cascade count, map size, distance
// and near only.
Result<void> set_pcf_kernel(std::uint32_t kernel_size) {
    return locked([&](CpuCsmState& s) -> Result<void> {
        if (!valid_kernel(kernel_size)) return unexpected(Error::invalid_argument(kKernelMessage));
        s.config.pcf_kernel_size = kernel_size;
        return {};
    });
}

Result<void> set_bias_params(float depth_bias, float slope_bias, float peter_panning_offset) {
    return locked([&](CpuCsmState& s) -> Result<void> {
        // All three checks precede the first store, so a refused value cannot leave a mix of old
        // and new biases.
        if (depth_bias < 0.0f) return unexpected(Error::invalid_argument("depth_bias must be non-negative"));
        if (slope_bias < 0.0f) return unexpected(Error::invalid_argument("slope_bias must be non-negative"));
        if (peter_panning_offset < 0.0f)
            return unexpected(Error::invalid_argument("peter_panning_offset must be non-negative"));
        s.config.depth_bias = depth_bias;
        s.config.slope_bias = slope_bias;
        s.config.peter_panning_offset = peter_panning_offset;
        return {};
    });
}

Result<void> set_light_direction(float x, float y, float z) {
    return locked([&](CpuCsmState& s) -> Result<void> {
        const float length_squared = x * x + y * y + z * z;
        // The limit is on the squared length, so vectors up to about 0.001 long take the downward
        // default instead of being divided by a tiny number. (0, 3, 4) has length 5 and is stored
        // as (0, 0.6, 0.8).
        if (length_squared <= 1e-6f) {
            s.light_direction = {0.0f, -1.0f, 0.0f};
        } else {
            const float length = std::sqrt(length_squared);
            s.light_direction = {x / length, y / length, z / length};
        }
        return {};
    });
}

Result<std::vector<CpuCascade>> cascade_info() {
    return locked([](CpuCsmState& s) -> Result<std::vector<CpuCascade>> { return s.cascades; });
}

Result<bool> peter_panning_valid() {
    return locked([](CpuCsmState& s) -> Result<bool> {
        return s.config.depth_bias > 0.0001f && s.config.peter_panning_offset > 0.0001f;
    });
}

// Copying happens under the lock, so the fields belong together. An exception during the copy,
// such as a failed allocation, poisons the state like one in a setter.
Result<CpuCsmState> snapshot() {
    return locked([](CpuCsmState& s) -> Result<CpuCsmState> { return s; });
}

}  // namespace csm_state

}  // namespace qv::render::shadows
