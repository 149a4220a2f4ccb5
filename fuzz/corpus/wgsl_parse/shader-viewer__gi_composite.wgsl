// The GI composition: the baseline lighting's diffuse share darkened by the
// ambient occlusion, the screen-space indirect light added within an energy
// budget (at most `energy_cap` times the baseline's luminance, so the
// re-lit image cannot glow brighter than its lighting allows), and the
// specular share blended towards the traced reflection where a ray hit, by
// a Fresnel-at-normal-incidence and roughness weight. A pixel whose result
// is not a sane number is written black so one bad sample cannot spread
// through later filters. Invocations outside the baseline write nothing.
struct GiCompositeParams {
    ao_enable: u32,
    ssgi_enable: u32,
    ssr_enable: u32,
    _pad0: u32,
    ao_weight: f32,
    ssgi_weight: f32,
    ssr_weight: f32,
    energy_cap: f32,
};

@group(0) @binding(0) var baseline_lighting: texture_2d<f32>;
@group(0) @binding(1) var diffuse_base_texture: texture_2d<f32>;
@group(0) @binding(2) var spec_base_texture: texture_2d<f32>;
@group(0) @binding(3) var ao_texture: texture_2d<f32>;
@group(0) @binding(4) var ssgi_texture: texture_2d<f32>;
@group(0) @binding(5) var ssr_texture: texture_2d<f32>;
@group(0) @binding(6) var normal_texture: texture_2d<f32>;
@group(0) @binding(7) var material_texture: texture_2d<f32>;
@group(0) @binding(8) var output_lighting: texture_storage_2d<rgba16float, write>;
@group(0) @binding(9) var<uniform> gi_params: GiCompositeParams;

fn luminance(c: vec3<f32>) -> f32 {
    return dot(c, vec3<f32>(0.2126, 0.7152, 0.0722));
}

// NaN by its bits: compilers may fold x != x away, and max() and clamp()
// need not pass a NaN on.
fn is_nan(x: f32) -> bool {
    return (bitcast<u32>(x) & 0x7fffffffu) > 0x7f800000u;
}

fn is_bad(x: f32) -> bool {
    return is_nan(x) || x > 1e9 || x < -1e9;
}

@compute @workgroup_size(8, 8, 1)
fn cs_gi_composite(@builtin(global_invocation_id) gid: vec3<u32>) {
    let size = textureDimensions(baseline_lighting, 0);
    if (gid.x >= size.x || gid.y >= size.y) {
        return;
    }
    let p = vec2<i32>(gid.xy);
    let baseline_alpha = textureLoad(baseline_lighting, p, 0).a;
    let d = textureLoad(diffuse_base_texture, p, 0).rgb;
    let s = textureLoad(spec_base_texture, p, 0).rgb;
    let e = vec3<f32>(0.0);

    var effective_ao = 1.0;
    if (gi_params.ao_enable != 0u) {
        let ao = clamp(textureLoad(ao_texture, p, 0).r, 0.0, 1.0);
        effective_ao = mix(1.0, ao, clamp(gi_params.ao_weight, 0.0, 1.0));
    }
    let d_ao = d * effective_ao;

    var g = vec3<f32>(0.0);
    if (gi_params.ssgi_enable != 0u) {
        g = textureLoad(ssgi_texture, p, 0).rgb * clamp(gi_params.ssgi_weight, 0.0, 1.0);
    }
    let cap = max(gi_params.energy_cap, 1.0);
    let y_after_ao = luminance(d_ao + s + e);
    let y_baseline = luminance(d + s + e);
    let budget = max(cap * y_baseline - y_after_ao, 0.0);
    let y_extra = luminance(g);
    var scale = 1.0;
    if (y_extra > 1e-4) {
        scale = clamp(budget / y_extra, 0.0, 1.0);
    }
    let d_gi = d_ao + g * scale;

    let roughness = clamp(textureLoad(normal_texture, p, 0).w, 0.0, 1.0);
    let material = textureLoad(material_texture, p, 0);
    let metallic = clamp(material.a, 0.0, 1.0);
    let f0_rgb = mix(vec3<f32>(0.04), material.rgb, metallic);
    // Schlick's term at normal incidence is F0 itself.
    let k_fresnel = clamp((f0_rgb.r + f0_rgb.g + f0_rgb.b) / 3.0, 0.02, 0.98);
    let gloss = max(1.0 - roughness, 0.0);
    let k_rough = gloss * gloss;
    let ssr = textureLoad(ssr_texture, p, 0);
    var hit = 0.0;
    if (ssr.a > 0.0) {
        hit = 1.0;
    }
    var toggle = 0.0;
    if (gi_params.ssr_enable != 0u) {
        toggle = 1.0;
    }
    let k_ssr = clamp(hit * toggle * clamp(gi_params.ssr_weight, 0.0, 1.0) * k_fresnel * k_rough, 0.0, 1.0);
    let s_final = mix(s, ssr.rgb, k_ssr);

    // Judged before the clamp at zero, which could hide a NaN.
    let sum = d_gi + s_final + e;
    var l = max(sum, vec3<f32>(0.0));
    if (is_bad(sum.r) || is_bad(sum.g) || is_bad(sum.b)) {
        l = vec3<f32>(0.0);
    }
    textureStore(output_lighting, p, vec4<f32>(l, baseline_alpha));
}
