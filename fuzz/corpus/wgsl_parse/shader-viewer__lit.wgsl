// The viewer's lit compute pass: shades the G-buffer (view-space normal,
// albedo) with one directional light, a constant ambient term and,
// optionally, the image-based environment, into the lit output.
struct LitParams {
    // View-space direction toward the light; w the light's intensity.
    sun_dir_and_intensity: vec4<f32>,
    // IBL intensity, IBL on (1) or off (0), BRDF index, unused.
    ibl_use_brdf_pad: vec4<f32>,
    // Roughness in [0, 1], debug mode, unused, unused.
    debug_extra: vec4<f32>,
};

// The camera's rotation from view space back to world space, one column
// per vector (xyz used). The environment cube is a world-space cube, so the
// environment is looked up along the world-space normal.
struct LitViewRotation {
    col0: vec4<f32>,
    col1: vec4<f32>,
    col2: vec4<f32>,
};

@group(0) @binding(0) var normal_tex: texture_2d<f32>;
@group(0) @binding(1) var albedo_tex: texture_2d<f32>;
@group(0) @binding(2) var depth_tex: texture_2d<f32>;
@group(0) @binding(3) var out_tex: texture_storage_2d<rgba8unorm, write>;
@group(0) @binding(4) var env_cube: texture_cube<f32>;
@group(0) @binding(5) var env_samp: sampler;
@group(0) @binding(6) var<uniform> P: LitParams;
@group(0) @binding(7) var<uniform> V: LitViewRotation;

const PI: f32 = 3.14159265;

fn near(z: f32, c: f32) -> bool {
    return abs(z - c) < 0.5;
}

@compute @workgroup_size(8, 8, 1)
fn cs_main(@builtin(global_invocation_id) gid: vec3<u32>) {
    let dims = textureDimensions(normal_tex, 0);
    if (gid.x >= dims.x || gid.y >= dims.y) {
        return;
    }
    let pixel = vec2<i32>(gid.xy);
    let n = normalize(textureLoad(normal_tex, pixel, 0).xyz * 2.0 - vec3<f32>(1.0));
    let a = textureLoad(albedo_tex, pixel, 0).rgb;
    let l = normalize(P.sun_dir_and_intensity.xyz);
    let intensity = P.sun_dir_and_intensity.w;
    let rough = clamp(P.debug_extra.x, 0.0, 1.0);
    let dbg = u32(P.debug_extra.y + 0.5);
    let brdf = P.ibl_use_brdf_pad.z;

    // Every choice the uniforms make is a select, not a branch: a software
    // Vulkan driver specialises and recompiles a shader on each dispatch
    // whose branches hang on uniform values only, and keeps every copy.
    let v = vec3<f32>(0.0, 0.0, 1.0);
    let h = normalize(l + v);
    let nh = max(dot(n, h), 0.0);
    let ndl = max(dot(n, l), 0.0);
    let lambert = a / PI;
    let phong = a / PI + vec3<f32>(0.04 * pow(nh, 64.0));
    let alpha = rough * rough;
    let d = nh * nh * (alpha * alpha - 1.0) + 1.0;
    let D = alpha * alpha / (PI * d * d + 1e-6);
    let F = 0.04 + 0.96 * pow(1.0 - max(dot(v, h), 0.0), 5.0);
    let ggx = (1.0 - F) * a / PI + vec3<f32>(F * D);
    let shaded = select(select(ggx, phong, near(brdf, 1.0)), lambert, near(brdf, 0.0));
    var col = select(vec3<f32>(0.0), shaded * intensity * ndl, ndl > 0.0);
    col += 0.1 * a;

    let n_world = normalize(V.col0.xyz * n.x + V.col1.xyz * n.y + V.col2.xyz * n.z);
    let env = textureSampleLevel(env_cube, env_samp, n_world, 0.0).rgb;
    col += select(vec3<f32>(0.0), a * env * P.ibl_use_brdf_pad.x, P.ibl_use_brdf_pad.y > 0.5);

    // The debug views: the roughness, or the distribution term alone.
    let debug_alpha = max(0.001, alpha);
    let debug_d = nh * nh * (debug_alpha * debug_alpha - 1.0) + 1.0;
    let distribution = debug_alpha * debug_alpha / max(PI * debug_d * debug_d, 1e-6);
    var out = select(vec4<f32>(col, 1.0), vec4<f32>(vec3<f32>(distribution), 1.0), dbg == 2u);
    out = select(out, vec4<f32>(rough, 0.0, 0.0, 1.0), dbg == 1u);
    textureStore(out_tex, pixel, out);
}
