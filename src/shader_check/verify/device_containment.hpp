// The device half of the interval domain's sampled self-check: every float
// operator the evaluator has a transfer rule for, run by a GPU over points
// of a few argument boxes. A GPU need not round transcendental built-ins
// correctly, so a rule that holds for the exactly rounded results on the
// CPU can still be broken by a device; only the device's own results show
// that. The verifier has no GPU of its own: the caller hands it a way to
// run one compute dispatch. Points, boxes and seeds are fixed, so a miss is
// reproducible from its op and sample number.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "foundation/core/error.hpp"
#include "shader_check/verify/domain.hpp"

namespace qv::shader_check::verify {

// Runs `kernel` (which binds its input words at @group(0) @binding(0) and
// its output words at @binding(1)) with `workgroups` workgroups along x and
// returns the output's bytes.
using DeviceDispatch = std::function<Result<std::vector<std::uint8_t>>(
    std::string_view kernel, std::string_view entry_point, std::span<const std::uint8_t> input,
    std::uint64_t output_bytes, std::uint32_t workgroups)>;

using ArgumentBox = std::vector<std::array<float, 2>>;  // one [lo, hi] per argument

struct DeviceProbe {
    std::string_view op;          // the built-in or operator
    std::string_view expression;  // f32 over the arguments a0, a1, ...
    std::vector<ArgumentBox> boxes;
};

// Every probe, one per operator, in a fixed order.
const std::vector<DeviceProbe>& device_probes();

inline constexpr std::uint32_t kDeviceSamplesPerBox = 256;

// The interval the evaluator gives `expression` (as the probes write it)
// over the box, or none when it has no rule for it (an unsupported-IR alarm,
// a value that is not a float, or a text the front end refuses).
std::optional<domain::Interval> evaluator_interval(std::string_view expression, const ArgumentBox& box);

// The points of one box: its corners, the ends of each argument and their
// inner neighbours, the zeros and subnormals it holds, then uniform and
// log-uniform draws from the seed text; `count` rows of box.size() floats.
// The report seeds each box with "op/box index".
std::vector<float> device_sample_points(std::string_view seed, const ArgumentBox& box, std::uint32_t count);

// The sampling as the report's "device" object: ops, samples, failures and
// status ("passed", "failed", or "not_run" without a dispatch).
nlohmann::json device_containment_report(const DeviceDispatch& dispatch);

}  // namespace qv::shader_check::verify
