// The viewer's object overlay: the mesh drawn straight onto the presented
// image with a head-light style shading (the light is fixed in view space),
// blended over what is already there.
struct VSOut {
    @builtin(position) clip: vec4<f32>,
    @location(0) nrm: vec3<f32>,
    @location(1) uv: vec2<f32>,
};

@vertex
fn vs_main(in: VSIn) -> VSOut {
    var out: VSOut;
    let v = uCam.view * vec4<f32>(in.pos, 1.0);
    out.clip = uCam.proj * v;
    out.nrm = normalize((uCam.view * vec4<f32>(in.nrm, 0.0)).xyz);
    out.uv = in.uv;
    return out;
}

@fragment
fn fs_main(in: VSOut) -> @location(0) vec4<f32> {
    let base = textureSample(tAlbedo, sAlbedo, in.uv).rgb;
    let ndl = clamp(dot(normalize(in.nrm), normalize(vec3<f32>(0.25, 0.75, 0.55))), 0.0, 1.0);
    return vec4<f32>(base * (0.35 + 0.65 * ndl), 1.0);
}
