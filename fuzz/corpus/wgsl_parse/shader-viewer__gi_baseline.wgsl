// The GI baseline: the lit image copied unchanged, alpha included, into a
// half-float image that the GI composition starts from. Invocations outside
// the lit image (a dispatch rounds up to whole 8 x 8 groups) write nothing.
@group(0) @binding(0) var lit_tex: texture_2d<f32>;
@group(0) @binding(1) var hdr_tex: texture_storage_2d<rgba16float, write>;

@compute @workgroup_size(8, 8, 1)
fn cs_main(@builtin(global_invocation_id) gid: vec3<u32>) {
    let size = textureDimensions(lit_tex, 0);
    if (gid.x >= size.x || gid.y >= size.y) {
        return;
    }
    let pixel = vec2<i32>(gid.xy);
    textureStore(hdr_tex, pixel, textureLoad(lit_tex, pixel, 0));
}
