"""A proof contract entry checked against its WGSL function through
`_shader_contract_check`: the inputs the shader reads (argument paths,
uniform members, buffers, textures, samplers) against the declared ones,
the outputs it returns and writes against the declared ones, every name
used inside the entry resolved against the IR, and the operand types of
each invariant kind. Each case is a small WGSL module, a contract item list
and the exact message (None: the contract passes)."""

import json

import pytest

import _quarvex as q


def check(source, inputs, outputs, invariants=(), entry="main"):
    lines = ["[module]", 'path = "src/shaders/fixture.wgsl"', 'owner = "verify"', 'expiry = "2027-12-30"', "",
             "[[entry]]", f'name = "{entry}"', 'proof_status = "proven"',
             f"inputs = {json.dumps(list(inputs))}", f"outputs = {json.dumps(list(outputs))}"]
    if invariants:
        lines.append(f"invariants = {json.dumps(list(invariants))}")
    return q._shader_contract_check(source, entry, "\n".join(lines) + "\n")


def mismatch(missing=(), extra=(), wrong_kind=()):
    def items(names):
        return "[" + ", ".join(json.dumps(n) for n in names) + "]"
    return f"contract input mismatch; missing={items(missing)}, extra={items(extra)}, wrong_kind={items(wrong_kind)}"


NORMAL = """
struct In { @location(0) normal: vec3<f32>, @location(1) uv: vec2<f32>, }
@fragment
fn main(in: In) -> @location(0) vec4<f32> {
    return vec4<f32>(in.normal, 1.0);
}
"""


@pytest.mark.parametrize("inputs, message", [
    (["value:in.normal:-1:1"], None),
    (["value:in.normal.x:-1:1", "value:in.normal.y:-1:1", "value:in.normal.z:-1:1"], None),
    (["value:in.normal.x:-1:1", "value:in.normal.y:-1:1"],
     'contract input mismatch; missing=["in.normal"], extra=["in.normal.x", "in.normal.y"], wrong_kind=[]'),
    (["uniform:in.normal.x:-1:1", "uniform:in.normal.y:-1:1", "uniform:in.normal.z:-1:1"],
     mismatch(missing=["in.normal"], extra=["in.normal.x", "in.normal.y", "in.normal.z"])),
    (["uniform:in.normal:-1:1"], mismatch(wrong_kind=["in.normal: expected Value, got Uniform"])),
    (["value:in.normal:-1:1", "value:in.uv:0:1"], mismatch(extra=["in.uv"])),
    (["value:zeta:0:1", "value:in.normal:-1:1", "value:Alpha:0:1", "value:alpha:0:1"],
     mismatch(extra=["Alpha", "alpha", "zeta"])),
])
def test_declared_inputs_are_compared_with_the_argument_paths_read(inputs, message):
    assert check(NORMAL, inputs, ["location0:0:1"]) == message


ARGUMENT_PATHS = """
struct In { @location(0) world_pos: vec3<f32>, @location(1) uv: vec2<f32>, @location(2) unused: f32, }
fn scaled_uv(uv: vec2<f32>) -> vec2<f32> { return uv * 2.0; }
fn shade(s: In) -> f32 { return s.uv.y + s.world_pos.z; }
@fragment
fn main(in: In) -> @location(0) vec4<f32> {
    let x = in.world_pos.x;
    return vec4<f32>(in.world_pos * x, scaled_uv(in.uv).x);
}
@fragment
fn whole(in: In) -> @location(0) vec4<f32> {
    return vec4<f32>(shade(in));
}
@compute @workgroup_size(1)
fn grid(@builtin(global_invocation_id) gid: vec3<u32>) {
    let i = gid.x;
}
"""


@pytest.mark.parametrize("entry, outputs, missing", [
    ("main", ["location0:0:1"], ["in.uv", "in.world_pos"]),
    ("whole", ["location0:0:1"], ["in.uv", "in.world_pos"]),
])
def test_argument_paths_follow_calls_and_end_at_vector_lanes(entry, outputs, missing):
    assert check(ARGUMENT_PATHS, ["value:in.unused:0:1"], outputs, entry=entry) == mismatch(missing, ["in.unused"])


def test_a_compute_invocation_id_read_by_lane_is_expected_whole():
    assert check(ARGUMENT_PATHS, ["value:gid.x:0:1"], ["x:0:1"], entry="grid") == mismatch(["gid"], ["gid.x"])


