// The double-float exactness self-test: the canary pairs of the harness run
// through two_sum and two_prod on the GPU and are compared bit for bit with
// host references. The fused-multiply-add product is tried first, the split
// product second; the first that passes is used for the life of the process.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/double_float/harness.hpp"
#include "gpu/double_float/host.hpp"
#include "gpu/webgpu/adapter.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::gpu::double_float {

// Present in the environment (with any value, the empty one included):
// every product variant gets a forced failure.
inline constexpr const char* kForceSelftestFailVariable = "QUARVEX_DD_FORCE_SELFTEST_FAIL";

struct DdSelftestReport {
    bool passed = true;
    std::string backend;  // lower case
    std::string adapter;
    TwoProdVariant two_prod_variant = TwoProdVariant::Fma;
    std::string shader_label;
    std::string shader_hash;  // empty when the label is not registered
    std::uint64_t canary_count = 10;
    std::uint64_t mismatch_count = 0;
    std::vector<TwoProdVariant> rejected_variants;
    std::vector<std::string> failure_details;

    bool operator==(const DdSelftestReport&) const = default;
};

// A self-test that did not pass. `conclusive` is false when a variant was
// rejected because the harness could not run it (its pipeline or dispatch
// failed) rather than by its results: such a failure proves nothing about
// the device and is not kept.
struct SelftestFailure {
    std::string text;
    bool conclusive = true;
};

// What one variant's canary run produced: the pipeline's label and the
// results of the canary phase (offset 0, count 10).
struct CanaryRun {
    std::string label;
    std::vector<HarnessOutput> outputs;
};
using CanaryRunner = std::function<Result<CanaryRun>(TwoProdVariant)>;

// The self-test's decision over whatever runs the variants: checks, details,
// report and failure text. `shader_hash_of` gives the registry's digest for
// a label (empty when unknown).
Result<DdSelftestReport, SelftestFailure> evaluate_selftest(
    const CanaryRunner& run, bool forced, std::string backend, std::string adapter,
    const std::function<std::string(const std::string&)>& shader_hash_of);

namespace gpu {

// Runs the self-test on a device. Records nothing and keeps nothing.
Result<DdSelftestReport, SelftestFailure> initialize(const qv::gpu::Device& device, const qv::gpu::Queue& queue,
                                                     const qv::gpu::AdapterInfo& adapter);

// The process-wide self-test cell: filled by the first caller with a
// conclusive result (a report, or a failure text, which also records the
// "precision_selftest_failed" degradation once) and never changed after.
// A failure that is not conclusive is returned to its caller, recorded as
// a "precision_selftest_error" degradation and leaves the cell empty, so
// the next caller runs the self-test again. Failures are DegradedCapability
// errors carrying the failure text.
Result<DdSelftestReport> selftest_on(const qv::gpu::Device& device, const qv::gpu::Queue& queue,
                                           const qv::gpu::AdapterInfo& adapter);

// The cell step of selftest_on with the run supplied: `run` is called only
// while the cell is empty.
Result<DdSelftestReport> selftest_from(
    const std::function<Result<DdSelftestReport, SelftestFailure>()>& run);

// The cell's content without running anything: nothing while empty.
std::optional<Result<DdSelftestReport, std::string>> latched_selftest();

}  // namespace gpu

}  // namespace qv::gpu::double_float
