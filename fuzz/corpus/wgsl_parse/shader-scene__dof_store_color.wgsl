// Writes the depth-of-field result back into the raster scene's colour
// target: the blur reads that target, so it writes its own image, and this
// pass copies it over, converting to the target's format.

@group(0) @binding(0) var blurred: texture_2d<f32>;
@group(0) @binding(1) var color_out: texture_storage_2d<rgba8unorm, write>;

@compute @workgroup_size(8, 8, 1)
fn cs_store_color(@builtin(global_invocation_id) id: vec3<u32>) {
    let size = textureDimensions(blurred);
    if (id.x >= size.x || id.y >= size.y) {
        return;
    }
    let texel = vec2<i32>(id.xy);
    textureStore(color_out, texel, textureLoad(blurred, texel, 0));
}