UNIFORMS = """
struct Light { dir: vec3<f32>, power: f32, }
struct Params { light: Light, tint: vec4<f32>, }
struct Whole { a: f32, b: f32, }
struct Slot { m: vec4<f32>, }
@group(0) @binding(0) var<uniform> params: Params;
@group(0) @binding(1) var<uniform> whole: Whole;
@group(0) @binding(2) var<uniform> u: array<Slot, 2>;
@group(0) @binding(3) var<uniform> tint: vec4<f32>;
fn power(l: Light) -> f32 { return l.power; }
fn first(w: Whole) -> f32 { return w.a; }
@fragment
fn main() -> @location(0) vec4<f32> {
    let d = params.light.dir;
    let p = power(params.light);
    let f = first(whole);
    return vec4<f32>(d, p + f) * params.tint.x + u[1].m + tint * tint.y;
}
"""

UNIFORM_INPUTS = ["uniform:params.light.dir:-1:1", "uniform:params.tint:0:1", "uniform:u:0:1", "uniform:u.m:0:1",
                  "uniform:tint:0:1"]


@pytest.mark.parametrize("change, message", [
    ({}, None),
    ({"add": ["uniform:whole:0:1"]}, mismatch(extra=["whole"])),
    ({"add": ["uniform:params.light:0:1"]}, mismatch(extra=["params.light"])),
    ({"drop": "uniform:params.light.dir:-1:1", "add": ["uniform:params.light:0:1"]},
     mismatch(missing=["params.light.dir"], extra=["params.light"])),
    ({"drop": "uniform:params.tint:0:1", "add": ["uniform:params.tint.x:0:1"]},
     mismatch(missing=["params.tint"], extra=["params.tint.x"])),
    ({"drop": "uniform:u:0:1"}, mismatch(missing=["u"])),
    ({"drop": "uniform:tint:0:1", "add": ["value:tint:0:1"]}, mismatch(wrong_kind=["tint: expected Uniform, got Value"])),
    ({"drop": "uniform:params.light.dir:-1:1",
      "add": ["uniform:params.light.dir.x:-1:1", "uniform:params.light.dir.y:-1:1", "uniform:params.light.dir.z:-1:1"]},
     None),
])
def test_uniforms_are_expected_at_the_deepest_member_read(change, message):
    inputs = [i for i in UNIFORM_INPUTS if i != change.get("drop")] + change.get("add", [])
    assert check(UNIFORMS, inputs, ["location0:0:1"]) == message


STORAGE = """
struct Header { enabled: u32, }
struct Page { header: Header, v: f32, }
@group(0) @binding(0) var<storage, read_write> out_buf: array<u32>;
@group(0) @binding(1) var<storage, read> height_pages: array<Page>;
@group(0) @binding(2) var dst: texture_storage_2d<rgba16float, write>;
@compute @workgroup_size(1)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    out_buf[gid.x] = height_pages[gid.x].header.enabled;
    textureStore(dst, vec2<i32>(i32(gid.x), i32(gid.y)), vec4<f32>(1.0));
}
"""

STORAGE_INPUTS = ["value:gid:0:8", "buffer:out_buf:0:1:gid.x", "buffer:height_pages:0:1:gid.y"]


@pytest.mark.parametrize("inputs, outputs, message", [
    (STORAGE_INPUTS, ["out_buf:0:1", "dst:0:1"], None),
    (STORAGE_INPUTS[:2], ["out_buf:0:1", "dst:0:1"], mismatch(missing=["height_pages"])),
    (STORAGE_INPUTS[::2], ["out_buf:0:1", "dst:0:1"], mismatch(missing=["out_buf"])),
    (STORAGE_INPUTS + ["texture:dst:0:1:2:min1:min1"], ["out_buf:0:1", "dst:0:1"], mismatch(extra=["dst"])),
    (STORAGE_INPUTS + ["buffer_field:height_pages[].header.enabled:1:1"], ["out_buf:0:1", "dst:0:1"], None),
    (STORAGE_INPUTS + ["buffer_field:other[].header.enabled:1:1"], ["out_buf:0:1", "dst:0:1"],
     mismatch(extra=["other[].header.enabled"])),
    (STORAGE_INPUTS, ["out_buf:0:1"], 'contract output mismatch; expected={"dst", "out_buf"}, actual={"out_buf"}'),
    (STORAGE_INPUTS, ["return:0:1", "dst:0:1", "out_buf:0:1"],
     'contract output mismatch; expected={"dst", "out_buf"}, actual={"dst", "out_buf", "return"}'),
])
def test_storage_is_an_input_when_readable_and_an_output_when_written(inputs, outputs, message):
    assert check(STORAGE, inputs, outputs) == message


