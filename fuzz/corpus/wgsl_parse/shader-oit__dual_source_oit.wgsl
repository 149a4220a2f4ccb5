// Transparent surfaces for order-independent transparency. Both outputs are
// written: location 0 the premultiplied colour with its corrected alpha,
// location 1 what the accumulation needs (alpha, depth weight, 1, and the
// share of one fragment). The weighted blended path adds location 0 into an
// accumulation target and multiplies the revealage target by 1 − red of
// location 1, so the draw order does not matter.

struct OitUniforms {
    alpha_correction: f32,
    depth_weight_scale: f32,
    max_fragments: f32,
    premultiply_factor: f32,
};

@group(0) @binding(0) var<uniform> oit: OitUniforms;

struct VertexIn {
    @location(0) position: vec3<f32>,
    @location(1) normal: vec3<f32>,
    @location(2) uv: vec2<f32>,
};

struct VertexOut {
    @builtin(position) clip: vec4<f32>,
    @location(0) world: vec3<f32>,
    @location(1) normal: vec3<f32>,
    @location(2) uv: vec2<f32>,
    @location(3) view_depth: f32,
};

struct OitOut {
    @location(0) color: vec4<f32>,
    @location(1) accumulation: vec4<f32>,
};

@vertex
fn vs_main(in: VertexIn) -> VertexOut {
    var out: VertexOut;
    out.clip = vec4<f32>(in.position, 1.0);
    out.world = in.position;
    out.normal = normalize(in.normal);
    out.uv = in.uv;
    out.view_depth = out.clip.z / out.clip.w;
    return out;
}

fn depth_weight(alpha: f32, view_depth: f32) -> f32 {
    let d = clamp(view_depth * 0.5 + 0.5, 0.0, 1.0);
    return clamp(alpha * (1.0 - d) * (1.0 - d) * oit.depth_weight_scale, 0.001, 1000.0);
}

fn shade(color: vec3<f32>, alpha: f32, view_depth: f32) -> OitOut {
    let a = pow(alpha, oit.alpha_correction);
    var out: OitOut;
    out.color = vec4<f32>(color * a * oit.premultiply_factor, a);
    out.accumulation = vec4<f32>(a, depth_weight(alpha, view_depth), 1.0, 1.0 / oit.max_fragments);
    return out;
}

// The plain transparent surface, shared with the two-output blending entry.
fn surface(in: VertexOut) -> OitOut {
    return shade(vec3<f32>(0.5, 0.7, 0.9), 0.6, in.view_depth);
}

@fragment
fn fs_main(in: VertexOut) -> OitOut {
    return surface(in);
}

@fragment
fn fs_terrain(in: VertexOut) -> OitOut {
    let alpha = smoothstep(0.0, 1.0, in.world.y) * 0.7;
    let color = mix(vec3<f32>(0.2, 0.5, 0.1), vec3<f32>(0.6, 0.4, 0.2), in.world.y);
    return shade(color, alpha, in.view_depth);
}
