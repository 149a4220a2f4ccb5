// Vector overlays over the viewer terrain: coloured points, lines and
// triangles lit by the sun with an ambient floor, the sun-visibility map
// darkening them by the shadow strength, one selected feature blended toward
// the highlight colour. fs_main blends straight alpha over the frame;
// fs_main_oit accumulates weighted blended transparency (sums of colour and
// weight, and the product of (1 - alpha) over the fragments).

struct Uniforms {
    view_proj: mat4x4<f32>,
    sun_dir: vec4<f32>,
    // sun intensity, ambient, shadow strength, unused
    lighting: vec4<f32>,
    // opacity, depth bias, line width, point size
    layer_params: vec4<f32>,
    // rgb, blend weight
    highlight_color: vec4<f32>,
    selected_feature_id: u32,
    _pad0: u32,
    _pad1: u32,
    _pad2: u32,
    _pad3: vec4<u32>,
    // terrain origin x, z relative to the anchor; span x, z
    render_origin_span: vec4<f32>,
};

@group(0) @binding(0) var<uniform> u: Uniforms;
@group(0) @binding(1) var sun_visibility: texture_2d<f32>;
@group(0) @binding(2) var sun_visibility_sampler: sampler;

struct VertexIn {
    @location(0) position: vec3<f32>,
    @location(1) color: vec4<f32>,
    @location(2) uv: vec2<f32>,
    @location(3) normal: vec3<f32>,
    @location(4) feature_id: u32,
};

struct VertexOut {
    @builtin(position) clip: vec4<f32>,
    @location(0) color: vec4<f32>,
    @location(1) world: vec3<f32>,
    @location(2) normal: vec3<f32>,
    @location(3) @interpolate(flat) feature_id: u32,
};

@vertex
fn vs_main(v: VertexIn) -> VertexOut {
    var pos = v.position;
    pos.y = pos.y + u.layer_params.y;
    var out: VertexOut;
    out.clip = u.view_proj * vec4<f32>(pos, 1.0);
    out.color = v.color;
    out.world = pos;
    out.normal = v.normal;
    out.feature_id = v.feature_id;
    return out;
}

fn lit_color(in: VertexOut) -> vec3<f32> {
    let n = normalize(in.normal);
    let l = normalize(u.sun_dir.xyz);
    let diffuse = max(dot(n, l), 0.0) * u.lighting.x;
    let uv = clamp((in.world.xz - u.render_origin_span.xy) / u.render_origin_span.zw, vec2<f32>(0.0), vec2<f32>(1.0));
    let vis = textureSampleLevel(sun_visibility, sun_visibility_sampler, uv, 0.0).r;
    let shadow = mix(1.0, vis, u.lighting.z);
    let light = u.lighting.y + diffuse * shadow;
    var lit = in.color.rgb * light;
    if (u.selected_feature_id != 0u && u.selected_feature_id == in.feature_id) {
        lit = mix(lit, u.highlight_color.rgb, u.highlight_color.a);
    }
    return lit;
}

@fragment
fn fs_main(in: VertexOut) -> @location(0) vec4<f32> {
    return vec4<f32>(lit_color(in), in.color.a * u.layer_params.x);
}

struct OitOut {
    @location(0) accumulation: vec4<f32>,
    @location(1) reveal: f32,
};

@fragment
fn fs_main_oit(in: VertexOut) -> OitOut {
    let alpha = in.color.a * u.layer_params.x;
    let z = in.clip.z / in.clip.w;
    let near = 1.0 - z;
    let depth_weight = clamp(near * near * near, 0.01, 1.0);
    let weight = alpha * depth_weight * 8.0 + 0.01;
    var out: OitOut;
    out.accumulation = vec4<f32>(lit_color(in) * alpha * weight, alpha * weight);
    out.reveal = alpha;
    return out;
}