FIELD_OF_UNIFORM = """
struct Header { enabled: vec4<u32>, }
struct Page { header: Header, }
@group(0) @binding(0) var<uniform> height_pages: array<Page, 2>;
@fragment
fn main() -> @location(0) vec4<f32> { return vec4<f32>(f32(height_pages[1].header.enabled.x)); }
"""


def test_a_buffer_field_of_a_uniform_is_not_excused():
    inputs = ["uniform:height_pages:0:1", "uniform:height_pages.header.enabled:0:1",
              "buffer_field:height_pages[].header.enabled:1:1"]
    assert check(FIELD_OF_UNIFORM, inputs, ["location0:0:1"]) == mismatch(extra=["height_pages[].header.enabled"])


RESULTS = """
struct Out { @builtin(position) pos: vec4<f32>, @location(0) color: vec4<f32>, }
fn twice(x: f32) -> f32 { return x * 2.0; }
@vertex
fn vs(@location(0) p: vec3<f32>) -> Out {
    var o: Out;
    o.pos = vec4<f32>(p, 1.0);
    o.color = vec4<f32>(1.0);
    return o;
}
@fragment
fn fs(@location(0) d: f32) -> @builtin(frag_depth) f32 { return d; }
@fragment
fn main(@location(0) c: vec4<f32>) -> @location(0) vec4<f32> { return c; }
"""


@pytest.mark.parametrize("entry, inputs, outputs, message", [
    ("twice", ["value:x:0:1"], ["return:0:2"], None),
    ("twice", ["value:x:0:1"], ["location0:0:2"], 'contract output mismatch; expected={"return"}, actual={"location0"}'),
    ("vs", ["value:p:-1:1"], ["pos:-1:1", "color:0:1"], None),
    ("vs", ["value:p:-1:1"], ["location0:0:1"],
     'contract output mismatch; expected={"color", "pos"}, actual={"location0"}'),
    ("fs", ["value:d:0:1"], ["depth:0:1"], 'contract output mismatch; expected={"builtin:FragDepth"}, actual={"depth"}'),
    ("main", ["value:c:0:1"], ["location0:0:1"], None),
    ("main", ["value:c:0:1"], ["return:0:1"], 'contract output mismatch; expected={"location0"}, actual={"return"}'),
    ("nope", ["value:c:0:1"], ["return:0:1"], 'Qwgsl module has no function "nope"'),
])
def test_outputs_are_the_result_names_and_the_written_storage(entry, inputs, outputs, message):
    assert check(RESULTS, inputs, outputs, entry=entry) == message


REFERENCES = """
struct U { width: u32, height: u32, offset: i32, cam: vec3<f32>, scale: f32, unused: f32, }
struct Item { value: f32, count: u32, }
struct Counter { n: u32, }
struct In { @location(0) normal: vec3<f32>, @location(1) uv: vec2<f32>, @location(2) side: vec2<f32>, }
@group(0) @binding(0) var<uniform> uniforms: U;
@group(0) @binding(1) var<storage, read> items: array<Item>;
@group(0) @binding(2) var<storage, read> fixed_items: array<Item, 4>;
@group(0) @binding(3) var line_tex: texture_1d<f32>;
@group(0) @binding(4) var height_tex: texture_2d<f32>;
@group(0) @binding(5) var layer_tex: texture_2d_array<f32>;
@group(0) @binding(6) var volume_tex: texture_3d<f32>;
@group(0) @binding(7) var samp: sampler;
@group(0) @binding(8) var<storage, read> indices: array<u32>;
@group(0) @binding(9) var<storage, read> floats: array<f32>;
@group(0) @binding(10) var<storage, read> counter: Counter;
@fragment
fn main(in: In) -> @location(0) vec4<f32> {
    let a = f32(uniforms.width + uniforms.height + counter.n) + f32(uniforms.offset) + uniforms.scale;
    let i = items[0].value + fixed_items[1].value + f32(indices[0]) + floats[0];
    let t = textureSample(line_tex, samp, 0.5) + textureSample(height_tex, samp, in.uv)
          + textureSample(layer_tex, samp, in.uv, 0) + textureSample(volume_tex, samp, vec3<f32>(0.5));
    return vec4<f32>(in.normal + uniforms.cam, a + i + in.side.x) + t;
}
"""

