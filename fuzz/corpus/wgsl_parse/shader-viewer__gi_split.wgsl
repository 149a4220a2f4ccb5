// The GI baseline split: the lit image parted into a diffuse and a specular
// share by the G-buffer's metallic value (the material image's alpha); a
// fully metallic pixel sends 30 % of its light to the specular share. Both
// shares are stored opaque. The normal image is bound for the layout's sake
// only. Invocations outside the lit image write nothing.
@group(0) @binding(0) var lit_tex: texture_2d<f32>;
@group(0) @binding(1) var normal_tex: texture_2d<f32>;
@group(0) @binding(2) var material_tex: texture_2d<f32>;
@group(0) @binding(3) var diff_tex: texture_storage_2d<rgba16float, write>;
@group(0) @binding(4) var spec_tex: texture_storage_2d<rgba16float, write>;

@compute @workgroup_size(8, 8, 1)
fn cs_main(@builtin(global_invocation_id) gid: vec3<u32>) {
    let size = textureDimensions(lit_tex, 0);
    if (gid.x >= size.x || gid.y >= size.y) {
        return;
    }
    let pixel = vec2<i32>(gid.xy);
    let lit = textureLoad(lit_tex, pixel, 0).rgb;
    let metallic = textureLoad(material_tex, pixel, 0).a;
    let spec = lit * metallic * 0.3;
    let diff = lit - spec;
    textureStore(diff_tex, pixel, vec4<f32>(diff, 1.0));
    textureStore(spec_tex, pixel, vec4<f32>(spec, 1.0));
}
