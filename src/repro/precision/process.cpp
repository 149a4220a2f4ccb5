/*
 * Proves one double-float operation on the process GPU and returns the evidence together with a
 * certificate. run_harness_proof checks the request, runs the self-test, opens a capture, lets
 * check_phase add an adversarial and a generated phase to one tally, and compares that tally with
 * the operation's bound. CertificatePassTimer is handed to the first phase, so that the
 * certificate gets a timed pass.
 */
#include "repro/precision/process.hpp"

#include "repro/certificate/capture.hpp"
#include "repro/certificate/evidence.hpp"
#include "repro/certificate/finish.hpp"
#include "gpu/context/gpu_context.hpp"
#include "gpu/double_float/proof.hpp"
#include "repro/timing/one_shot.hpp"
#include "foundation/util/number_text.hpp"

namespace qv::repro::precision {

namespace {

constexpr const char* kHarnessPass = "dirar.dd_harness";

// Times the first dispatch of a proof with a one-shot GPU timer on the
// process context and records it as the certificate pass
// "dirar.dd_harness"; without a measurement the pass carries 0.0 ms.
class CertificatePassTimer final : public qv::gpu::double_float::DispatchTimer {
public:
    // scope_ carries what begin returned over to close, so open has to come first.
    void open(const qv::gpu::CommandEncoder& encoder) override { scope_ = timer_.begin(encoder, kHarnessPass); }
    void close(const qv::gpu::CommandEncoder& encoder) override { timer_.end(encoder, scope_, 1); }
    Result<void> submit(const qv::gpu::Device&, const qv::gpu::Queue& queue,
                              const qv::gpu::CommandEncoder& encoder) override {
        auto submitted = timer_.submit(queue, encoder);
        QV_TRY(submitted);
        return {};
    }
    // Moving the timer uses it up, so this is meant to be called once per object.
    void record() override {
        if (!std::move(timer_).record_into_certificate()) repro::certificate::record_pass(kHarnessPass, 0.0, 1);
    }

private:
    repro::timing::OneShotTiming timer_ = repro::timing::OneShotTiming::for_current_device();
    std::optional<repro::timing::TimingScope> scope_;
};

}  // namespace

namespace gpu {

// A missing context or unreadable adapter information is returned as the error before selftest_on
// is called.
Result<qv::gpu::double_float::DdSelftestReport> selftest() {
    auto ctx = qv::gpu::context::try_ctx();
    QV_TRY(ctx);
    auto info = qv::gpu::adapter_info((*ctx)->adapter);
    QV_TRY(info);
    return qv::gpu::double_float::gpu::selftest_on((*ctx)->device(), (*ctx)->queue(), *info);
}

}  // namespace gpu

Result<HarnessProof> run_harness_proof(std::string_view operation, std::uint64_t n) {
    // The count is checked before the name, and both before the GPU is touched, so a bad request
    // opens no capture.
    if (n < kMinimumGeneratedPairs)
        return unexpected(Error::render("DD harness requires at least 100000000 generated vectors"));
    if (n > kMaximumGeneratedPairs)
        return unexpected(Error::render("DD harness vector count must not exceed 4294967295"));
    const auto op = qv::gpu::double_float::operation_named(operation);
    if (!op) {
        return unexpected(Error::render("unknown DD operation '" + std::string(operation) +
                                              "'; expected add|mul|div|sqrt"));
    }

    auto report = gpu::selftest();
    QV_TRY(report);
    auto ctx = qv::gpu::context::try_ctx();
    QV_TRY(ctx);
    // Opened after the self-test; from here on an early return destroys the capture without
    // finishing it.
    auto capture = repro::certificate::begin_render_capture_with_resources(kHarnessPass, {});
    auto pipeline = qv::gpu::double_float::HarnessPipeline::create((*ctx)->device(), report->two_prod_variant);
    QV_TRY(pipeline);

    // Shared by both phases, so the verdict below covers the mismatches and the largest error of
    // the two together.
    qv::gpu::double_float::ProofTally tally;
    CertificatePassTimer timer;
    // Only this phase gets the timer; the generated one runs without it, so its time is not part
    // of the recorded pass.
    auto adversarial = qv::gpu::double_float::check_phase(*pipeline, (*ctx)->device(), (*ctx)->queue(), qv::gpu::double_float::kAdversarialPhase, *op,
                                   kAdversarialPairs, tally, &timer);
    QV_TRY(adversarial);
    auto generated = qv::gpu::double_float::check_phase(*pipeline, (*ctx)->device(), (*ctx)->queue(), qv::gpu::double_float::kGeneratedPhase, *op, n, tally);
    QV_TRY(generated);

    const double bound = qv::gpu::double_float::cited_bound_u2(*op);
    // A maximum equal to the bound still passes, but a single mismatch fails the proof whatever
    // the size of the error.
    if (tally.mismatches != 0 || tally.max_err_u2 > bound) {
        return unexpected(Error::render(
            "DD " + std::string(qv::gpu::double_float::diagnostic_name(*op)) + " proof failed: mismatches=" +
            std::to_string(tally.mismatches) + ", max=" + foundation::util::plain_number(tally.max_err_u2) +
            "u\u00b2, bound=" + foundation::util::plain_number(bound) + "u\u00b2"));
    }

    HarnessProof proof;
    PrecisionEvidence& evidence = proof.evidence;
    evidence.backend = report->backend;
    evidence.adapter = report->adapter;
    evidence.operation = std::string(qv::gpu::double_float::python_name(*op));
    evidence.two_prod_variant = std::string(qv::gpu::double_float::report_name(report->two_prod_variant));
    evidence.shader_label = pipeline->label();
    evidence.shader_hash = report->shader_hash;
    evidence.generated_count = n;
    evidence.adversarial_count = kAdversarialPairs;
    // Zero whenever this line is reached, since any mismatch has already returned an error.
    evidence.mismatch_count = tally.mismatches;
    evidence.max_err_u2 = tally.max_err_u2;
    evidence.cited_bound_u2 = bound;
    // Must come before finish, which turns the capture into JSON; evidence recorded later would
    // miss this certificate.
    repro::certificate::record_evidence(evidence);
    // The certificate of this very proof: another thread's render finishing
    // meanwhile cannot take its place. Nested inside a caller's capture, the
    // evidence joins that capture and the caller's last certificate is shown.
    if (auto json = std::move(capture).finish()) {
        proof.certificate_json = std::move(*json);
        return proof;
    }
    auto last = repro::certificate::execution_report_json();
    QV_TRY(last);
    proof.certificate_json = std::move(*last);
    return proof;
}

}  // namespace qv::repro::precision
