// The double-float machinery on the process GPU context: the self-test
// result for the process, and the precision proof that dd_harness runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/core/error.hpp"
#include "gpu/double_float/selftest.hpp"
#include "repro/precision/evidence.hpp"

namespace qv::repro::precision {

namespace gpu {

// The process's self-test report, run on the process GPU context the first
// time (unless the context's creation ran it already); the context's own
// error when it cannot be created.
Result<qv::gpu::double_float::DdSelftestReport> selftest();

}  // namespace gpu

inline constexpr std::uint64_t kMinimumGeneratedPairs = 100000000;
inline constexpr std::uint64_t kMaximumGeneratedPairs = 4294967295;
inline constexpr std::uint64_t kAdversarialPairs = 1000000;

// What a passed proof established (the precision evidence of its capture),
// with the certificate of that capture.
struct HarnessProof {
    PrecisionEvidence evidence;
    std::string certificate_json;
};

// Proves one operation on the GPU over the 1,000,000 adversarial pairs and
// n generated pairs inside a render capture "dirar.dd_harness": every result
// bit-identical to the host's and within the cited bound. The precision
// evidence goes into the certificate, whose JSON is returned. On failure
// the capture is abandoned.
Result<HarnessProof> run_harness_proof(std::string_view operation, std::uint64_t n);

}  // namespace qv::repro::precision
