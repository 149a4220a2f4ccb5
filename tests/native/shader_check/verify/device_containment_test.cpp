// The device half of the sampled self-check, with stand-in dispatches: every
// float operator the evaluator has a rule for is probed, each probe's boxes
// have a rule, the points stay inside their box, and a device result outside
// the interval, or a dispatch that fails, fails the report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shader_check/verify/containment.hpp"
#include "shader_check/verify/device_containment.hpp"
#include "shader_check/wgsl/ir_vocabulary.hpp"

namespace qv::shader_check::verify {
namespace {

std::set<std::string> probed_ops() {
    std::set<std::string> ops;
    for (const DeviceProbe& probe : device_probes()) ops.emplace(probe.op);
    return ops;
}

// The call written with scalar arguments, with vec3 ones, and with vec3
// ones but a scalar last (refract's ratio), each also followed by `.x`:
// whichever the front end accepts and the evaluator gives a float for.
std::vector<std::string> call_forms(std::string_view name, std::size_t arity) {
    std::vector<std::string> forms;
    for (int shape = 0; shape < 3; ++shape) {
        std::string call = std::string(name) + "(";
        for (std::size_t k = 0; k < arity; ++k) {
            const std::string a = "a" + std::to_string(k);
            const bool vector = shape == 1 || (shape == 2 && k + 1 < arity);
            call += (k ? ", " : "") + (vector ? "vec3<f32>(" + a + ", " + a + ", " + a + ")" : a);
        }
        call += ")";
        forms.push_back(call);
        forms.push_back(call + ".x");
    }
    return forms;
}

TEST(DeviceContainment, EveryFloatOperatorWithARuleIsProbed) {
    const std::set<std::string> probed = probed_ops();
    std::vector<std::string> ruled;
    for (const shader_check::wgsl::MathFunctionInfo& info : shader_check::wgsl::math_functions()) {
        const ArgumentBox box(info.arguments, {0.5f, 1.0f});
        for (const std::string& form : call_forms(info.wgsl_name, info.arguments)) {
            if (evaluator_interval(form, box)) {
                ruled.emplace_back(info.wgsl_name);
                break;
            }
        }
    }
    const std::pair<const char*, const char*> operators[] = {
        {"add", "a0 + a1"}, {"sub", "a0 - a1"}, {"mul", "a0 * a1"}, {"div", "a0 / a1"}, {"mod", "a0 % a1"}};
    for (const auto& [op, expression] : operators)
        if (evaluator_interval(expression, ArgumentBox(2, {0.5f, 1.0f}))) ruled.emplace_back(op);
    if (evaluator_interval("-a0", ArgumentBox(1, {0.5f, 1.0f}))) ruled.emplace_back("negate");
    // The rules the evaluator has: far more than the eleven operators the
    // CPU half samples, and each of them probed.
    EXPECT_GE(ruled.size(), 40u);
    for (const std::string& op : ruled) EXPECT_TRUE(probed.count(op)) << op;
    // And nothing is probed that has no rule.
    EXPECT_EQ(probed.size(), ruled.size());
}

TEST(DeviceContainment, EveryProbedBoxHasARule) {
    for (const DeviceProbe& probe : device_probes())
        for (std::size_t b = 0; b < probe.boxes.size(); ++b)
            EXPECT_TRUE(evaluator_interval(probe.expression, probe.boxes[b])) << probe.op << " box " << b;
}

TEST(DeviceContainment, PointsStayInTheirBoxAndReachItsCornersAndEnds) {
    const ArgumentBox box{{-1.0f, 2.0f}, {1e-30f, 1e-20f}};
    const std::vector<float> points = device_sample_points("atan2/2", box, kDeviceSamplesPerBox);
    ASSERT_EQ(points.size(), 2 * kDeviceSamplesPerBox);
    EXPECT_EQ(points, device_sample_points("atan2/2", box, kDeviceSamplesPerBox));
    EXPECT_NE(points, device_sample_points("atan2/1", box, kDeviceSamplesPerBox));
    std::set<float> first, second;
    for (std::size_t n = 0; n < kDeviceSamplesPerBox; ++n) {
        EXPECT_TRUE(points[2 * n] >= -1.0f && points[2 * n] <= 2.0f) << n;
        EXPECT_TRUE(points[2 * n + 1] >= 1e-30f && points[2 * n + 1] <= 1e-20f) << n;
        first.insert(points[2 * n]);
        second.insert(points[2 * n + 1]);
    }
    // The four corners come first.
    EXPECT_EQ(std::vector<float>(points.begin(), points.begin() + 8),
              (std::vector<float>{-1.0f, 1e-30f, 2.0f, 1e-30f, -1.0f, 1e-20f, 2.0f, 1e-20f}));
    for (const float v : {0.0f, std::nextafter(-1.0f, 2.0f), std::nextafter(2.0f, -1.0f), 1e-40f})
        EXPECT_TRUE(first.count(v)) << v;
    EXPECT_TRUE(second.count(std::nextafter(1e-30f, 1.0f)));
    EXPECT_GT(first.size(), kDeviceSamplesPerBox * 3 / 4);   // mostly distinct draws
}

std::size_t total_samples() {
    std::size_t total = 0;
    for (const DeviceProbe& probe : device_probes()) total += probe.boxes.size() * kDeviceSamplesPerBox;
    return total;
}

TEST(DeviceContainment, AResultOutsideTheIntervalFailsTheReport) {
    std::vector<std::string> kernels;
    // A device that answers 1e30 everywhere: no probe's interval over its
    // first box holds that.
    const DeviceDispatch wild = [&](std::string_view kernel, std::string_view entry, std::span<const std::uint8_t>,
                                    std::uint64_t output_bytes, std::uint32_t) -> Result<std::vector<std::uint8_t>> {
        kernels.emplace_back(kernel);
        EXPECT_EQ(entry, "main");
        std::vector<std::uint8_t> out(output_bytes);
        const float v = 1e30f;
        for (std::size_t i = 0; i + 4 <= out.size(); i += 4) std::memcpy(out.data() + i, &v, 4);
        return out;
    };
    const nlohmann::json report = device_containment_report(wild);
    EXPECT_EQ(report["status"], "failed");
    ASSERT_EQ(report["failures"].size(), kContainmentFailureLimit);
    EXPECT_EQ(report["failures"][0].get<std::string>().rfind("add sample 0: Interval { lo: -99.5, hi: 200.0", 0), 0u)
        << report["failures"][0];
    EXPECT_NE(report["failures"][0].get<std::string>().find("does not contain 1e30"), std::string::npos);
    // The sampling stops at the failure limit rather than running every op.
    EXPECT_EQ(kernels.size(), 1u);
    EXPECT_NE(kernels[0].find("return a0 + a1;"), std::string::npos);
}

TEST(DeviceContainment, AFailedDispatchFailsTheReportAndNoDispatchRunsNothing) {
    std::size_t calls = 0;
    const DeviceDispatch broken = [&](std::string_view, std::string_view, std::span<const std::uint8_t>,
                                      std::uint64_t, std::uint32_t) -> Result<std::vector<std::uint8_t>> {
        ++calls;
        return unexpected(Error::invalid_argument("no device"));
    };
    const nlohmann::json report = device_containment_report(broken);
    EXPECT_EQ(report["status"], "failed");
    EXPECT_EQ(report["failures"][0], "add: the dispatch failed: no device");
    EXPECT_EQ(calls, kContainmentFailureLimit);
    const nlohmann::json not_run = device_containment_report({});
    EXPECT_EQ(not_run["status"], "not_run");
    EXPECT_EQ(not_run["evaluated_samples"], 0);
    EXPECT_EQ(not_run["ops"].size(), device_probes().size());
    EXPECT_GT(total_samples(), 40 * kDeviceSamplesPerBox);
}

}  // namespace
}  // namespace qv::shader_check::verify
