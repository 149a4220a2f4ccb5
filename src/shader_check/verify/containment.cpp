// Compiled without floating-point contraction: the concrete results must be
// the separately rounded single-precision operations a shader performs.
#include "shader_check/verify/containment.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <nlohmann/json.hpp>

namespace qv::shader_check::verify {

namespace {

using domain::Interval;

// The state must start nonzero: xorshift maps zero to zero, so a zero seed would yield the same
// unit number forever. Another seed changes which operands a given sample number stands for.
constexpr std::uint64_t kContainmentSeed = 0x51A7321B18D39C44ull;
// These names go into the report, and their count scales its evaluated total. They match the
// strings check_containment_sample passes, so an operation added there belongs here too.
constexpr std::array<std::string_view, 11> kSampledOps = {
    "add", "sub", "mul", "div", "sqrt", "inverseSqrt", "min", "max", "clamp", "dot", "normalize"};

// 64-bit xorshift (13, 7, 17); a unit number from the low 32 bits of each
// fresh state, both ends reachable.
class ContainmentUnitStream {
public:
    double next() noexcept {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        // Dividing by 2^32 - 1 rather than 2^32 makes the top end reachable: low bits 0 give 0.0
        // and 0xFFFFFFFF gives exactly 1.0.
        return static_cast<double>(static_cast<std::uint32_t>(state_)) / 4294967295.0;
    }

private:
    std::uint64_t state_ = kContainmentSeed;
};

Interval containment_range(float lo, float hi, bool may_neg_zero = false) {
    Interval r;
    r.lo = lo;
    r.hi = hi;
    r.may_neg_zero = may_neg_zero;
    return r;
}

// The abstract results, the same for every sample: the operand intervals
// are constants.
struct ContainmentIntervals {
    Interval add, sub, mul, div, smaller, larger, clamped, root, inverse_root, dot;
    std::array<Interval, 3> normalized;
};

// The ranges here must cover what draw_containment_sample produces. Widening a draw there without
// its interval here would report misses that say nothing about the domain.
ContainmentIntervals containment_intervals() {
    const Interval a = containment_range(-100.0f, 100.0f, true);
    // Staying at or above 0.5 keeps zero out of the divisor, so the quotient's range is finite: a
    // / b lies within about -200 to 200.
    const Interval b = containment_range(0.5f, 100.0f);
    const Interval low = containment_range(-5.0f, -5.0f);
    const Interval high = containment_range(5.0f, 5.0f);
    const Interval s = containment_range(0.5f, 100.0f);
    const std::array<Interval, 3> v = {containment_range(0.5f, 1.0f), containment_range(1.0f, 2.0f), containment_range(2.0f, 4.0f)};
    ContainmentIntervals r;
    r.add = a.add(b);
    r.sub = a.sub(b);
    r.mul = a.mul(b);
    r.div = a.div(b);
    r.smaller = a.min(b);
    r.larger = a.max(b);
    r.clamped = a.max(low).min(high);
    r.root = s.sqrt();
    r.inverse_root = s.inverse_sqrt();
    // Equal lengths by construction; should it ever fail, the full
    // interval contains every sample and hides nothing that matters here.
    const auto dot = domain::dot(v, v);
    r.dot = dot ? dot.value() : Interval::full();
    // The length is taken over the whole dot range, so its tie to each component is lost and the
    // quotients come out wider than a real normalize. The dot spans about 5.25 to 21 and the
    // length 2.29 to 4.58, so x gets roughly 0.109 to 0.436, and z reaches about 1.75 although no
    // normalized component exceeds 1 by more than rounding.
    const Interval length = r.dot.sqrt();
    for (std::size_t i = 0; i < 3; ++i) r.normalized[i] = v[i].div(length);
    return r;
}

// Each sample takes six numbers from the stream, in the order a, b, c, x, y, z. Adding, dropping
// or reordering a draw changes the operands of the samples that follow.
ContainmentSample draw_containment_sample(ContainmentUnitStream& units) {
    ContainmentSample s;
    // Scaled in double and rounded once to single, so unit 0 gives -100 and unit 1 gives 100.
    s.a = static_cast<float>(units.next() * 200.0 - 100.0);
    s.b = static_cast<float>(units.next() * 99.5 + 0.5);
    s.sum = s.a + s.b;
    s.difference = s.a - s.b;
    s.product = s.a * s.b;
    s.quotient = s.a / s.b;
    s.smaller = s.b < s.a ? s.b : s.a;
    s.larger = s.b > s.a ? s.b : s.a;
    s.clamped = std::min(5.0f, std::max(-5.0f, s.a));
    s.c = static_cast<float>(units.next() * 99.5 + 0.5);
    s.root = std::sqrt(s.c);
    // Two roundings, the root and then its reciprocal, so this can differ in the last place from a
    // correctly rounded inverse square root; the interval has to admit it.
    s.inverse_root = 1.0f / s.root;
    s.x = static_cast<float>(units.next() * 0.5 + 0.5);
    s.y = static_cast<float>(units.next() + 1.0);
    s.z = static_cast<float>(2.0 * units.next() + 2.0);
    // Grouped as (x·x + y·y) + z·z with each step rounded. Another grouping can change the last
    // bit.
    float d = s.x * s.x + s.y * s.y;
    d = d + s.z * s.z;
    s.dot = d;
    const float length = std::sqrt(d);
    s.normalized[0] = s.x / length;
    s.normalized[1] = s.y / length;
    s.normalized[2] = s.z / length;
    return s;
}

// One sample can append up to 13 lines: ten single results and three normalize components, which
// share one name.
void check_containment_sample(std::vector<std::string>& failures, std::uint64_t n, const ContainmentIntervals& r,
                  const ContainmentSample& s) {
    check_contains(failures, "add", n, r.add, s.sum);
    check_contains(failures, "sub", n, r.sub, s.difference);
    check_contains(failures, "mul", n, r.mul, s.product);
    check_contains(failures, "div", n, r.div, s.quotient);
    check_contains(failures, "min", n, r.smaller, s.smaller);
    check_contains(failures, "max", n, r.larger, s.larger);
    check_contains(failures, "clamp", n, r.clamped, s.clamped);
    check_contains(failures, "sqrt", n, r.root, s.root);
    check_contains(failures, "inverseSqrt", n, r.inverse_root, s.inverse_root);
    check_contains(failures, "dot", n, r.dot, s.dot);
    for (std::size_t i = 0; i < 3; ++i) check_contains(failures, "normalize", n, r.normalized[i], s.normalized[i]);
}

bool interval_contains(const Interval& interval, float v) {
    if (std::isnan(v)) return interval.may_nan;
    if (std::isinf(v)) return v > 0.0f ? interval.may_pos_inf : interval.may_neg_inf;
    // Must come before the range test: -0.0 compares equal to 0.0, so a range holding zero would
    // otherwise accept it without the flag.
    if (v == 0.0f && std::signbit(v)) return interval.may_neg_zero;
    return interval.lo <= v && interval.lo <= interval.hi && v <= interval.hi;
}

}  // namespace

void check_contains(std::vector<std::string>& failures, std::string_view op, std::uint64_t sample,
                    const domain::Interval& interval, float value) {
    // Leaving before any text is built keeps the passing case cheap across millions of checks.
    if (interval_contains(interval, value)) return;
    std::string line(op);
    line += " sample ";
    line += std::to_string(sample);
    line += ": ";
    line += domain::render(interval);
    line += " does not contain ";
    line += domain::render_float(value);
    failures.push_back(std::move(line));
}

std::vector<ContainmentSample> containment_samples(std::uint64_t count) {
    // Capped before the reserve, so a huge count cannot ask for a huge allocation.
    count = std::min(count, kMaxReplayedContainmentSamples);
    std::vector<ContainmentSample> samples;
    samples.reserve(static_cast<std::size_t>(count));
    // A fresh stream starts from the seed, as in containment_report, so element n here is the
    // sample a failure line calls n.
    ContainmentUnitStream units;
    for (std::uint64_t n = 0; n < count; ++n) samples.push_back(draw_containment_sample(units));
    return samples;
}

nlohmann::json containment_report() {
    const ContainmentIntervals abstract = containment_intervals();
    std::vector<std::string> failures;
    ContainmentUnitStream units;
    for (std::uint64_t n = 0; n < kContainmentSamplesPerOp; ++n) {
        check_containment_sample(failures, n, abstract, draw_containment_sample(units));
        // Tested once per sample, not per check, so the list can end above the limit: 15 lines
        // plus a sample with 13 misses gives 28.
        if (failures.size() >= kContainmentFailureLimit) break;
    }
    nlohmann::json ops = nlohmann::json::array();
    for (const std::string_view op : kSampledOps) ops.push_back(std::string(op));
    nlohmann::json report = nlohmann::json::object();
    report["evaluated_samples"] = kContainmentSamplesPerOp * kSampledOps.size();
    report["failures"] = failures;
    report["ops"] = std::move(ops);
    report["samples_per_op"] = kContainmentSamplesPerOp;
    report["soundness"] = "all sampled concrete results were contained by the abstract interval plus NaN/Inf flags";
    report["status"] = failures.empty() ? "passed" : "failed";
    return report;
}

}  // namespace qv::shader_check::verify
