// Extruded text: Lambert light with a small highlight for metallic
// surfaces, over an ambient floor of a fifth of the base colour, so an
// unlit mesh still reads as its colour.

struct MeshUniforms {
    model: mat4x4<f32>,
    view: mat4x4<f32>,
    proj: mat4x4<f32>,
    color: vec4<f32>,
    light_dir_ws: vec4<f32>,  // xyz: where the light travels; w: intensity
    mr: vec2<f32>,            // metallic, roughness
    _pad_mr: vec2<f32>,
};

@group(0) @binding(0) var<uniform> u: MeshUniforms;

struct VertexOut {
    @builtin(position) clip: vec4<f32>,
    @location(0) normal: vec3<f32>,
};

@vertex
fn vs_main(@location(0) position: vec3<f32>, @location(1) normal: vec3<f32>) -> VertexOut {
    let world = u.model * vec4<f32>(position, 1.0);
    var out: VertexOut;
    out.normal = normalize((u.model * vec4<f32>(normal, 0.0)).xyz);
    out.clip = u.proj * u.view * world;
    return out;
}

@fragment
fn fs_main(in: VertexOut) -> @location(0) vec4<f32> {
    let n = normalize(in.normal);
    let l = normalize(u.light_dir_ws.xyz);
    let d = max(dot(n, -l), 0.0);
    let intensity = max(u.light_dir_ws.w, 0.0);
    let metallic = clamp(u.mr.x, 0.0, 1.0);
    let roughness = clamp(u.mr.y, 0.04, 1.0);
    let shininess = mix(8.0, 64.0, 1.0 - roughness);
    let highlight = pow(d, shininess) * metallic;
    let diffuse = u.color.rgb * (0.2 + 0.7 * d * intensity);
    let specular = mix(vec3<f32>(0.04), u.color.rgb, metallic) * highlight * intensity;
    return vec4<f32>(diffuse + specular, u.color.a);
}
