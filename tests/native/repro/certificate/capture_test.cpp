/*
 * Drives render captures from begin to finish and checks the JSON certificate that comes out. A
 * begin returns a guard, the record_* calls add to the capture open on the calling thread, and
 * finishing the outermost guard returns the certificate and keeps it as that thread's last report.
 * A guard dropped unfinished discards what was recorded and leaves the earlier report in place.
 * Most tests mark their capture as not using the GPU before finishing; the last one needs a
 * working GPU context.
 */
#include "repro/certificate/capture.hpp"

#include <gtest/gtest.h>

#include <barrier>
#include <cmath>
#include <limits>
#include <thread>

#include "repro/certificate/codec_evidence.hpp"
#include "repro/certificate/evidence.hpp"
#include "repro/certificate/finish.hpp"
#include "repro/certificate/python_sink.hpp"
#include "gpu/context/gpu_context.hpp"
#include "foundation/core/degradation.hpp"
#include "foundation/memory/ledger.hpp"

namespace qv::repro::certificate {
namespace {

// Reads the calling thread's last certificate. On an error it records a failure and returns an
// empty string, so later searches in it fail normally instead of dereferencing an error.
std::string report() {
    auto json = execution_report_json();
    EXPECT_TRUE(json.ok());
    return json.ok() ? *json : std::string();
}

// The last report is kept for the rest of the process: this test needs a
// process in which nothing has finished a capture yet.
TEST(RenderCaptureFreshProcess, NoReportBeforeTheFirstFinish) {
    auto json = execution_report_json();
    ASSERT_FALSE(json.ok());
    EXPECT_EQ(json.error().display(),
              "Render error: no completed render capture available; run a native render "
              "(begin/finish_render_capture) before requesting the execution report");
}

TEST(RenderCapture, InputsOutsideACaptureAreDroppedAndInsideTheLastValueWins) {
    // No capture is open yet. The exact "inputs" object expected below holds nothing but "k", so
    // it proves both that this value was dropped and that "second" replaced "first".
    record_input("ignored", "x");
    auto guard = begin_render_capture_with_resources("test");
    record_input("k", "first");
    record_input("k", "second");
    // Must come before the finish: the certificate then names the cpu/python adapter rather than
    // describing a GPU context.
    set_capture_uses_gpu(false);
    std::move(guard).finish();
    EXPECT_NE(report().find("\"inputs\":{\"k\":\"second\"}"), std::string::npos) << report();
}

TEST(RenderCapture, InnerCapturesJoinTheOutermost) {
    auto outer = begin_render_capture_with_resources("outer");
    EXPECT_TRUE(outer.outermost());
    {
        auto inner = begin_render_capture_with_resources("inner");
        EXPECT_FALSE(inner.outermost());
        record_pass("inner.pass", 1.5, 3);
        record_model("m", "v");
        record_degradation("k", "n", "c");
        // Takes the depth from 2 to 1 and nothing more: the pass, model and degradation recorded
        // inside stay with the outer capture and appear in its certificate.
        std::move(inner).finish();
    }
    EXPECT_EQ(capture_depth(), 1u);
    record_pass("outer.pass", 0.0, 1);
    set_capture_uses_gpu(false);
    std::move(outer).finish();
    EXPECT_EQ(capture_depth(), 0u);
    const std::string json = report();
    // Passes are listed in the order recorded, across nesting levels, and a time of 0.0 is written
    // as 0.
    EXPECT_NE(json.find("\"passes\":[{\"label\":\"inner.pass\",\"gpu_ms\":1.5,\"draw_calls\":3},"
                        "{\"label\":\"outer.pass\",\"gpu_ms\":0,\"draw_calls\":1}]"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"models\":{\"m\":\"v\"}"), std::string::npos);
    EXPECT_NE(json.find("\"degradations\":[{\"kind\":\"k\",\"name\":\"n\",\"consequence\":\"c\"}]"), std::string::npos);
    EXPECT_NE(json.find("\"adapter\":{\"vendor\":\"cpu\",\"device\":\"python\",\"backend\":\"cpu\",\"driver_info\":\"\"}"),
              std::string::npos);
}

// The guards finish in the wrong order here. The outer finish already ends the capture, so the
// inner one must not count down again; the depth is compared as an unsigned number, where going
// below zero would wrap to a huge value.
TEST(RenderCapture, FinishingAnInnerGuardAtDepthZeroStaysAtZero) {
    auto outer = begin_render_capture_with_resources("outer");
    auto inner = begin_render_capture_with_resources("inner");
    std::move(outer).finish();
    std::move(inner).finish();
    EXPECT_EQ(capture_depth(), 0u);
}

TEST(RenderCapture, AbandoningTheOutermostCaptureKeepsTheLastCertificate) {
    auto first = begin_render_capture_with_resources("first");
    record_pass("kept", 0.0, 1);
    set_capture_uses_gpu(false);
    std::move(first).finish();
    const std::string before = report();
    std::vector<std::string> boundaries;
    // Installed after the first capture has finished, so the list holds just the boundaries of the
    // abandoned one.
    set_python_degradation_notifier([&](std::string_view m) { boundaries.emplace_back(m); });
    {
        // The guard reaches the end of this scope without a finish, and its destruction is what
        // aborts the capture.
        auto abandoned = begin_render_capture_with_resources("abandoned");
        record_pass("lost", 0.0, 1);
        record_input("k", "v");
    }
    // The notifier holds a reference to the local `boundaries`, so it has to be removed before
    // this test returns.
    set_python_degradation_notifier({});
    EXPECT_EQ(report(), before);
    EXPECT_EQ(capture_depth(), 0u);
    EXPECT_TRUE(recorded_passes().empty());
    EXPECT_EQ(boundaries, (std::vector<std::string>{"begin_capture", "abort_capture"}));
}

TEST(RenderCapture, CodecEvidenceTakesTheLargestBoundAndCountsBasePages) {
    auto guard = begin_render_capture_with_resources("codec");
    record_qvxz_pages(10, true, 0.5f);
    record_qvxz_pages(4, false, 2.0f);
    record_qvxz_pages(6, true, 1.0f);
    // A bound must be finite and above zero to count. Had the infinity been accepted, the largest
    // bound could not come out as 2.
    for (float ignored : {0.0f, -1.0f, std::numeric_limits<float>::infinity(), std::nanf("")})
        record_qvxz_pages(100, true, ignored);
    // Earlier calls have already counted base pages, so adding the largest 32-bit value would wrap
    // round to a small number. The expected 4294967295 shows that the count stops at the limit.
    record_qvxz_pages(std::numeric_limits<std::uint32_t>::max(), true, 0.25f);
    set_capture_uses_gpu(false);
    std::move(guard).finish();
    // The largest bound, 2, comes from the call whose pages are not base quality: that flag
    // affects the page count, not the bound.
    EXPECT_NE(report().find("\"codec\":{\"codec\":\"qvxz/1\",\"eps\":2,\"pages_base_quality\":4294967295}"),
              std::string::npos)
        << report();
}

// Evidence records of a subsystem the certificate library knows nothing of.
struct SampleEvidence {
    // Becomes the key of the record in the certificate, so it must be unique among evidence types.
    static constexpr std::string_view kEvidenceName = "sample";
    int value = 0;
    // Must be valid JSON, because the text appears in the certificate as a nested object and not
    // as a quoted string.
    std::string evidence_json() const { return "{\"value\":" + std::to_string(value) + "}"; }
};

struct OtherEvidence {
    static constexpr std::string_view kEvidenceName = "other";
    std::string evidence_json() const { return "{}"; }
};

// Shares its name with SampleEvidence but is a different type, which makes recording both in one
// capture an error.
struct ClashingEvidence {
    static constexpr std::string_view kEvidenceName = "sample";
    std::string evidence_json() const { return "{}"; }
};

TEST(RenderCapture, EvidenceRecordedBeforeTheBeginDoesNotReachTheCertificate) {
    // Recorded with no capture open; the begin that follows must start without it.
    record_evidence(SampleEvidence{1});
    auto guard = begin_render_capture_with_resources("evidence");
    set_capture_uses_gpu(false);
    const std::string json = std::move(guard).finish().value();
    EXPECT_EQ(json.find("\"sample\""), std::string::npos) << json;
}

TEST(RenderCapture, EvidenceRecordsAreWrittenByNameInTheOrderFirstReceived) {
    auto guard = begin_render_capture_with_resources("evidence");
    record_evidence(OtherEvidence{});
    record_evidence(SampleEvidence{1});
    // The callback gets the stored record itself, so 1 + 41 gives the 42 expected below.
    // Dereferencing is valid because a SampleEvidence was recorded just before; for a type not yet
    // recorded the optional is empty.
    update_evidence<SampleEvidence>([](std::optional<SampleEvidence>& sample) { sample->value += 41; });
    update_evidence<OtherEvidence>([](std::optional<OtherEvidence>&) {});
    update_evidence<CodecEvidence>([](std::optional<CodecEvidence>&) {});  // left empty: not written
    EXPECT_THROW(record_evidence(ClashingEvidence{}), std::logic_error);
    set_capture_uses_gpu(false);
    const std::string json = std::move(guard).finish().value();
    // Evidence follows the degradations and closes the certificate, hence the two braces at the
    // end of the expected text.
    EXPECT_NE(json.find("\"degradations\":[],\"other\":{},\"sample\":{\"value\":42}}"), std::string::npos) << json;
    EXPECT_EQ(json.find("\"codec\""), std::string::npos) << json;
}

TEST(RenderCapture, AnAbandonedCaptureDropsItsEvidence) {
    {
        auto abandoned = begin_render_capture_with_resources("abandoned");
        record_evidence(SampleEvidence{7});
    }
    auto guard = begin_render_capture_with_resources("next");
    set_capture_uses_gpu(false);
    // value() throws if the finish returned nothing, so this also checks that "next" was an
    // outermost capture, not one nested in an abandoned capture still open.
    EXPECT_EQ(std::move(guard).finish().value().find("\"sample\""), std::string::npos);
}

TEST(RenderCapture, FinishReturnsThisCapturesCertificateAndAnInnerFinishNothing) {
    auto outer = begin_render_capture_with_resources("outer");
    auto inner = begin_render_capture_with_resources("inner");
    EXPECT_FALSE(std::move(inner).finish().has_value());
    record_pass("own", 0.0, 1);
    set_capture_uses_gpu(false);
    const std::optional<std::string> json = std::move(outer).finish();
    ASSERT_TRUE(json.has_value());
    EXPECT_EQ(*json, report()) << "the certificate is also the thread's last";
    // std::move is just a cast, so the guard still exists after its first finish and can be asked
    // again; it is spent and returns nothing.
    EXPECT_FALSE(std::move(outer).finish().has_value()) << "finished once";
}

TEST(RenderCapture, EachThreadReadsTheLastCertificateOfItsOwnRenders) {
    auto mine = begin_render_capture_with_resources("mine");
    record_pass("mine", 0.0, 1);
    set_capture_uses_gpu(false);
    std::move(mine).finish();
    const std::string before = report();

    std::string theirs;
    // Joined at once, so `theirs` is written before it is read below and the two captures do not
    // overlap.
    std::thread([&] {
        EXPECT_FALSE(execution_report_json().ok()) << "a new thread has no certificate yet";
        auto other = begin_render_capture_with_resources("theirs");
        record_pass("theirs", 0.0, 1);
        set_capture_uses_gpu(false);
        theirs = std::move(other).finish().value();
        EXPECT_EQ(execution_report_json().value(), theirs);
    }).join();
    EXPECT_NE(theirs.find("\"label\":\"theirs\""), std::string::npos);
    EXPECT_EQ(report(), before) << "another thread's finish does not replace this thread's certificate";
}

TEST(RenderCapture, ABeginOnAnotherThreadKeepsThisThreadsPasses) {
    auto guard = begin_render_capture_with_resources("main");
    record_pass("mine", 0.0, 1);
    // The other guard is dropped without a finish, so neither the begin nor the abort over there
    // may touch the pass recorded here.
    std::thread([] {
        auto other = begin_render_capture_with_resources("other");
        record_pass("theirs", 0.0, 1);
    }).join();
    set_capture_uses_gpu(false);
    std::move(guard).finish();
    const std::string json = report();
    EXPECT_NE(json.find("\"passes\":[{\"label\":\"mine\",\"gpu_ms\":0,\"draw_calls\":1}]"), std::string::npos) << json;
}

// Two renders at once on their own threads, each booking its target while
// the other's is open and the other thread drops its own first booking:
// each certificate lists the allocations of its own render only.
TEST(RenderCapture, ConcurrentRendersCertifyOnlyTheirOwnAllocations) {
    // Both threads must reach all three waits: if one left `render` early, the other would block
    // forever.
    std::barrier step(2);
    const auto render = [&](const std::string& name, std::uint64_t bytes, std::string& json) {
        auto guard = begin_render_capture_with_resources(name);
        step.arrive_and_wait();  // both captures open
        // Half the target's size, so both bookings together give the expected peaks: 500 + 1000 =
        // 1500 for the first render and 32 + 64 = 96 for the second.
        std::optional<foundation::memory::ResourceHandle> scratch =
            foundation::memory::register_texture_with_ledger(bytes / 2, name + ".scratch", "c");
        const foundation::memory::ResourceHandle target = foundation::memory::register_texture_with_ledger(bytes, name + ".target", "c");
        // After this wait all four bookings are live, 1596 bytes in total. A peak shared between
        // the threads would show that sum instead of 1500 and 96.
        step.arrive_and_wait();
        // Released before the finish, yet the scratch label and its bytes still belong in the
        // certificate, as they do in the peak.
        scratch.reset();
        step.arrive_and_wait();
        set_capture_uses_gpu(false);
        json = std::move(guard).finish().value();
    };
    std::string first, second;
    std::thread a([&] { render("first", 1000, first); });
    std::thread b([&] { render("second", 64, second); });
    a.join();
    b.join();
    EXPECT_NE(first.find("\"allocations\":{\"peak_host_visible_bytes\":0,\"peak_device_local_bytes\":1500,"
                         "\"by_label\":{\"first.scratch\":500,\"first.target\":1000}}"),
              std::string::npos)
        << first;
    EXPECT_NE(second.find("\"allocations\":{\"peak_host_visible_bytes\":0,\"peak_device_local_bytes\":96,"
                          "\"by_label\":{\"second.scratch\":32,\"second.target\":64}}"),
              std::string::npos)
        << second;
}

TEST(RenderCertificate, DegradationsAreSortedStablyByKindThenName) {
    // The consequence is not a sort key. The two ("a", "y") records tie and keep their input
    // order, 3 before 4; then come "z" and kind "b", giving 3, 4, 2, 1.
    std::vector<Degradation> records = {{"b", "x", "1"}, {"a", "z", "2"}, {"a", "y", "3"}, {"a", "y", "4"}};
    sort_degradations(records);
    EXPECT_EQ(records[0].consequence, "3");
    EXPECT_EQ(records[1].consequence, "4");
    EXPECT_EQ(records[2].consequence, "2");
    EXPECT_EQ(records[3].consequence, "1");
}

TEST(RenderCertificate, AGpuCaptureDescribesTheContextAndItsMissingFeaturesOnce) {
    auto ctx = gpu::context::try_ctx();
    ASSERT_TRUE(ctx.ok()) << ctx.error().display();
    auto guard = begin_render_capture_with_resources("gpu");
    // The same kind and name that the certificate uses for a feature the device was not granted,
    // so the render's record and the automatic one would collide.
    record_degradation("capability_absent", "texture_binding_array", "recorded by the render");
    std::move(guard).finish();
    const std::string json = report();
    EXPECT_NE(json.find("\"backend\":\"vulkan\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"limits\":{\"max_bind_groups\":"), std::string::npos);
    // Where the feature was granted no automatic record is due, so there is nothing to merge and
    // the check is skipped.
    if (!(*ctx)->caps.granted.contains(OptionalFeature::TextureBindingArray)) {
        const auto first = json.find("\"name\":\"texture_binding_array\"");
        ASSERT_NE(first, std::string::npos);
        EXPECT_EQ(json.find("\"name\":\"texture_binding_array\"", first + 1), std::string::npos) << "not doubled";
    }
}

}  // namespace
}  // namespace qv::repro::certificate
