// Temporal resolve of the ambient occlusion: the previous result, held
// within the current frame's local range so that stale occlusion cannot
// linger, blended with the current one.

struct TemporalParams {
    temporal_alpha: f32,
    _pad0: f32,
    _pad1: f32,
    _pad2: f32,
    _pad3: vec3<f32>,
};

@group(0) @binding(0) var current_ao: texture_2d<f32>;
@group(0) @binding(1) var history_ao: texture_2d<f32>;
@group(0) @binding(2) var resolved_out: texture_storage_2d<r32float, write>;
@group(0) @binding(3) var<uniform> params: TemporalParams;

@compute @workgroup_size(8, 8, 1)
fn cs_resolve_temporal(@builtin(global_invocation_id) gid: vec3<u32>) {
    let size = vec2<i32>(textureDimensions(current_ao));
    let pixel = vec2<i32>(gid.xy);
    if (pixel.x >= size.x || pixel.y >= size.y) {
        return;
    }
    let current = textureLoad(current_ao, pixel, 0).r;
    var low = current;
    var high = current;
    for (var dy = -1; dy <= 1; dy = dy + 1) {
        for (var dx = -1; dx <= 1; dx = dx + 1) {
            let q = pixel + vec2<i32>(dx, dy);
            if (q.x < 0 || q.y < 0 || q.x >= size.x || q.y >= size.y) {
                continue;
            }
            let v = textureLoad(current_ao, q, 0).r;
            low = min(low, v);
            high = max(high, v);
        }
    }
    let history = clamp(textureLoad(history_ao, pixel, 0).r, low, high);
    textureStore(resolved_out, pixel, vec4<f32>(mix(current, history, params.temporal_alpha), 0.0, 0.0, 0.0));
}
