// The light passes rebuild world positions from the projection's depth in
// [0, 1], while the terrain writes the linear view depth into the w channel
// of the normal target (0 where nothing was drawn). This pass turns one into
// the other; empty pixels get the far plane, which no light reaches.

struct Projection {
    proj_matrix: mat4x4<f32>,
}

@group(0) @binding(0) var normal_depth: texture_2d<f32>;
@group(0) @binding(1) var depth_out: texture_storage_2d<r32float, write>;
@group(0) @binding(2) var<uniform> camera: Projection;

@compute @workgroup_size(8, 8, 1)
fn cs_light_depth(@builtin(global_invocation_id) id: vec3<u32>) {
    let dims = textureDimensions(normal_depth);
    if (id.x >= dims.x || id.y >= dims.y) {
        return;
    }
    let view_depth = textureLoad(normal_depth, vec2<i32>(id.xy), 0).w;
    var depth = 1.0;
    if (view_depth > 1e-6) {
        let clip = camera.proj_matrix * vec4<f32>(0.0, 0.0, -view_depth, 1.0);
        depth = clamp(clip.z / clip.w, 0.0, 1.0);
    }
    textureStore(depth_out, vec2<i32>(id.xy), vec4<f32>(depth, 0.0, 0.0, 1.0));
}
