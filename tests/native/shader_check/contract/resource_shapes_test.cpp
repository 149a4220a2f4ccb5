/*
 * Lowers one WGSL shader, pairs it with small contracts built as text, and checks which buffer and
 * texture declarations validate_resource_shapes accepts and with what message it refuses the rest.
 * The fixture keeps the lowered module in a static pointer that its tests share, and check() turns
 * a pair of input and invariant strings into an entry contract and then into a message, empty on
 * success. The two case tables run through check(). The other tests call the library directly, one
 * to inspect the collected resource uses and one with a module that has no globals.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lowered_shader.hpp"
#include "shader_check/contract/parser.hpp"
#include "shader_check/contract/resource_shapes.hpp"

namespace qv::shader_check::contract {
namespace {

using testing::function_index;
using testing::function_named;
using testing::lowered;

// Gives each rule a global to act on: accum_hdr is a runtime array whose length is not queried,
// measured and pages.data are passed to arrayLength, and fixed_buf and scalars have a fixed size.
// handed reaches textureLoad only as the argument of fetch, while cube and samp are not used in
// any function. Renaming a global or dropping a load changes the sets and messages expected below.
const char* const kShader = R"(
struct Uniforms { width: u32, height: u32, }
struct Pages { header: u32, data: array<u32>, }
struct Fixed { count: u32, items: array<f32, 4>, }
struct Scalars { a: f32, b: f32, }
@group(0) @binding(0) var<uniform> uniforms: Uniforms;
@group(0) @binding(1) var<storage, read_write> accum_hdr: array<vec4<f32>>;
@group(0) @binding(2) var<storage, read_write> measured: array<vec4<f32>>;
@group(0) @binding(3) var<storage, read> pages: Pages;
@group(0) @binding(4) var<storage, read> fixed_buf: Fixed;
@group(0) @binding(5) var<storage, read> scalars: Scalars;
@group(0) @binding(6) var t: texture_2d<f32>;
@group(0) @binding(7) var layers: texture_2d_array<f32>;
@group(0) @binding(8) var cube: texture_cube<f32>;
@group(0) @binding(9) var samp: sampler;
@group(0) @binding(10) var handed: texture_2d<f32>;
@group(0) @binding(11) var volume: texture_3d<f32>;

fn fetch(tex: texture_2d<f32>) -> vec4<f32> {
    return textureLoad(tex, vec2<i32>(0, 0), 0);
}

@compute @workgroup_size(8, 8)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    let i = gid.y * uniforms.width + gid.x;
    let n = arrayLength(&measured);
    let m = arrayLength(&pages.data);
    let texel = textureLoad(t, vec2<i32>(0, 0), 0);
    let layered = textureLoad(layers, vec2<i32>(0, 0), 0, 0);
    let voxel = textureLoad(volume, vec3<i32>(0, 0, 0), 0);
    let through_helper = fetch(handed);
    accum_hdr[i] = texel + layered + voxel + through_helper + vec4<f32>(f32(n + m) + fixed_buf.items[0] + scalars.a);
}
)";

// Both strings are spliced unescaped between TOML brackets, so a caller passes items that already
// carry their quotes, separated by commas.
EntryContract entry(const std::string& inputs, const std::string& invariants = "") {
    std::string text =
        "[module]\npath = \"src/a.wgsl\"\nowner = \"o\"\nexpiry = \"2027-01-17\"\n[[entry]]\nname = \"main\"\n"
        "proof_status = \"proven\"\noutputs = [\"accum_hdr:0:65504\"]\ninputs = [" + inputs + "]\n";
    // Without invariants the key is left out altogether, not written as an empty list.
    if (!invariants.empty()) text += "invariants = [" + invariants + "]\n";
    auto contract = parse_contract(text, 0);
    // A typo in a table row surfaces here as the parser's own message, so it cannot be mistaken
    // for a shape error.
    if (!contract) throw std::runtime_error(contract.error().message);
    return std::move(contract->entries.at(0));
}

class ResourceShapes : public ::testing::Test {
protected:
    // Lowering happens once for the whole suite. The tests share the result, so they must only
    // read it.
    static void SetUpTestSuite() { module_ = new shader_check::wgsl::Module(lowered(kShader)); }
    static void TearDownTestSuite() {
        delete module_;
        module_ = nullptr;
    }
    // "" when the shapes pass, else the message.
    static std::string check(const std::string& inputs, const std::string& invariants = "") {
        // fetch is the one helper that main calls. The list is written by hand, so another helper
        // in the shader must be added here and in the test of the collected uses.
        const std::vector<std::uint32_t> reachable = {function_index(*module_, "fetch")};
        const auto result = validate_resource_shapes(*module_, function_named(*module_, "main"), reachable,
                                                     entry(inputs, invariants));
        return result ? "" : result.error().message;
    }
    static shader_check::wgsl::Module* module_;
};
shader_check::wgsl::Module* ResourceShapes::module_ = nullptr;

TEST_F(ResourceShapes, UsesAreTheGlobalsReadByTextureLoadAndArrayLength) {
    const std::vector<std::uint32_t> reachable = {function_index(*module_, "fetch")};
    const ResourceUses uses = collect_resource_uses(*module_, function_named(*module_, "main"), reachable);
    // The load inside fetch names its parameter tex and not a global, which is why passing handed
    // to it adds nothing to the set.
    EXPECT_EQ(uses.image_loads, (std::set<std::string>{"layers", "t", "volume"}));  // not `handed`
    // For pages the shader asks for the length of the member pages.data, and the use is recorded
    // under the global that holds it.
    EXPECT_EQ(uses.array_lengths, (std::set<std::string>{"measured", "pages"}));
}

TEST_F(ResourceShapes, RuntimeArraysNeedTheDynamicLengthAndARelation) {
    struct Case {
        const char* inputs;
        const char* invariants;
        const char* message;
    };
    // The position of the name inside a relation matters. count_within:uniforms.width:accum_hdr
    // bounds a count by the length of accum_hdr and is enough, while
    // count_within:accum_hdr:measured has accum_hdr as the thing counted and is not. A plain
    // number such as 1 is refused for a runtime array, and a symbolic length such as n is refused
    // for a fixed buffer with the same message as dynamic.
    const Case cases[] = {
        {"\"buffer:accum_hdr:0:65504:dynamic\"", "\"length_product:accum_hdr:uniforms.width:uniforms.height\"", ""},
        {"\"buffer:accum_hdr:0:65504:dynamic\"", "\"length_product_u32_cast:accum_hdr:uniforms.width:uniforms.height\"", ""},
        {"\"buffer:accum_hdr:0:65504:dynamic\"", "\"length_product_max1:accum_hdr:4:uniforms.width\"", ""},
        {"\"buffer:accum_hdr:0:65504:dynamic\"", "\"count_within:uniforms.width:accum_hdr\"", ""},
        {"\"buffer:accum_hdr:0:65504:dynamic\"", "\"indices_within:uniforms.width:accum_hdr\"", ""},
        {"\"buffer:accum_hdr:0:65504:dynamic\"", "\"indices_within:accum_hdr:measured\"",
         "runtime array accum_hdr has no length/count/index relation"},
        {"\"buffer:accum_hdr:0:65504:dynamic\"", "\"count_within:accum_hdr:measured\"",
         "runtime array accum_hdr has no length/count/index relation"},
        {"\"buffer:accum_hdr:0:65504:dynamic\"", "\"length_product:measured:uniforms.width:uniforms.height\"",
         "runtime array accum_hdr has no length/count/index relation"},
        {"\"buffer:accum_hdr:0:65504:dynamic\"", "", "runtime array accum_hdr has no length/count/index relation"},
        {"\"buffer:measured:0:65504:dynamic\"", "", ""},  // arrayLength is its relation
        {"\"buffer:pages:0:65504:dynamic\"", "", ""},     // a structure ending in a runtime array
        {"\"buffer:accum_hdr:0:65504:1\"", "", "runtime array accum_hdr must use the explicit dynamic length"},
        {"\"buffer:pages:0:65504:16\"", "", "runtime array pages must use the explicit dynamic length"},
        {"\"buffer:accum_hdr:0:65504:uniforms.width\"", "", ""},  // a symbolic length needs no relation
        {"\"buffer:fixed_buf:0:1:dynamic\"", "", "fixed buffer fixed_buf is marked dynamic"},
        {"\"buffer:scalars:0:1:n\"", "", "fixed buffer scalars is marked dynamic"},
        {"\"buffer:fixed_buf:0:1:4\"", "", ""},
        {"\"buffer:uniforms:0:1:1\"", "", ""},
        {"\"buffer:unbound:0:1:1\", \"value:gid:0:9\", \"sampler:samp\"", "", ""},  // names no global; not shaped
        {"\"buffer:fixed_buf:0:1:4\", \"buffer:accum_hdr:0:1:2\", \"buffer:fixed_buf.x:0:1:dynamic\"", "",
         "runtime array accum_hdr must use the explicit dynamic length"},  // the first failing input
    };
    // EXPECT lets the remaining rows run after a mismatch, and the streamed strings tell which row
    // failed.
    for (const Case& c : cases) EXPECT_EQ(check(c.inputs, c.invariants), c.message) << c.inputs << " " << c.invariants;
}

TEST_F(ResourceShapes, TexturesNeedTheirImageRankAndARelationForMinimaThatAreLoaded) {
    struct Case {
        const char* inputs;
        const char* invariants;
        const char* message;
    };
    // The rank is the number of dimensions written after the range: 2 for texture_2d and
    // texture_cube, 3 for texture_2d_array and texture_3d. Loaded textures then need either every
    // dimension symbolic, so t.width:min1 still fails, or a relation that names them.
    // same_dimensions counts with the texture on either side, while dimensions_cover settles t at
    // rank 2 but not layers at rank 3.
    const Case cases[] = {
        {"\"texture:t:0:1:2:min1:min1\"", "\"dimensions_cover:t:uniforms.width:uniforms.height\"", ""},
        {"\"texture:t:0:1:2:min1:min1\"", "\"same_dimensions:layers:t\"", ""},
        {"\"texture:t:0:1:2:min1:min1\"", "",
         "textureLoad resource t needs symbolic dimensions or a dimension relation"},
        {"\"texture:t:0:1:2:min1:min1\"", "\"dimensions_cover:layers:uniforms.width:uniforms.height\"",
         "textureLoad resource t needs symbolic dimensions or a dimension relation"},
        {"\"texture:t:0:1:2:t.width:t.height\"", "", ""},
        {"\"texture:t:0:1:2:t.width:min1\"", "",
         "textureLoad resource t needs symbolic dimensions or a dimension relation"},
        {"\"texture:layers:0:1:2:min1:min1\"", "", "layers texture rank mismatch"},
        {"\"texture:layers:0:1:3:min1:min1:min1\"", "\"dimensions_cover:layers:uniforms.width:uniforms.height\"",
         "textureLoad resource layers needs symbolic dimensions or a dimension relation"},  // rank 3: not covered
        {"\"texture:layers:0:1:3:min1:min1:min1\"", "\"same_dimensions:layers:t\"", ""},
        {"\"texture:volume:0:1:3:min1:min1:min1\"", "\"same_dimensions:t:volume\"", ""},
        {"\"texture:cube:0:1:2:min1:min1\"", "", ""},  // not loaded
        {"\"texture:cube:0:1:3:min1:min1:min1\"", "", "cube texture rank mismatch"},
        {"\"texture:handed:0:1:2:min1:min1\"", "", ""},  // loaded only through a parameter
        {"\"texture:samp:0:1:2:min1:min1\"", "", "samp is contracted as a texture but Qwgsl disagrees"},
        {"\"texture:uniforms:0:1:1:min1\"", "", "uniforms is contracted as a texture but Qwgsl disagrees"},
    };
    for (const Case& c : cases) EXPECT_EQ(check(c.inputs, c.invariants), c.message) << c.inputs << " " << c.invariants;
}

TEST(ResourceShapesWithoutGlobals, PassUntouched) {
    const shader_check::wgsl::Module m = lowered("fn f(x: f32) -> f32 { return x; }");
    // x is a parameter of f and not a global, so the dynamic buffer contracted under that name has
    // no type to be compared with and passes.
    const auto result = validate_resource_shapes(m, m.functions.at(0), {}, entry("\"buffer:x:0:1:dynamic\""));
    EXPECT_TRUE(result.ok());
}

}  // namespace
}  // namespace qv::shader_check::contract
