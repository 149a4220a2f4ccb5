// The viewer's meshes into one cascade of the sun's shadow map: depth only.
struct ViewerShadowUniforms {
    light_view_proj: mat4x4<f32>,
    object_model: mat4x4<f32>,
};

@group(0) @binding(0) var<uniform> uShadow: ViewerShadowUniforms;

@vertex
fn vs_main(in: VSIn) -> @builtin(position) vec4<f32> {
    return uShadow.light_view_proj * (uShadow.object_model * vec4<f32>(in.pos, 1.0));
}

@fragment
fn fs_main() {
}
