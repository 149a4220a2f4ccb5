// Every call a report run answers by a determinism library summary hides
// the helper's body behind a claim. Each claim is evaluated here on the
// device: the helper runs on 1,024 points inside the argument box the run
// met (its corners first), and every result must lie in the claimed range.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gpu/determinism/helper_dispatch.hpp"
#include "shader_check/verify/determinism_library.hpp"
#include "shader_check/verify/evaluator.hpp"
#include "shader_check/verify/targets.hpp"
#include "shader_check/verify/verify_source.hpp"
#include "shader_check/wgsl/lower.hpp"
#include "shader_check/wgsl/parser.hpp"
#include "shaders/proof_target_sources.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::gpu::testing {
namespace {

using shader_check::verify::domain::Interval;
using shader_check::verify::ir::engine::SummarisedCall;
using shader_check::verify::ir::value::Value;

constexpr std::uint32_t kPointsPerBox = 1024;
constexpr std::uint32_t kCornerPoints = 256;
constexpr std::uint32_t kArgumentWords = 32;  // two 4x4 matrices at most
constexpr std::uint32_t kResultWords = 16;
constexpr std::uint32_t kPointWords = 1 + kArgumentWords;  // the helper's index, then its arguments
constexpr std::uint32_t kPointsPerDispatch = 64 * 1024;
constexpr std::uint32_t kWorkgroup = 64;
constexpr std::size_t kHelpersPerKernel = 16;

// A float value's lanes in memory order (matrices by column); none when a
// leaf is not a float.
std::optional<std::vector<Interval>> claim_lanes(const Value& v) {
    std::vector<Interval> lanes;
    std::vector<const Value*> pending{&v};
    while (!pending.empty()) {
        const Value* at = pending.back();
        pending.pop_back();
        if (const Interval* f = at->as_float()) {
            lanes.push_back(*f);
        } else if (const auto* c = at->as_composite()) {
            for (auto it = c->lanes.rbegin(); it != c->lanes.rend(); ++it) pending.push_back(&*it);
        } else {
            return std::nullopt;
        }
    }
    return lanes;
}

// How a helper's argument or result is written in WGSL and how many float
// words it takes; none for a type that is not f32, a vector or a matrix of it.
struct FloatType {
    std::string name;
    std::uint32_t words = 0;
    std::uint32_t columns = 0, rows = 0;  // a matrix
};

std::optional<FloatType> float_type(const shader_check::wgsl::Module& module, shader_check::wgsl::TypeHandle handle) {
    const shader_check::wgsl::Type& t = module.types[handle];
    if (t.scalar != shader_check::wgsl::kF32) return std::nullopt;
    switch (t.kind) {
        case shader_check::wgsl::TypeKind::Scalar: return FloatType{"f32", 1};
        case shader_check::wgsl::TypeKind::Vector: return FloatType{"vec" + std::to_string(t.lanes) + "<f32>", t.lanes};
        case shader_check::wgsl::TypeKind::Matrix:
            return FloatType{"mat" + std::to_string(t.columns) + "x" + std::to_string(t.lanes) + "<f32>",
                             std::uint32_t{t.columns} * t.lanes, t.columns, t.lanes};
        default: return std::nullopt;
    }
}

struct Helper {
    std::string name;
    std::vector<FloatType> arguments;
    FloatType result;
    std::uint32_t argument_words = 0;
};

std::map<std::string, Helper> library_helpers() {
    const std::string text(shader_check::verify::ir::engine::determinism_library());
    auto tree = shader_check::wgsl::parse(text);
    EXPECT_TRUE(tree.ok());
    auto module = shader_check::wgsl::lower_module(*tree);
    EXPECT_TRUE(module.ok());
    std::map<std::string, Helper> helpers;
    for (const shader_check::wgsl::Function& f : module->functions) {
        if (!f.result) continue;
        Helper h{f.name, {}, {}, 0};
        auto result = float_type(*module, f.result->type);
        bool usable = result.has_value();
        for (const shader_check::wgsl::FunctionArgument& a : f.arguments) {
            auto type = float_type(*module, a.type);
            if (!type) usable = false;
            if (!usable) break;
            h.argument_words += type->words;
            h.arguments.push_back(*type);
        }
        if (!usable || h.argument_words > kArgumentWords || result->words > kResultWords) continue;
        h.result = *result;
        helpers.emplace(f.name, std::move(h));
    }
    return helpers;
}

std::string read_expression(const FloatType& type, std::uint32_t first) {
    const auto word = [](std::uint32_t k) { return "claim_rd(base + " + std::to_string(k) + "u)"; };
    if (type.words == 1) return word(first);
    std::string out = type.name + "(";
    for (std::uint32_t k = 0; k < type.words; ++k) out += (k ? ", " : "") + word(first + k);
    return out + ")";
}

std::vector<std::string> write_statements(const FloatType& type) {
    std::vector<std::string> out;
    for (std::uint32_t k = 0; k < type.words; ++k) {
        std::string lane = type.words == 1 ? "r"
                           : type.columns ? "r[" + std::to_string(k / type.rows) + "][" + std::to_string(k % type.rows) + "]"
                                          : "r[" + std::to_string(k) + "]";
        out.push_back("claim_out[o + " + std::to_string(k) + "u] = bitcast<u32>(" + lane + ");");
    }
    return out;
}

// One entry point that runs the helper a point names on its arguments.
std::string claim_kernel(const std::vector<const Helper*>& helpers, std::uint32_t points) {
    std::string k =
        "@group(0) @binding(0) var<storage, read> claim_in: array<u32>;\n"
        "@group(0) @binding(1) var<storage, read_write> claim_out: array<u32>;\n"
        "fn claim_rd(o: u32) -> f32 { return bitcast<f32>(claim_in[o]); }\n"
        "@compute @workgroup_size(64)\n"
        "fn main(@builtin(global_invocation_id) gid: vec3<u32>) {\n"
        "    let i = gid.x;\n"
        "    if (i >= " + std::to_string(points) + "u) { return; }\n"
        // Seeded from a loaded word, so that no compiler can see the barrier's zero.
        "    det_seed(bitcast<f32>(claim_in[0]));\n"
        "    let base = 1u + i * " + std::to_string(kPointWords) + "u + 1u;\n"
        "    let o = i * " + std::to_string(kResultWords) + "u;\n"
        "    switch claim_in[base - 1u] {\n";
    for (std::size_t h = 0; h < helpers.size(); ++h) {
        std::string call = helpers[h]->name + "(";
        std::uint32_t first = 0;
        for (std::size_t a = 0; a < helpers[h]->arguments.size(); ++a) {
            call += (a ? ", " : "") + read_expression(helpers[h]->arguments[a], first);
            first += helpers[h]->arguments[a].words;
        }
        k += "        case " + std::to_string(h) + "u: {\n            let r = " + call + ");\n";
        for (const std::string& s : write_statements(helpers[h]->result)) k += "            " + s + "\n";
        k += "        }\n";
    }
    k += "        default: {}\n    }\n}\n";
    return k;
}

// Values that ranges hold without their ends showing them: zeros of both
// signs, subnormals and the smallest normals, tiny negatives.
constexpr float kSpecialValues[] = {0.0f, -0.0f, 1e-45f, -1e-45f, 1e-40f, -1e-40f, 1.17549435e-38f,
                                    -1.17549435e-38f, -1e-8f, 1e-8f};
constexpr std::uint32_t kSpecialPoints = sizeof(kSpecialValues) / sizeof(kSpecialValues[0]);

// The first points are corners of the box, the next put each special value
// into every lane whose range holds it, the rest spread inside it; each lane
// stays within its finite bounds.
std::vector<float> box_point(const std::vector<Interval>& box, std::uint32_t index, std::uint64_t& state) {
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    std::vector<float> point;
    for (std::size_t k = 0; k < box.size(); ++k) {
        const float lo = box[k].lo, hi = box[k].hi;
        float v;
        if (index < kCornerPoints) {
            const bool upper = box.size() <= 8 ? ((index >> k) & 1u) != 0 : next() < 0.5;
            v = upper ? hi : lo;
        } else if (index < kCornerPoints + kSpecialPoints && lo <= kSpecialValues[index - kCornerPoints] &&
                   kSpecialValues[index - kCornerPoints] <= hi) {
            v = kSpecialValues[index - kCornerPoints];
        } else {
            v = static_cast<float>(static_cast<double>(lo) + (static_cast<double>(hi) - lo) * next());
            v = std::fmin(std::fmax(v, lo), hi);
        }
        point.push_back(v);
    }
    return point;
}

bool claim_holds(const Interval& claim, float r) {
    if (std::isnan(r)) return claim.may_nan;
    if (std::isinf(r)) return r > 0 ? claim.may_pos_inf : claim.may_neg_inf;
    if (r == 0.0f && std::signbit(r) && !claim.may_neg_zero) return false;
    return claim.lo <= r && r <= claim.hi;
}

struct Claim {
    const Helper* helper = nullptr;
    std::uint32_t helper_index = 0;
    std::vector<Interval> box;     // the argument lanes, in the helper's order
    std::vector<Interval> result;  // the claimed result lanes
    std::string label;
};

using SummarisedClaimsOnDevice = GpuTest;

TEST_P(SummarisedClaimsOnDevice, EveryLibraryClaimOfAReportRunHoldsInsideItsArgumentBox) {
    const auto started = std::chrono::steady_clock::now();
    const std::map<std::string, Helper> helpers = library_helpers();
    ASSERT_GT(helpers.size(), 100u);

    std::map<std::string, Claim> claims;  // by helper and rendered values: each box once
    std::vector<const Helper*> used;
    std::map<std::string, std::uint32_t> used_index;
    std::size_t recorded = 0, outside_library = 0, unsampled = 0, correlated = 0;
    for (const shader_check::verify::Target& t : shader_check::verify::proof_targets()) {
        const auto source = shaders::proof::load_target_source(t);
        ASSERT_TRUE(source.ok());
        std::vector<SummarisedCall> calls;
        shader_check::verify::VerifyRequest request{t.module, t.path, t.entry_point, *source, t.contract, std::nullopt,
                                      shader_check::contract::DayNumber{0}};
        request.summarised_calls = &calls;
        (void)shader_check::verify::verify_source(request);
        const bool holds_library = shader_check::verify::ir::engine::holds_reviewed_determinism_library(*source);
        for (const SummarisedCall& call : calls) {
            ++recorded;
            // A quotient correlated with its divisor holds for the related
            // pairs only, which a box of independent lanes does not keep.
            if (call.source == SummarisedCall::Source::CorrelatedDivision) {
                ++correlated;
                continue;
            }
            const auto helper = helpers.find(call.callee);
            // Only in a source that holds the library is the callee the
            // library's helper of that name.
            if (!holds_library || helper == helpers.end()) {
                ++outside_library;
                continue;
            }
            std::string key = call.callee;
            std::vector<Interval> box;
            bool usable = true;
            for (const Value& a : call.arguments) {
                key += " " + a.render();
                auto lanes = claim_lanes(a);
                if (!lanes) usable = false;
                if (!usable) break;
                box.insert(box.end(), lanes->begin(), lanes->end());
            }
            auto result = claim_lanes(call.result);
            // A value the run knows nothing of (Opaque) offers no box to
            // sample; only a barrier hands such a value through.
            if (!usable || !result) {
                EXPECT_EQ(call.callee.rfind("det_barrier", 0), 0u) << call.callee << " claimed a value of no float lanes";
                ++unsampled;
                continue;
            }
            ASSERT_EQ(box.size(), helper->second.argument_words) << call.callee;
            ASSERT_EQ(result->size(), helper->second.result.words) << call.callee;
            for (const Interval& lane : box) ASSERT_FALSE(lane.is_empty()) << call.callee;
            key += " -> " + call.result.render();
            if (claims.count(key)) continue;
            if (!used_index.count(call.callee)) {
                used_index[call.callee] = static_cast<std::uint32_t>(used.size());
                used.push_back(&helper->second);
            }
            claims[key] = Claim{&helper->second, used_index[call.callee], std::move(box), std::move(*result), key};
        }
    }
    ASSERT_FALSE(claims.empty());

    // A kernel holds a few helpers only: the software device runs a module
    // with calls of many of the library's helpers as if it wrote nothing.
    std::size_t points = 0, violations = 0;
    for (std::size_t group = 0; group < used.size(); group += kHelpersPerKernel) {
        const std::size_t group_end = std::min(used.size(), group + kHelpersPerKernel);
        const std::vector<const Helper*> kernel_helpers(used.begin() + group, used.begin() + group_end);
        std::vector<const Claim*> order;
        for (const auto& [key, claim] : claims)
            if (claim.helper_index >= group && claim.helper_index < group_end) order.push_back(&claim);
        for (std::size_t first = 0; first < order.size();) {
            const std::size_t boxes = std::min<std::size_t>(order.size() - first, kPointsPerDispatch / kPointsPerBox);
            const std::uint32_t count = static_cast<std::uint32_t>(boxes) * kPointsPerBox;
            std::vector<std::uint32_t> input(1 + std::size_t{count} * kPointWords, 0u);
            std::uint64_t state = 0x9E3779B97F4A7C15ULL;
            for (std::size_t b = 0; b < boxes; ++b)
                for (std::uint32_t p = 0; p < kPointsPerBox; ++p) {
                    const Claim& c = *order[first + b];
                    const std::size_t at = 1 + (b * kPointsPerBox + p) * kPointWords;
                    input[at] = c.helper_index - static_cast<std::uint32_t>(group);
                    const std::vector<float> point = box_point(c.box, p, state);
                    for (std::size_t k = 0; k < point.size(); ++k)
                        input[at + 1 + k] = std::bit_cast<std::uint32_t>(point[k]);
                }
            const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(input.data()), input.size() * 4);
            auto out = gpu::determinism::run_helper_dispatch_on(device(), queue(), claim_kernel(kernel_helpers, count), "main",
                                                           bytes, std::uint64_t{count} * kResultWords * 4,
                                                           (count + kWorkgroup - 1) / kWorkgroup);
            ASSERT_TRUE(out.ok()) << out.error().display();
            const auto* words = reinterpret_cast<const std::uint32_t*>(out->data());
            for (std::size_t b = 0; b < boxes; ++b) {
                const Claim& c = *order[first + b];
                std::size_t failed = 0;
                std::string example;
                for (std::uint32_t p = 0; p < kPointsPerBox; ++p) {
                    const std::size_t at = (b * kPointsPerBox + p) * kResultWords;
                    for (std::size_t k = 0; k < c.result.size(); ++k) {
                        const float r = std::bit_cast<float>(words[at + k]);
                        if (claim_holds(c.result[k], r)) continue;
                        if (failed++ == 0) example = "lane " + std::to_string(k) + " gave " + std::to_string(r);
                    }
                }
                points += kPointsPerBox;
                violations += failed;
                EXPECT_EQ(failed, 0u) << c.label << ": " << example;
            }
            first += boxes;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%zu summarised calls recorded (%zu outside the library, %zu correlated divisions, %zu barriers of "
                "unknown values); %zu distinct claims of %zu helpers, %zu points on the device, %zu outside their "
                "claim, %.1f s\n",
                recorded, outside_library, correlated, unsampled, claims.size(), used.size(), points, violations,
                seconds);
}

INSTANTIATE_TEST_SUITE_P(Lavapipe, SummarisedClaimsOnDevice, ::testing::Values(Backend::Vulkan),
                         [](const auto& info) { return std::string(display_name(info.param)); });

}  // namespace
}  // namespace qv::gpu::testing