REFERENCE_INPUTS = [
    "value:in.normal:-1:1", "value:in.uv:0:1", "value:in.side:-1:1",
    "uniform:uniforms.width:1:4096", "uniform:uniforms.height:1:4096", "uniform:uniforms.offset:-8:8",
    "uniform:uniforms.cam:-1:1", "uniform:uniforms.scale:0:1",
    "buffer:items:0:1:uniforms.width", "buffer:fixed_items:0:1:4", "buffer:indices:0:100:uniforms.height",
    "buffer:floats:0:1:items.length", "buffer:counter:0:1:1",
    "texture:line_tex:0:1:1:min1", "texture:height_tex:0:1:2:height_tex.width:height_tex.height",
    "texture:layer_tex:0:1:3:min1:min1:min1", "texture:volume_tex:0:1:3:min1:min1:min1", "sampler:samp",
]


def check_references(invariants=(), replace=None):
    inputs = list(REFERENCE_INPUTS)
    if replace:
        name = replace.split(":")[1]
        inputs = [replace if i.split(":")[1] == name else i for i in inputs]
    return check(REFERENCES, inputs, ["location0:0:1"], invariants)


@pytest.mark.parametrize("replace, message", [
    (None, None),
    ("texture:height_tex:0:1:2:height_tex.width:uniforms.unused", "unknown texture dimension symbol uniforms.unused"),
    ("texture:height_tex:0:1:2:min1:height_tex.depth", "unknown texture dimension symbol height_tex.depth"),
    ("buffer:items:0:1:uniforms.unused", "unknown buffer length symbol uniforms.unused"),
    ("buffer:items:0:1:fixed_items.length", "unknown buffer length symbol fixed_items.length"),
])
def test_size_symbols_of_inputs_must_resolve(replace, message):
    assert check_references(replace=replace) == message


@pytest.mark.parametrize("name, resolves", [
    ("uniforms.width", True),           # an expected input itself
    ("in.normal.x", True),              # a lane under the anchor in.normal
    ("in.normal.r", True),
    ("uniforms.cam.y", True),
    ("uniforms.cam.b", True),
    ("uniforms.cam.w", False),          # a three-lane vector has no fourth lane
    ("uniforms.cam.a", False),
    ("uniforms.cam.xy", False),
    ("uniforms.unused", False),         # a member the shader never reads
    ("uniforms", False),                # the uniform itself is read only by member
    ("in", False),
    ("height_tex.width", True),
    ("height_tex.height", True),
    ("line_tex.width", True),
    ("line_tex.height", False),
    ("height_tex.depth", False),
    ("volume_tex.depth", True),
    ("height_tex.layers", False),
    ("layer_tex.layers", True),
    ("height_tex.width.x", False),
    ("items.length", True),
    ("fixed_items.length", False),      # only a runtime-sized array has a length
    ("items[].value", True),
    ("items[].count", True),
    ("fixed_items[].count", True),
    ("items[].missing", False),
    ("items[0].value", False),
    ("items.value", False),
    ("counter.n", True),
    ("counter.n.x", False),
])
def test_invariant_references_resolve_against_the_names_read(name, resolves):
    message = check_references([f"ge:{name}:0"])
    if resolves:
        assert message is None
    else:
        assert message == f"unknown invariant reference {name}"


