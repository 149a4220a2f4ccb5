// The depth input of the raster scene's depth of field: the multisampled
// depth target turned into one distance from the camera per pixel (the
// nearest sample's surface), since the blur compares distances.

struct Projection {
    // x: P[0][0], y: P[1][1], z: P[2][2], w: P[3][2] (column, row)
    scale_depth: vec4<f32>,
    // x, y: the off-centre terms P[2][0], P[2][1]; z, w: the frame size
    offset_size: vec4<f32>,
};

@group(0) @binding(0) var<uniform> projection: Projection;
@group(0) @binding(1) var depth_samples: texture_depth_multisampled_2d;
@group(0) @binding(2) var distance_out: texture_storage_2d<r32float, write>;

@compute @workgroup_size(8, 8, 1)
fn cs_depth_distance(@builtin(global_invocation_id) id: vec3<u32>) {
    let size = textureDimensions(depth_samples);
    if (id.x >= size.x || id.y >= size.y) {
        return;
    }
    let texel = vec2<i32>(id.xy);
    var d = 1.0;
    let samples = i32(textureNumSamples(depth_samples));
    for (var i = 0; i < samples; i = i + 1) {
        d = min(d, textureLoad(depth_samples, texel, i));
    }
    // clip = P * (x, y, z, 1) with w = -z: depth d = (P22 z + P32) / -z.
    let p = projection.scale_depth;
    let z = -p.w / (d + p.z);
    let frame = projection.offset_size.zw;
    let ndc = vec2<f32>((f32(id.x) + 0.5) / frame.x * 2.0 - 1.0, 1.0 - (f32(id.y) + 0.5) / frame.y * 2.0);
    let x = (ndc.x * -z - projection.offset_size.x * z) / p.x;
    let y = (ndc.y * -z - projection.offset_size.y * z) / p.y;
    textureStore(distance_out, texel, vec4<f32>(length(vec3<f32>(x, y, z)), 0.0, 0.0, 1.0));
}
