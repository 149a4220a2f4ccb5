#include "shader_check/verify/device_containment.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "shader_check/contract/contract.hpp"
#include "shader_check/verify/containment.hpp"
#include "shader_check/verify/evaluator.hpp"
#include "shader_check/wgsl/lower.hpp"
#include "shader_check/wgsl/parser.hpp"
#include "shader_check/wgsl/validate.hpp"

namespace qv::shader_check::verify {

namespace {

using domain::Interval;

constexpr std::uint32_t kWorkgroup = 64;

ArgumentBox box(std::initializer_list<std::array<float, 2>> ranges) { return ArgumentBox(ranges); }
ArgumentBox same(std::array<float, 2> range, std::size_t count) { return ArgumentBox(count, range); }

// The boxes reach where each rule changes its reasoning: the ends of the
// accuracy regions, overflow, the zeros and subnormals, huge arguments.
std::vector<DeviceProbe> make_probes() {
    return {
        {"add", "a0 + a1", {box({{-100.0f, 100.0f}, {0.5f, 100.0f}}), box({{-3e38f, 3e38f}, {-3e38f, 3e38f}})}},
        {"sub", "a0 - a1", {box({{-100.0f, 100.0f}, {0.5f, 100.0f}}), box({{-1e-38f, 1e-38f}, {-1e-38f, 1e-38f}})}},
        {"mul", "a0 * a1", {box({{-100.0f, 100.0f}, {0.5f, 100.0f}}), box({{-1e20f, 1e20f}, {-1e-20f, 1e30f}})}},
        {"div", "a0 / a1", {box({{-100.0f, 100.0f}, {0.5f, 100.0f}}), box({{1.0f, 2.0f}, {-3.0f, -1.0f}})}},
        {"negate", "-a0", {box({{-10.0f, 10.0f}})}},
        {"abs", "abs(a0)", {box({{-10.0f, 10.0f}})}},
        {"sign", "sign(a0)", {box({{-10.0f, 10.0f}})}},
        {"sqrt", "sqrt(a0)", {box({{0.0f, 1e6f}}), box({{1e-3f, 4.0f}})}},
        {"inverseSqrt", "inverseSqrt(a0)", {box({{1e-3f, 1e6f}}), box({{0.25f, 4.0f}})}},
        {"saturate", "saturate(a0)", {box({{-10.0f, 10.0f}})}},
        {"radians", "radians(a0)", {box({{-1e6f, 1e6f}}), box({{-360.0f, 360.0f}})}},
        {"degrees", "degrees(a0)", {box({{-1e4f, 1e4f}}), box({{-1.0f, 1.0f}})}},
        {"sin", "sin(a0)", {box({{-3.14159f, 3.14159f}}), box({{1.5f, 1.6f}})}},
        {"cos", "cos(a0)", {box({{-3.14159f, 3.14159f}}), box({{-0.1f, 0.1f}})}},
        {"tan", "tan(a0)", {box({{-1.5f, 1.5f}}), box({{-0.5f, 0.5f}}), box({{1.6f, 3.1f}})}},
        {"asin", "asin(a0)", {box({{-1.0f, 1.0f}}), box({{0.9f, 1.0f}}), box({{-1e-3f, 1e-3f}})}},
        {"acos", "acos(a0)", {box({{-1.0f, 1.0f}}), box({{0.99f, 1.0f}}), box({{-1e-3f, 1e-3f}})}},
        {"atan", "atan(a0)", {box({{-1e4f, 1e4f}}), box({{-1.0f, 1.0f}}), box({{1e30f, 3e38f}})}},
        {"atan2", "atan2(a0, a1)",
         {box({{-10.0f, 10.0f}, {-10.0f, 10.0f}}), box({{1e-3f, 1.0f}, {1e-3f, 1.0f}}),
          box({{-1.0f, 1.0f}, {1e-30f, 1e-20f}})}},
        {"exp", "exp(a0)",
         {box({{-87.0f, 88.0f}}), box({{12.2116413f, 12.2116413f}}), box({{-1.0f, 1.0f}}), box({{-100.0f, -80.0f}})}},
        {"exp2", "exp2(a0)", {box({{-126.0f, 127.0f}}), box({{-1.0f, 1.0f}}), box({{19.5f, 20.0f}})}},
        {"log", "log(a0)", {box({{1e-30f, 1e30f}}), box({{0.5f, 2.0f}}), box({{1e-40f, 1e-30f}})}},
        {"log2", "log2(a0)", {box({{1e-30f, 1e30f}}), box({{0.5f, 2.0f}}), box({{1.9f, 2.1f}})}},
        {"pow", "pow(a0, a1)",
         {box({{1e-3f, 10.0f}, {-3.0f, 3.0f}}), box({{0.0f, 1.0f}, {0.5f, 4.0f}}), box({{1.0f, 2.0f}, {20.0f, 30.0f}})}},
        {"floor", "floor(a0)", {box({{-1e3f, 1e3f}})}},
        {"ceil", "ceil(a0)", {box({{-1e3f, 1e3f}})}},
        {"round", "round(a0)", {box({{-1e3f, 1e3f}}), box({{-2.5f, 2.5f}})}},
        {"trunc", "trunc(a0)", {box({{-1e3f, 1e3f}})}},
        {"fract", "fract(a0)", {box({{-10.0f, 10.0f}}), box({{-1e-7f, 1e-7f}})}},
        {"min", "min(a0, a1)", {box({{-10.0f, 10.0f}, {-10.0f, 10.0f}})}},
        {"max", "max(a0, a1)", {box({{-10.0f, 10.0f}, {-10.0f, 10.0f}})}},
        {"clamp", "clamp(a0, a1, a2)", {box({{-10.0f, 10.0f}, {-1.0f, -1.0f}, {1.0f, 1.0f}})}},
        {"mix", "mix(a0, a1, a2)",
         {box({{-100.0f, 100.0f}, {-100.0f, 100.0f}, {0.0f, 1.0f}}), box({{0.1f, 0.2f}, {1e4f, 2e4f}, {0.0f, 1.0f}}),
          box({{-1.0f, 1.0f}, {-1.0f, 1.0f}, {-2.0f, 3.0f}})}},
        {"fma", "fma(a0, a1, a2)", {same({-10.0f, 10.0f}, 3)}},
        {"step", "step(a0, a1)", {box({{-1.0f, 1.0f}, {-1.0f, 1.0f}})}},
        {"smoothstep", "smoothstep(a0, a1, a2)",
         {box({{0.0f, 0.0f}, {1.0f, 1.0f}, {-1.0f, 2.0f}}), box({{0.2f, 0.3f}, {0.7f, 0.8f}, {0.0f, 1.0f}})}},
        {"dot", "dot(vec2<f32>(a0, a1), vec2<f32>(a2, a3))", {same({-10.0f, 10.0f}, 4)}},
        {"cross", "cross(vec3<f32>(a0, a1, a2), vec3<f32>(a3, a4, a5)).y", {same({-10.0f, 10.0f}, 6)}},
        {"length", "length(vec3<f32>(a0, a1, a2))", {same({-10.0f, 10.0f}, 3), same({1e-3f, 1.0f}, 3)}},
        {"distance", "distance(vec2<f32>(a0, a1), vec2<f32>(a2, a3))", {same({-10.0f, 10.0f}, 4)}},
        {"normalize", "normalize(vec3<f32>(a0, a1, a2)).y",
         {box({{0.5f, 1.0f}, {1.0f, 2.0f}, {2.0f, 4.0f}}), box({{-1.0f, -0.5f}, {0.5f, 1.0f}, {-1.0f, 1.0f}})}},
        {"reflect", "reflect(vec2<f32>(a0, a1), vec2<f32>(a2, a3)).x",
         {box({{-10.0f, 10.0f}, {-10.0f, 10.0f}, {0.6f, 0.6f}, {0.8f, 0.8f}})}},
    };
}

std::string probe_function(std::string_view expression, std::size_t arity) {
    std::string text = "fn probe_f(";
    for (std::size_t i = 0; i < arity; ++i) text += (i ? ", a" : "a") + std::to_string(i) + ": f32";
    text += ") -> f32 {\n    return ";
    text += expression;
    text += ";\n}\n";
    return text;
}

std::string probe_kernel(std::string_view expression, std::size_t arity, std::uint32_t count) {
    std::string reads;
    for (std::size_t k = 0; k < arity; ++k) {
        if (k) reads += ", ";
        reads += "bitcast<f32>(probe_in[i * " + std::to_string(arity) + "u + " + std::to_string(k) + "u])";
    }
    return "@group(0) @binding(0) var<storage, read> probe_in: array<u32>;\n"
           "@group(0) @binding(1) var<storage, read_write> probe_out: array<u32>;\n" +
           probe_function(expression, arity) + "@compute @workgroup_size(" + std::to_string(kWorkgroup) +
           ")\nfn main(@builtin(global_invocation_id) gid: vec3<u32>) {\n    let i = gid.x;\n    if (i >= " +
           std::to_string(count) + "u) { return; }\n    probe_out[i] = bitcast<u32>(probe_f(" + reads + "));\n}\n";
}

// 64-bit xorshift (13, 7, 17) from the FNV-1a hash of a seed text.
class PointStream {
public:
    explicit PointStream(std::string_view seed) {
        for (const char c : seed) state_ = (state_ ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    }
    double unit() noexcept {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return static_cast<double>(static_cast<std::uint32_t>(state_)) / 4294967295.0;
    }
    std::size_t below(std::size_t n) noexcept { return std::min(n - 1, static_cast<std::size_t>(unit() * n)); }

private:
    std::uint64_t state_ = 0xCBF29CE484222325ull;
};

float inside(double v, float lo, float hi) { return std::clamp(static_cast<float>(v), lo, hi); }

std::vector<float> lane_points(PointStream& stream, float lo, float hi, std::uint32_t count) {
    std::vector<float> out = {lo, hi, std::nextafter(lo, hi), std::nextafter(hi, lo)};
    const float tiny = std::numeric_limits<float>::min();
    for (const float v : {0.0f, -0.0f, 1e-45f, -1e-45f, 1e-40f, -1e-40f, tiny, -tiny})
        if (lo <= v && v <= hi) out.push_back(v);
    // Log-uniform over the part of each sign the range holds.
    std::vector<std::pair<double, double>> log_parts;
    if (hi > 1e-38f) log_parts.emplace_back(std::max<double>(lo, 1e-38), hi);
    if (lo < -1e-38f) log_parts.emplace_back(std::max<double>(-hi, 1e-38), -static_cast<double>(lo));
    for (std::uint32_t k = 0; out.size() < count; ++k) {
        if (k % 2 == 0 || log_parts.empty()) {
            out.push_back(inside(lo + stream.unit() * (static_cast<double>(hi) - lo), lo, hi));
            continue;
        }
        const std::size_t part = log_parts.size() == 1 ? 0 : stream.below(2);
        const auto [a, b] = log_parts[part];
        const double magnitude = std::exp(std::log(a) + stream.unit() * (std::log(b) - std::log(a)));
        out.push_back(inside(part == 0 && hi > 1e-38f ? magnitude : -magnitude, lo, hi));
    }
    out.resize(count);
    return out;
}

}  // namespace

const std::vector<DeviceProbe>& device_probes() {
    static const std::vector<DeviceProbe> probes = make_probes();
    return probes;
}

std::optional<Interval> evaluator_interval(std::string_view expression, const ArgumentBox& box) {
    const std::string source = probe_function(expression, box.size());
    auto tree = shader_check::wgsl::parse(source);
    if (!tree) return std::nullopt;
    auto module = shader_check::wgsl::lower_module(*tree);
    if (!module || !shader_check::wgsl::validate_module(*module)) return std::nullopt;
    if (module->functions.size() != 1) return std::nullopt;
    contract::EntryContract contract;
    contract.name = "probe_f";
    ir::engine::Evaluator evaluator(*module, source, contract);
    std::vector<ir::value::Value> arguments;
    for (const auto& [lo, hi] : box) {
        auto range = Interval::make(lo, hi);
        if (!range) return std::nullopt;
        arguments.push_back(ir::value::Value::of_float(*range));
    }
    auto flow = evaluator.run_function(ir::engine::FunctionRef::function(0), std::move(arguments), {}, {}, {}, {});
    if (!flow || flow->returns.size() != 1 || !flow->returns[0].value) return std::nullopt;
    for (const ir::ProofAlarm& alarm : evaluator.alarms)
        if (alarm.kind == ir::alarm_kind::kUnsupportedIr) return std::nullopt;
    const Interval* interval = flow->returns[0].value->as_float();
    if (!interval) return std::nullopt;
    return *interval;
}

std::vector<float> device_sample_points(std::string_view seed, const ArgumentBox& box, std::uint32_t count) {
    PointStream stream(seed);
    const std::size_t arity = box.size();
    std::vector<std::vector<float>> columns;
    for (const auto& [lo, hi] : box) columns.push_back(lane_points(stream, lo, hi, count));
    // Each column past the first is shuffled past its special values, so the
    // ends of one argument also meet inner values of the others.
    for (std::size_t c = 1; c < arity; ++c)
        for (std::size_t i = count - 1; i > 8; --i) std::swap(columns[c][i], columns[c][8 + stream.below(i - 7)]);
    std::vector<float> points;
    points.reserve(std::size_t{count} * arity);
    const std::size_t corners = std::min<std::size_t>(std::size_t{1} << arity, count);
    for (std::size_t corner = 0; corner < corners; ++corner)
        for (std::size_t k = 0; k < arity; ++k) points.push_back(box[k][(corner >> k) & 1]);
    for (std::size_t row = 0; row + corners < count; ++row)
        for (std::size_t k = 0; k < arity; ++k) points.push_back(columns[k][row]);
    return points;
}

nlohmann::json device_containment_report(const DeviceDispatch& dispatch) {
    nlohmann::json ops = nlohmann::json::array();
    for (const DeviceProbe& probe : device_probes()) ops.push_back(std::string(probe.op));
    nlohmann::json report = nlohmann::json::object();
    report["ops"] = std::move(ops);
    report["samples_per_box"] = kDeviceSamplesPerBox;
    if (!dispatch) {
        report["evaluated_samples"] = 0;
        report["failures"] = nlohmann::json::array();
        report["status"] = "not_run";
        return report;
    }
    std::vector<std::string> failures;
    std::uint64_t evaluated = 0;
    for (const DeviceProbe& probe : device_probes()) {
        if (failures.size() >= kContainmentFailureLimit) break;
        const std::size_t arity = probe.boxes.front().size();
        std::vector<float> points;
        std::vector<Interval> intervals;
        for (std::size_t b = 0; b < probe.boxes.size(); ++b) {
            const std::optional<Interval> interval = evaluator_interval(probe.expression, probe.boxes[b]);
            if (!interval) {
                failures.push_back(std::string(probe.op) + " box " + std::to_string(b) + ": the evaluator has no rule");
                break;
            }
            intervals.push_back(*interval);
            const std::vector<float> box_points = device_sample_points(std::string(probe.op) + "/" + std::to_string(b), probe.boxes[b],
                                                                        kDeviceSamplesPerBox);
            points.insert(points.end(), box_points.begin(), box_points.end());
        }
        if (intervals.size() != probe.boxes.size()) continue;
        const auto count = static_cast<std::uint32_t>(points.size() / arity);
        std::vector<std::uint8_t> input(points.size() * sizeof(float));
        std::memcpy(input.data(), points.data(), input.size());
        Result<std::vector<std::uint8_t>> out = dispatch(probe_kernel(probe.expression, arity, count), "main", input,
                                                         std::uint64_t{count} * 4, (count + kWorkgroup - 1) / kWorkgroup);
        if (!out || out->size() != std::size_t{count} * 4) {
            failures.push_back(std::string(probe.op) + ": the dispatch failed" + (out ? "" : ": " + out.error().message()));
            continue;
        }
        for (std::uint32_t n = 0; n < count && failures.size() < kContainmentFailureLimit; ++n) {
            float value = 0.0f;
            std::memcpy(&value, out->data() + std::size_t{n} * 4, 4);
            check_contains(failures, probe.op, n, intervals[n / kDeviceSamplesPerBox], value);
        }
        evaluated += count;
    }
    report["evaluated_samples"] = evaluated;
    report["failures"] = failures;
    report["status"] = failures.empty() ? "passed" : "failed";
    return report;
}

}  // namespace qv::shader_check::verify