@pytest.mark.parametrize("invariant, message", [
    ("ge:uniforms.offset:0", None),
    ("ge:in.normal.x:0", None),
    ("ge:in.normal:0", "ge operand in.normal is not a numeric scalar"),
    ("ge:height_tex:0", "ge operand height_tex is not a numeric scalar"),
    ("abs_ge:uniforms.offset:1", None),
    ("abs_ge:in.normal.x:0.5", None),
    ("abs_ge:uniforms.width:1", "abs_ge operand uniforms.width is not a signed numeric scalar"),
    ("abs_ge:items.length:1", "abs_ge operand items.length is not a signed numeric scalar"),
    ("abs_ge:in.normal:1", "abs_ge operand in.normal is not a signed numeric scalar"),
    ("norm_ge:in.normal:0.5", None),
    ("norm_ge:in.normal.x:0.5", "norm_ge operand in.normal.x is not a floating-point vector"),
    ("norm_ge:uniforms.scale:0.5", "norm_ge operand uniforms.scale is not a floating-point vector"),
    ("distance_ge:in.uv:in.side:0.1", None),
    ("distance_ge:in.uv:in.normal:0.1", "distance_ge operands in.uv and in.normal are not compatible float vectors"),
    ("distance_ge:in.normal.x:in.normal.y:1",
     "distance_ge operands in.normal.x and in.normal.y are not compatible float vectors"),
    ("sum_abs_ge:in.uv:in.side:1", None),
    ("sum_abs_ge:uniforms.scale:in.normal.x:1", None),
    ("sum_abs_ge:in.uv:in.normal:1", "relational operands in.uv and in.normal have incompatible dimensions or types"),
    ("sum_abs_ge:uniforms.width:uniforms.height:1",
     "relational operands uniforms.width and uniforms.height have incompatible dimensions or types"),
    ("difference_ge:uniforms.offset:uniforms.offset:0", None),
    ("difference_ge:uniforms.offset:uniforms.scale:0",
     "relational operands uniforms.offset and uniforms.scale have incompatible dimensions or types"),
    ("length_product:items:uniforms.width:uniforms.height", None),
    ("length_product:items:items.length:counter.n", None),
    ("length_product:uniforms.width:uniforms.width:uniforms.height",
     "length invariant target uniforms.width is not a buffer"),
    ("length_product:items:uniforms.width:uniforms.offset", "length factor uniforms.offset is not an unsigned scalar"),
    ("length_product:items:in.uv:uniforms.width", "length factor in.uv is not an unsigned scalar"),
    ("length_product_u32_cast:items:uniforms.scale:in.normal.x", None),
    ("length_product_u32_cast:items:uniforms.scale:uniforms.width",
     "u32-cast length factor uniforms.width is not a float scalar"),
    ("length_product_u32_cast:line_tex:uniforms.scale:uniforms.scale", "length invariant target line_tex is not a buffer"),
    ("length_product_max1:items:3:uniforms.width:uniforms.height", None),
    ("length_product_max1:items:3:uniforms.width:uniforms.cam.x",
     "length factor uniforms.cam.x is not an unsigned scalar"),
    ("dimensions_cover:height_tex:height_tex.width:height_tex.height", None),
    ("dimensions_cover:line_tex:uniforms.width:uniforms.height", "dimensions_cover target line_tex has no height dimension"),
    ("dimensions_cover:items:uniforms.width:uniforms.height", "dimensions_cover target items has no height dimension"),
    ("dimensions_cover:height_tex:uniforms.width:uniforms.scale",
     "dimensions_cover value uniforms.scale is not an unsigned scalar"),
    ("same_dimensions:height_tex:height_tex", None),
    ("same_dimensions:layer_tex:layer_tex", None),
    ("same_dimensions:height_tex:layer_tex", "same_dimensions operands height_tex and layer_tex are not compatible textures"),
    ("same_dimensions:layer_tex:volume_tex", "same_dimensions operands layer_tex and volume_tex are not compatible textures"),
    ("same_dimensions:height_tex:items", "same_dimensions operands height_tex and items are not compatible textures"),
    ("count_within:uniforms.width:items", None),
    ("count_within:items.length:floats", None),     # a count that names no input is only type-tested
    ("count_within:floats:items", "count_within count floats is not a numeric value"),
    ("count_within:height_tex:items", "count_within count height_tex is not a numeric value"),
    ("count_within:samp:items", "count_within count samp is not a numeric value"),
    ("count_within:uniforms.scale:items", "count_within count uniforms.scale is not an unsigned integer scalar"),
    ("count_within:in.normal.x:items", "count_within count in.normal.x is not an unsigned integer scalar"),
    ("count_within:uniforms.width:uniforms.height", "count_within target uniforms.height is not a buffer"),
    ("indices_within:indices:items", None),
    ("indices_within:uniforms.width:items", "indices_within source uniforms.width is not a buffer"),
    ("indices_within:indices:uniforms.width", "indices_within target uniforms.width is not a buffer"),
    ("indices_within:counter:items", "indices_within source counter is not an array"),
    ("indices_within:floats:items", "indices_within source floats does not contain integer indices"),
    ("indices_within:items:floats", "indices_within source items does not contain integer indices"),
])
def test_invariant_operands_have_the_types_their_kind_needs(invariant, message):
    assert check_references([invariant]) == message


