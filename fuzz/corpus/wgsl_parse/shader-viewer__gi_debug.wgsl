// The GI debug packing: ambient occlusion in red, the indirect light's
// luminance in green and the reflection's luminance weighted by its hit
// mask in blue, the two lights over [0, 4] so bright bounces stay visible.
// A NaN shows as 0 (clamp() need not pass it on, so it is said outright).
@group(0) @binding(0) var ao_tex: texture_2d<f32>;
@group(0) @binding(1) var ssgi_tex: texture_2d<f32>;
@group(0) @binding(2) var ssr_tex: texture_2d<f32>;
@group(0) @binding(3) var debug_out: texture_storage_2d<rgba16float, write>;

fn luminance(c: vec3<f32>) -> f32 {
    return dot(c, vec3<f32>(0.2126, 0.7152, 0.0722));
}

fn unit_or_zero(x: f32, top: f32) -> f32 {
    if ((bitcast<u32>(x) & 0x7fffffffu) > 0x7f800000u) {
        return 0.0;
    }
    return clamp(x, 0.0, top) / top;
}

@compute @workgroup_size(8, 8, 1)
fn cs_gi_debug(@builtin(global_invocation_id) gid: vec3<u32>) {
    let size = textureDimensions(debug_out);
    if (gid.x >= size.x || gid.y >= size.y) {
        return;
    }
    let p = vec2<i32>(gid.xy);
    let ao = unit_or_zero(textureLoad(ao_tex, p, 0).r, 1.0);
    let gi = unit_or_zero(luminance(textureLoad(ssgi_tex, p, 0).rgb), 4.0);
    let ssr = textureLoad(ssr_tex, p, 0);
    let refl = unit_or_zero(luminance(ssr.rgb) * ssr.a, 4.0);
    textureStore(debug_out, p, vec4<f32>(ao, gi, refl, 1.0));
}
