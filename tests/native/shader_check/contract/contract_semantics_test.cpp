/*
 * Lowers small WGSL sources to modules, pairs them with entry contracts and checks what the
 * semantic validation reports, mostly by the exact message text. Contract entries go through the
 * real contract parser, and a result is flattened to a string in which empty stands for success,
 * so one comparison covers both outcomes. The argument path tests also call the path collector
 * directly, with seeds taken from the same root function they walk. Some tests blank a name in the
 * lowered module or alter the parsed inputs before validating, so the order is lower, edit, then
 * validate.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "lowered_shader.hpp"
#include "shader_check/contract/argument_paths.hpp"
#include "shader_check/contract/parser.hpp"
#include "shader_check/contract/semantics.hpp"
#include "support/time_limits.hpp"

namespace qv::shader_check::contract {
namespace {

using testing::function_named;
using testing::lowered;

// The lists are spliced verbatim between TOML brackets, so a caller passes items that are already
// quoted and separated by commas, such as "value:v:0:1" with its quotes escaped. Because the text
// is really parsed, the tests see the same tags and ranges that a contract file would give.
EntryContract entry_of(const std::string& name, const std::string& inputs, const std::string& outputs,
                       const std::string& invariants = "") {
    std::string text = "[module]\npath = \"src/a.wgsl\"\nowner = \"o\"\nexpiry = \"2027-12-30\"\n[[entry]]\nname = \"" +
                       name + "\"\nproof_status = \"proven\"\ninputs = [" + inputs + "]\noutputs = [" + outputs + "]\n";
    // The key is left out altogether when there are no invariants, rather than written as an empty
    // list.
    if (!invariants.empty()) text += "invariants = [" + invariants + "]\n";
    // Day 0 is 1970-01-01, well before the expiry date in the text.
    auto contract = parse_contract(text, 0);
    // A list that does not parse throws, so a typo in a test's own contract cannot pass for a
    // validation message.
    if (!contract) throw std::runtime_error(contract.error().message);
    return std::move(contract->entries.at(0));
}

// Comparing with an empty string asserts success, and on failure the test log shows the actual
// error text.
std::string message_of(const ContractResult<void>& result) { return result ? "" : result.error().message; }

// No function reads `unused`, so it must not turn up among the paths. The callees name the same
// structure `s` and `t`, and `scaled` names its parameter `uv`, which shows that results carry the
// root's argument name and not the callee's.
const char* const kPaths = R"(
struct In { @location(0) world_pos: vec3<f32>, @location(1) uv: vec2<f32>, @location(2) unused: f32, }
fn scaled(uv: vec2<f32>) -> vec2<f32> { return uv * 2.0; }
fn inner(t: In) -> f32 { return t.world_pos.y; }
fn outer(s: In) -> f32 { return inner(s); }
fn shade(s: In) -> f32 { return s.uv.y + s.world_pos.z; }
@fragment
fn lanes(in: In) -> @location(0) vec4<f32> {
    let x = in.world_pos.x;
    return vec4<f32>(in.world_pos * x, scaled(in.uv).x);
}
@fragment
fn whole(in: In) -> @location(0) vec4<f32> { return vec4<f32>(shade(in)); }
@fragment
fn chained(in: In) -> @location(0) vec4<f32> { return vec4<f32>(outer(in)); }
@compute @workgroup_size(1)
fn grid(@builtin(global_invocation_id) gid: vec3<u32>) { let i = gid.x; }
)";

struct PathCase {
    const char* function;
    // When set, the first argument loses its name after lowering, and the paths are expected to
    // start with its position instead, as in "arg0.uv".
    bool unnamed_root;
    // A set, because repeats do not count: `lanes` reads in.world_pos both whole and as a lane,
    // yet the path is listed once.
    std::set<std::string> expected;
};

class ArgumentPaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(ArgumentPaths, AreTheRootArgumentMembersReadThroughCalls) {
    shader_check::wgsl::Module module = lowered(kPaths);
    const PathCase& c = GetParam();
    // The name is cleared before the root is looked up and its seeds are taken, since the seeds
    // must already see the unnamed argument.
    for (shader_check::wgsl::Function& f : module.functions)
        if (f.name == c.function && c.unnamed_root) f.arguments.at(0).name.clear();
    const shader_check::wgsl::Function& root = function_named(module, c.function);
    std::set<std::string> paths;
    // True means that the walk ran to its end; a walk cut short by its visit budget returns false.
    EXPECT_TRUE(collect_mapped_argument_paths(module, root, root, root_argument_seeds(root), paths));
    EXPECT_EQ(paths, c.expected);
}

// In "whole", shade reads s.uv.y and s.world_pos.z, which come back as in.uv and in.world_pos: `s`
// is replaced by the argument passed in, and vector lanes are dropped. "chained" does the same
// through two calls, and "grid" reads gid.x but reports only gid, as a lane is not a member.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentPaths,
    ::testing::Values(PathCase{"lanes", false, {"in.uv", "in.world_pos"}},
                      PathCase{"whole", false, {"in.uv", "in.world_pos"}},
                      PathCase{"chained", false, {"in.world_pos"}},
                      PathCase{"grid", false, {"gid"}},
                      PathCase{"whole", true, {"arg0.uv", "arg0.world_pos"}}));

// Every level calls the next twice: 2^40 call paths, but one state per level.
std::string doubling_calls(int levels) {
    // The leaf is written first and the callers follow down to f0. With levels = 2 the text holds
    // f2 returning x, then f1 as f2(x) + f2(x * 2.0), then f0 as the same sum over f1.
    std::string source = "fn f" + std::to_string(levels) + "(x: f32) -> f32 { return x; }\n";
    for (int i = levels - 1; i >= 0; --i)
        source += "fn f" + std::to_string(i) + "(x: f32) -> f32 { return f" + std::to_string(i + 1) + "(x) + f" +
                  std::to_string(i + 1) + "(x * 2.0); }\n";
    source += "@fragment\nfn main(@location(0) v: f32) -> @location(0) vec4<f32> { return vec4<f32>(f0(v)); }\n";
    return source;
}

// 2^40 is about 1.1e12 call paths, so a walk that followed each of them would not merely be slow
// but would never finish in practice. The time limit holds for the whole validation, not only for
// the walk.
TEST(ArgumentPathWalk, VisitsEachCallStateOnceHoweverManyCallPathsLeadToIt) {
    const shader_check::wgsl::Module module = lowered(doubling_calls(40));
    // The walk's own work on this thread, which a busy machine does not stretch.
    const qv::testing::ThreadCpuTimer timer;
    const auto checked = validate_contract_semantics(module, "main", entry_of("main", "\"value:v:0:1\"", "\"location0:0:1\""));
    const double seconds = timer.seconds();
    EXPECT_EQ(message_of(checked), "");
    EXPECT_LT(seconds, 1.0);
}

// Every level hands both halves of a nested array to the next: 2^18
// distinct argument paths, which the walk refuses past its visit budget.
std::string halving_calls(int levels) {
    // Wraps f32 once per level: depth 0 is f32 and depth 2 is array<array<f32, 2>, 2>.
    const auto array_type = [](int depth) {
        std::string type = "f32";
        for (int i = 0; i < depth; ++i) type = "array<" + type + ", 2>";
        return type;
    };
    std::string source = "fn f" + std::to_string(levels) + "(a: f32) -> f32 { return a; }\n";
    // Function i takes an array of depth levels - i. Indexing once peels off one level, which is
    // exactly the type the next function expects, so the leaf receives a plain f32.
    for (int i = levels - 1; i >= 0; --i)
        source += "fn f" + std::to_string(i) + "(a: " + array_type(levels - i) + ") -> f32 { return f" +
                  std::to_string(i + 1) + "(a[0]) + f" + std::to_string(i + 1) + "(a[1]); }\n";
    return source;
}

// With 18 levels there are 2^18 = 262144 distinct leaf paths, four times the limit of 65536
// visits, so remembering visited states cannot save the walk. The collector signals this by
// returning false, and the validator turns it into a message. The time limit shows that the walk
// really stops early.
TEST(ArgumentPathWalk, StopsAtItsVisitBudgetWhenDistinctPathsExplode) {
    const shader_check::wgsl::Module module = lowered(halving_calls(18));
    const shader_check::wgsl::Function& root = function_named(module, "f0");
    std::set<std::string> paths;
    const qv::testing::ThreadCpuTimer timer;
    EXPECT_FALSE(collect_mapped_argument_paths(module, root, root, root_argument_seeds(root), paths));
    EXPECT_EQ(message_of(validate_contract_semantics(module, "f0", entry_of("f0", "\"value:a:0:1\"", "\"return:0:1\""))),
              "argument paths need more than 65536 function visits");
    EXPECT_LT(timer.seconds(), 2.0);
}

// `scale` is read in the entry itself, `data` only inside the called helper, and `dst` is only
// written, so the three globals cover direct use, use through a call and pure output.
const char* const kGlobals = R"(
@group(0) @binding(0) var<uniform> scale: vec4<f32>;
@group(0) @binding(1) var<storage, read> data: array<f32>;
@group(0) @binding(2) var dst: texture_storage_2d<rgba16float, write>;
fn helper(i: u32) -> f32 { return data[i]; }
@compute @workgroup_size(1)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    let v = scale * helper(gid.x);
    textureStore(dst, vec2<i32>(0, 0), v);
}
)";

// Returns a position rather than a reference, so a caller can use it to edit the global in its own
// module. An unknown name throws.
std::uint32_t global_index(const shader_check::wgsl::Module& module, const std::string& name) {
    for (std::uint32_t i = 0; i < module.globals.size(); ++i)
        if (module.globals[i].name == name) return i;
    throw std::runtime_error("no global " + name);
}

TEST(ContractSemantics, AnUnnamedReadableGlobalAnywhereReachableFails) {
    const EntryContract entry =
        entry_of("main", "\"value:gid:0:8\", \"uniform:scale:0:1\", \"buffer:data:0:1:gid.x\"", "\"dst:0:1\"");
    // Each round lowers a fresh module, because clearing a name is not undone. Both globals must
    // fail, although `data` is reached only through helper.
    for (const char* name : {"scale", "data"}) {
        shader_check::wgsl::Module module = lowered(kGlobals);
        module.globals[global_index(module, name)].name.clear();
        EXPECT_EQ(message_of(validate_contract_semantics(module, "main", entry)), "reachable global has no WGSL name")
            << name;
    }
    // A write-only storage image is not read-capable: unnamed, it is skipped
    // as an input and as an output alike.
    shader_check::wgsl::Module module = lowered(kGlobals);
    module.globals[global_index(module, "dst")].name.clear();
    // The inputs still match here, so the output check is the one that speaks. In its message
    // "expected" is what the shader writes under a name, now nothing, and "actual" is what the
    // contract declares.
    EXPECT_EQ(message_of(validate_contract_semantics(module, "main", entry)),
              "contract output mismatch; expected={}, actual={\"dst\"}");
}

const char* const kNormal = R"(
struct In { @location(0) normal: vec3<f32>, }
@group(0) @binding(0) var<uniform> tint: vec4<f32>;
@group(0) @binding(1) var samp: sampler;
@group(0) @binding(2) var tex: texture_2d<f32>;
@fragment
fn main(in: In) -> @location(0) vec4<f32> {
    return vec4<f32>(in.normal, 1.0) * tint + textureSample(tex, samp, vec2<f32>(0.5));
}
)";

TEST(ContractSemantics, AnEntryWithoutInputsMissesEveryExpectedName) {
    const shader_check::wgsl::Module module = lowered(kNormal);
    EntryContract entry = entry_of("main", "\"value:in.normal:-1:1\"", "\"location0:0:1\"");
    // Emptied after parsing, so the test does not depend on what the parser makes of an empty
    // list. The missing names come out sorted, not in declaration order, and the sampler counts as
    // an input too.
    entry.inputs.clear();
    EXPECT_EQ(message_of(validate_contract_semantics(module, "main", entry)),
              "contract input mismatch; missing=[\"in.normal\", \"samp\", \"tex\", \"tint\"], extra=[], wrong_kind=[]");
}

TEST(ContractSemantics, ANameDeclaredTwiceIsComparedWithItsLastKind) {
    const shader_check::wgsl::Module module = lowered(kNormal);
    // Covers the other three inputs correctly, which leaves the kind of in.normal as the only
    // possible mismatch.
    const std::string rest = ", \"uniform:tint:0:1\", \"sampler:samp\", \"texture:tex:0:1:2:min1:min1\"";
    const EntryContract value = entry_of("main", "\"value:in.normal:-1:1\"" + rest, "\"location0:0:1\"");
    const EntryContract uniform = entry_of("main", "\"uniform:in.normal:-1:1\"" + rest, "\"location0:0:1\"");
    // The list now starts with the uniform form of in.normal and ends with the value form. The
    // shader has an argument there, so the last item is right and validation passes; uniform_last
    // is the mirror image and fails.
    EntryContract value_last = uniform;
    value_last.inputs.push_back(value.inputs.front());
    EntryContract uniform_last = value;
    uniform_last.inputs.push_back(uniform.inputs.front());
    EXPECT_EQ(message_of(validate_contract_semantics(module, "main", value_last)), "");
    EXPECT_EQ(message_of(validate_contract_semantics(module, "main", uniform_last)),
              "contract input mismatch; missing=[], extra=[], wrong_kind=[\"in.normal: expected Value, got Uniform\"]");
}

TEST(ContractSemantics, AnAdditiveBudgetNeedsAnOutputRangeOfItsOutput) {
    const shader_check::wgsl::Module module = lowered(R"(
@group(0) @binding(0) var out_tex: texture_storage_2d<rgba16float, write>;
@group(0) @binding(1) var a: texture_2d<f32>;
@compute @workgroup_size(1)
fn main() { textureStore(out_tex, vec2<i32>(0, 0), textureLoad(a, vec2<i32>(0, 0), 0)); }
)");
    // The budget's first field names out_tex, while the only output range is for `other`, so the
    // search for a range of out_tex finds none. Both names in the budget are in the known set,
    // which rules out an unknown name as the cause.
    const EntryContract entry = entry_of("main", "\"texture:a:0:1:2:a.width:a.height\"", "\"other:0:1\"",
                                         "\"additive_texture_budget:out_tex:a:a:a:a:1\"");
    const NameSet known{"a", "out_tex"};
    EXPECT_EQ(message_of(validate_invariant_directions(module, function_named(module, "main"), known, entry)),
              "additive texture budget output has no output range");
}

TEST(ContractSemantics, CalledFunctionsKeepVisitingOrderAndRepeats) {
    const shader_check::wgsl::Module module = lowered(R"(
fn a() -> f32 { return 1.0; }
fn b() -> f32 { return 2.0; }
fn main(c: bool) -> f32 {
    var x = b();
    if c { x = a() + b(); } else { x = a(); }
    return x;
}
)");
    // Indices are looked up by name, so the expected list does not rely on the order in which
    // lowering stores functions.
    const auto index = [&](const char* name) { return testing::function_index(module, name); };
    // The initialiser gives b, the accepting branch a then b, the rejecting branch a. The result
    // is a plain sequence, so a caller that wants each callee once has to drop the repeats itself.
    EXPECT_EQ(called_functions(function_named(module, "main"), 0),
              (std::vector<std::uint32_t>{index("b"), index("a"), index("b"), index("a")}));
}

}  // namespace
}  // namespace qv::shader_check::contract
