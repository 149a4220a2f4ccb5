// A randomised self-test of the interval domain the evaluator relies on:
// concrete single-precision results of pseudo-random operands must lie in
// the interval the domain computes from the operands' intervals. Seed,
// generator and operand ranges are fixed, so every run draws the same
// samples and a miss is reproducible from its sample number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "shader_check/verify/domain.hpp"

namespace qv::shader_check::verify {

inline constexpr std::uint64_t kContainmentSamplesPerOp = 1'000'000;
// The sampling stops after the sample in which the list reaches this size.
inline constexpr std::size_t kContainmentFailureLimit = 16;
// Replays for the tests are capped well below a full run's memory.
inline constexpr std::uint64_t kMaxReplayedContainmentSamples = 100'000;

// Appends "op sample n: Interval { ... } does not contain v" when `value`
// is not inside `interval` (NaN, the infinities and negative zero only
// through their flags; positive zero through the range).
void check_contains(std::vector<std::string>& failures, std::string_view op, std::uint64_t sample,
                    const domain::Interval& interval, float value);

// The operands one sample draws and the concrete results it checks.
struct ContainmentSample {
    float a = 0.0f, b = 0.0f, c = 0.0f, x = 0.0f, y = 0.0f, z = 0.0f;
    float sum = 0.0f, difference = 0.0f, product = 0.0f, quotient = 0.0f, smaller = 0.0f, larger = 0.0f;
    float clamped = 0.0f, root = 0.0f, inverse_root = 0.0f, dot = 0.0f;
    float normalized[3] = {0.0f, 0.0f, 0.0f};
};

// The first min(count, kMaxReplayedContainmentSamples) samples from the seed.
std::vector<ContainmentSample> containment_samples(std::uint64_t count);

// The whole sampling as the report's "containment" object.
nlohmann::json containment_report();

}  // namespace qv::shader_check::verify
