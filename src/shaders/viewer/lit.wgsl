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

    if (dbg == 1u) {
        textureStore(out_tex, pixel, vec4<f32>(rough, 0.0, 0.0, 1.0));
        return;
    }

    let v = vec3<f32>(0.0, 0.0, 1.0);
    let ndl = max(dot(n, l), 0.0);
    var col = vec3<f32>(0.0);
    if (ndl > 0.0) {
        if (near(brdf, 0.0)) {
            col = a / PI * intensity * ndl;
        } else if (near(brdf, 1.0)) {
            let h = normalize(l + v);
            let spec = pow(max(dot(n, h), 0.0), 64.0);
            col = (a / PI + vec3<f32>(0.04 * spec)) * intensity * ndl;
        } else {
            let h = normalize(l + v);
            let alpha = rough * rough;
            let nh = max(dot(n, h), 0.0);
            let d = nh * nh * (alpha * alpha - 1.0) + 1.0;
            let D = alpha * alpha / (PI * d * d + 1e-6);
            let F = 0.04 + 0.96 * pow(1.0 - max(dot(v, h), 0.0), 5.0);
            let diffuse = (1.0 - F) * a / PI;
            col = (diffuse + vec3<f32>(F * D)) * intensity * ndl;
        }
    }
    col += 0.1 * a;

    if (dbg == 2u) {
        let h = normalize(l + v);
        let alpha = max(0.001, rough * rough);
        let nh = max(dot(n, h), 0.0);
        let d = nh * nh * (alpha * alpha - 1.0) + 1.0;
        let D = alpha * alpha / max(PI * d * d, 1e-6);
        textureStore(out_tex, pixel, vec4<f32>(D, D, D, 1.0));
        return;
    }

    if (P.ibl_use_brdf_pad.y > 0.5) {
        let n_world = normalize(V.col0.xyz * n.x + V.col1.xyz * n.y + V.col2.xyz * n.z);
        let env = textureSampleLevel(env_cube, env_samp, n_world, 0.0).rgb;
        col += a * env * P.ibl_use_brdf_pad.x;
    }
    textureStore(out_tex, pixel, vec4<f32>(col, 1.0));
}
