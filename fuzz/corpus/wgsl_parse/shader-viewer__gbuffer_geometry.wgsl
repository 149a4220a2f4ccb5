// The viewer's G-buffer geometry pass: view-space normal with roughness,
// albedo with metallic and the positive view depth of every drawn pixel.
// The mesh's model transform is folded into `view`, so normals go through
// the same matrix as positions.
struct VSOut {
    @builtin(position) clip: vec4<f32>,
    @location(0) v_nrm_vs: vec3<f32>,
    @location(1) v_depth_vs: f32,
    @location(2) v_uv: vec2<f32>,
    @location(3) v_rough_metal: vec2<f32>,
};

@vertex
fn vs_main(in: VSIn) -> VSOut {
    var out: VSOut;
    let v = uCam.view * vec4<f32>(in.pos, 1.0);
    out.clip = uCam.proj * v;
    out.v_nrm_vs = normalize((uCam.view * vec4<f32>(in.nrm, 0.0)).xyz);
    // The camera looks down its negative z axis.
    out.v_depth_vs = -v.z;
    out.v_uv = in.uv;
    out.v_rough_metal = in.rough_metal;
    return out;
}

struct FSOut {
    @location(0) normal_rgba: vec4<f32>,
    @location(1) albedo_rgba: vec4<f32>,
    @location(2) depth_r: f32,
};

@fragment
fn fs_main(in: VSOut) -> FSOut {
    var out: FSOut;
    let n = normalize(in.v_nrm_vs);
    out.normal_rgba = vec4<f32>(n * 0.5 + vec3<f32>(0.5), clamp(in.v_rough_metal.x, 0.0, 1.0));
    let albedo = textureSample(tAlbedo, sAlbedo, in.v_uv).rgb;
    out.albedo_rgba = vec4<f32>(albedo, clamp(in.v_rough_metal.y, 0.0, 1.0));
    out.depth_r = in.v_depth_vs;
    return out;
}
