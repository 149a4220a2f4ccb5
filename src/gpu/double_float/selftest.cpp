/*
 * Decides which exact-product variant a device may use, by comparing its results on a few fixed
 * inputs with the host's. initialize supplies a runner that builds a harness pipeline and
 * dispatches the canaries; evaluate_selftest tries the variants in turn through that runner and
 * returns a report or a failure. selftest_from keeps the first conclusive outcome in a
 * process-wide cell under a mutex, so later callers get that answer without touching the GPU,
 * whichever device they pass. A run that could not be completed is not kept.
 */
#include "gpu/double_float/selftest.hpp"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "foundation/core/degradation.hpp"
#include "gpu/double_float/operands.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "foundation/util/engine_lock.hpp"

namespace qv::gpu::double_float {

namespace {

// The nine table rows of canary_pair plus index 9, its (-0, +0) fallback.
constexpr std::uint32_t kCanaryCount = 10;
// Canary 4 (a subnormal and a large normal) is not a two-sum check, canary 2
// (two subnormals, whose product underflows) not a product check.
constexpr std::uint32_t kNoSumCheck = 4;
constexpr std::uint32_t kNoProductCheck = 2;

// Eight digits and the terminator fill the nine bytes. Printing bits rather than decimals keeps
// -0, NaN payloads and last-bit differences visible.
std::string hex32(float value) {
    char text[9];
    std::snprintf(text, sizeof(text), "%08x", std::bit_cast<std::uint32_t>(value));
    return text;
}

// "<what>[i] input=a/b gpu=hi/lo host=hi/lo"
std::string mismatch_detail(const std::string& what, std::uint32_t index, float a, float b, DD gpu, DD host) {
    return what + "[" + std::to_string(index) + "] input=" + hex32(a) + "/" + hex32(b) + " gpu=" + hex32(gpu.hi) +
           "/" + hex32(gpu.lo) + " host=" + hex32(host.hi) + "/" + hex32(host.lo);
}

// Bit equality with the reference, and the GPU pair's exact binary64 sum
// equal to the binary64 result of the operation (false for any NaN).
bool exact(DD gpu, DD host, double expected) {
    // Both tests are needed: equal bits alone would accept an error that host and GPU share, and
    // the binary64 comparison alone cannot tell -0 from +0.
    return same_bits(gpu, host) && expected == static_cast<double>(gpu.hi) + static_cast<double>(gpu.lo);
}

// An empty result means the variant passed; otherwise there is one line per failed check, at most
// two per canary.
std::vector<std::string> check_canaries(TwoProdVariant variant, const std::vector<HarnessOutput>& outputs) {
    std::vector<std::string> details;
    const std::string product_name = "two_prod_" + std::string(diagnostic_name(variant));
    for (std::uint32_t i = 0; i < outputs.size(); ++i) {
        const auto [a, b] = canary_pair(i);
        const HarnessOutput& gpu = outputs[i];
        if (i != kNoSumCheck) {
            const DD host = two_sum(a, b);
            // For canary 0, 1 + 2^-24 is a tie that rounds to 1, so two_sum must return hi = 1 and
            // lo = 2^-24, whose binary64 sum is exactly a + b. Losing the low word would fail
            // here.
            if (!exact(gpu.primary, host, static_cast<double>(a) + static_cast<double>(b)))
                details.push_back(mismatch_detail("two_sum", i, a, b, gpu.primary, host));
        }
        if (i != kNoProductCheck) {
            const DD host = two_prod(variant, a, b);
            if (!exact(gpu.product, host, static_cast<double>(a) * static_cast<double>(b)))
                details.push_back(mismatch_detail(product_name, i, a, b, gpu.product, host));
        }
    }
    return details;
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Only A to Z change, so the result does not depend on the locale.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

}  // namespace

// Fma is tried first and Split only if Fma is rejected, so the report names the first variant that
// passes. Taking the runner and the hash lookup as functions leaves this logic free of any device.
Result<DdSelftestReport, SelftestFailure> evaluate_selftest(
    const CanaryRunner& run, bool forced, std::string backend, std::string adapter,
    const std::function<std::string(const std::string&)>& shader_hash_of) {
    std::vector<std::string> collected;
    std::vector<TwoProdVariant> rejected;
    // Stays true only while every variant tried has actually run. One candidate error clears it
    // for good, even if the other variant then fails its canaries, because the untested one might
    // still work.
    bool conclusive = true;
    for (TwoProdVariant variant : {TwoProdVariant::Fma, TwoProdVariant::Split}) {
        // The runner is called even for a forced failure, so a device that cannot run the harness
        // still ends as inconclusive.
        auto canaries = run(variant);
        if (!canaries) {
            collected.push_back(std::string(diagnostic_name(variant)) + " candidate error: " +
                                canaries.error().display());
            rejected.push_back(variant);
            conclusive = false;
            continue;
        }
        // A forced failure stands alone, so that the failure text is the same
        // on every device whatever its products do.
        std::vector<std::string> details =
            forced ? std::vector<std::string>{"forced " + std::string(diagnostic_name(variant)) + " candidate failure"}
                   : check_canaries(variant, canaries->outputs);
        if (details.empty()) {
            DdSelftestReport report;
            // Moving from these variables inside the loop is sound only because this branch
            // returns at once.
            report.backend = std::move(backend);
            report.adapter = std::move(adapter);
            report.two_prod_variant = variant;
            report.shader_label = canaries->label;
            report.shader_hash = shader_hash_of(canaries->label);
            report.canary_count = kCanaryCount;
            // Holds Fma when Split was chosen, and is empty when Fma passed.
            report.rejected_variants = std::move(rejected);
            return report;
        }
        collected.insert(collected.end(), details.begin(), details.end());
        rejected.push_back(variant);
    }
    return unexpected(SelftestFailure{
        "double-float exactness self-test failed on all product variants: " + join(collected, "; "), conclusive});
}

namespace gpu {

namespace {

// Guards cell; both selftest_from and latched_selftest take it before looking.
std::mutex cell_mutex;
// Three states: no value until a conclusive run, then either the report or the failure text.
// Nothing here resets it, so a verdict lasts as long as the process.
std::optional<Result<DdSelftestReport, std::string>> cell;

constexpr const char* kDegradationName = "double_float";

}  // namespace

Result<DdSelftestReport, SelftestFailure> initialize(const qv::gpu::Device& device, const qv::gpu::Queue& queue,
                                                     const qv::gpu::AdapterInfo& adapter) {
    // Presence alone forces the failure; the variable's value is not read, so setting it to 0
    // forces it as well.
    const bool forced = std::getenv(kForceSelftestFailVariable) != nullptr;
    // The captures are references to initialize's arguments, which is enough because
    // evaluate_selftest calls the runner before it returns and does not keep it.
    const CanaryRunner run = [&](TwoProdVariant variant) -> Result<CanaryRun> {
        auto pipeline = HarnessPipeline::create(device, variant);
        QV_TRY(pipeline);
        // Operation code 0 goes with the canary phase, and each output carries both the sum in
        // primary and the product in product, so one dispatch covers both checks.
        auto outputs = pipeline->dispatch(device, queue, 0, kCanaryCount, kCanaryPhase, 0);
        QV_TRY(outputs);
        return CanaryRun{pipeline->label(), std::move(*outputs)};
    };
    const auto hash_of = [](const std::string& label) {
        const auto hashes = qv::gpu::resources::shader_registry::shader_hashes_snapshot();
        const auto found = hashes.find(label);
        // A label with no recorded hash yields an empty string in the report rather than failing
        // the self-test.
        return found == hashes.end() ? std::string() : found->second;
    };
    return evaluate_selftest(run, forced, lower_ascii(qv::gpu::display_name(adapter.backend)), adapter.name,
                             hash_of);
}

Result<DdSelftestReport> selftest_on(const qv::gpu::Device& device, const qv::gpu::Queue& queue,
                                           const qv::gpu::AdapterInfo& adapter) {
    return selftest_from([&] { return initialize(device, queue, adapter); });
}

Result<DdSelftestReport> selftest_from(
    const std::function<Result<DdSelftestReport, SelftestFailure>()>& run) {
    // The mutex stays held while run executes, so simultaneous first callers wait for one
    // self-test instead of starting several. run must therefore not call selftest_from or
    // latched_selftest, since std::mutex is not recursive.
    foundation::util::EngineLock lock(cell_mutex);
    if (!cell) {
        auto outcome = run();
        if (outcome) {
            cell.emplace(std::move(*outcome));
        } else if (outcome.error().conclusive) {
            // Recorded once, since the cell is filled right after it. The inconclusive branch
            // leaves the cell empty and so records again on each failed attempt.
            record_degradation("precision_selftest_failed", kDegradationName,
                               "two_sum/two_prod exactness canary failed; DD execution refused");
            // Only the text is kept; each later caller gets a new degraded-capability error made
            // from it.
            cell.emplace(unexpected(std::move(outcome.error().text)));
        } else {
            // The harness could not run a variant: nothing is known about the
            // device's arithmetic yet, so the next caller tries again.
            record_degradation("precision_selftest_error", kDegradationName,
                               "two_sum/two_prod exactness canary could not run; DD execution refused until a "
                               "later self-test passes: " + outcome.error().text);
            return unexpected(Error::degraded_capability(outcome.error().text));
        }
    }
    // The cell has a value by now, so *cell tests the stored Result: a latched failure is refused
    // here, on the call that found it and on all later ones.
    if (!*cell) return unexpected(Error::degraded_capability(cell->error()));
    return cell->value();
}

// Returns a copy taken under the lock and never starts a self-test. No value means that no
// conclusive run has finished, which includes runs that ended in a harness error.
std::optional<Result<DdSelftestReport, std::string>> latched_selftest() {
    std::lock_guard lock(cell_mutex);
    return cell;
}

}  // namespace gpu

}  // namespace qv::gpu::double_float
