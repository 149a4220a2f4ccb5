// Material colour darkened by the resolved ambient occlusion. The first
// component of the uniform is the AO multiplier: 0 leaves the colour as it
// is, 1 applies the full occlusion.

@group(0) @binding(0) var colour_in: texture_2d<f32>;
@group(0) @binding(1) var composited_out: texture_storage_2d<rgba8unorm, write>;
@group(0) @binding(2) var ao_in: texture_2d<f32>;
@group(0) @binding(3) var<uniform> composite: vec4<f32>;

@compute @workgroup_size(8, 8, 1)
fn cs_ssao_composite(@builtin(global_invocation_id) gid: vec3<u32>) {
    let size = vec2<i32>(textureDimensions(colour_in));
    let pixel = vec2<i32>(gid.xy);
    if (pixel.x >= size.x || pixel.y >= size.y) {
        return;
    }
    let material = textureLoad(colour_in, pixel, 0);
    let m = composite.x;
    let factor = clamp(textureLoad(ao_in, pixel, 0).r, 0.0, 1.0) * m + (1.0 - m);
    textureStore(composited_out, pixel, vec4<f32>(material.rgb * factor, material.a));
}
