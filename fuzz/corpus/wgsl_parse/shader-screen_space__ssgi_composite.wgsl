// The material colour with the indirect light added, for display.

@group(0) @binding(0) var material_tex: texture_2d<f32>;
@group(0) @binding(1) var composited_out: texture_storage_2d<rgba8unorm, write>;
@group(0) @binding(2) var radiance_tex: texture_2d<f32>;
// x: multiplier of the indirect light.
@group(0) @binding(3) var<uniform> composite: vec4<f32>;

// The brightest value kept before the target's own clamp.
const MAX_COLOUR: f32 = 10.0;

@compute @workgroup_size(8, 8, 1)
fn cs_ssgi_composite(@builtin(global_invocation_id) id: vec3<u32>) {
    let q = id.xy;
    if (any(q >= textureDimensions(composited_out))) {
        return;
    }
    let material = textureLoad(material_tex, vec2<i32>(q), 0);
    let radiance = textureLoad(radiance_tex, vec2<i32>(q), 0).rgb;
    let colour = clamp(material.rgb + radiance * composite.x, vec3<f32>(0.0), vec3<f32>(MAX_COLOUR));
    textureStore(composited_out, vec2<i32>(q), vec4<f32>(colour, material.a));
}