def test_invariants_are_tested_in_contract_order():
    invariants = ["ge:uniforms.width:1", "abs_ge:uniforms.width:1", "ge:in.normal:0"]
    assert check_references(invariants) == "abs_ge operand uniforms.width is not a signed numeric scalar"
    assert check_references(["ge:in.normal:0", "ge:uniforms.unused:0"]) == "unknown invariant reference uniforms.unused"


BUDGET = """
@group(0) @binding(0) var out_tex: texture_storage_2d<rgba16float, write>;
@group(0) @binding(1) var d: texture_2d<f32>;
@group(0) @binding(2) var s: texture_2d<f32>;
@group(0) @binding(3) var p: texture_2d<f32>;
@group(0) @binding(4) var r: texture_2d<f32>;
@group(0) @binding(5) var l: texture_2d_array<f32>;
@group(0) @binding(6) var ui: texture_2d<u32>;
@group(0) @binding(7) var out8: texture_storage_2d<rgba8unorm, write>;
@compute @workgroup_size(1)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    let c = vec2<i32>(i32(gid.x), i32(gid.y));
    let sum = textureLoad(d, c, 0) + textureLoad(s, c, 0) + textureLoad(p, c, 0) + textureLoad(r, c, 0)
            + textureLoad(l, c, 0, 0) + vec4<f32>(textureLoad(ui, c, 0));
    textureStore(out_tex, c, sum);
    textureStore(out8, c, sum);
}
"""

BUDGET_INPUTS = ["value:gid:0:8"] + [f"texture:{t}:0:1:2:{t}.width:{t}.height" for t in "dspr"] + [
    "texture:l:0:1:3:l.width:l.height:l.layers", "texture:ui:0:9:2:ui.width:ui.height"]


@pytest.mark.parametrize("invariant, out_max, message", [
    ("additive_texture_budget:out_tex:d:s:p:r:65504", "65504", None),
    ("additive_texture_budget:out_tex:d:s:p:r:0", "65504", None),
    ("additive_texture_budget:out_tex:d:s:p:r:65505", "65504", "additive texture budget exceeds the rgba16float output range"),
    ("additive_texture_budget:out_tex:d:s:p:r:70000", "1e9", "additive texture budget exceeds the rgba16float output range"),
    ("additive_texture_budget:out_tex:d:s:p:r:60001", "60000", "additive texture budget exceeds the rgba16float output range"),
    ("additive_texture_budget:out_tex:d:s:p:r:-1", "65504", "additive texture budget exceeds the rgba16float output range"),
    ("additive_texture_budget:out8:d:s:p:r:1", "65504", "additive texture budget output is not rgba16float storage"),
    ("additive_texture_budget:out_tex:d:s:p:l:1", "65504", "additive_texture_budget textures have incompatible dimensions"),
    ("additive_texture_budget:out_tex:d:s:p:gid:1", "65504", "additive_texture_budget operands must all be textures"),
    ("additive_texture_budget:out_tex:d:ui:p:r:1", "65504", "additive texture budget source ui is not float-sampled"),
])
def test_an_additive_texture_budget_fits_the_half_float_output(invariant, out_max, message):
    outputs = [f"out_tex:0:{out_max}", "out8:0:1"]
    assert check(BUDGET, BUDGET_INPUTS, outputs, [invariant]) == message


@pytest.mark.parametrize("source, contract_text, error", [
    ("fn f( {", "", "source: "),
    (NORMAL, "[module]\n", "contract_text: line 1: missing required module.path"),
])
def test_texts_that_do_not_parse_are_refused(source, contract_text, error):
    with pytest.raises(ValueError, match="^" + error):
        q._shader_contract_check(source, "main", contract_text)


def test_a_contract_without_the_entry_is_refused():
    text = ('[module]\npath = "src/a.wgsl"\nowner = "o"\nexpiry = "2027-12-30"\n[[entry]]\nname = "other"\n'
            'proof_status = "proven"\ninputs = ["value:c:0:1"]\noutputs = ["return:0:1"]\n')
    with pytest.raises(ValueError, match="^contract_text: no entry main$"):
        q._shader_contract_check(NORMAL, "main", text)
