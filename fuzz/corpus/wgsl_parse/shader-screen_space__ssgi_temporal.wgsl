// Blends this frame's radiance into the history. The history is first
// brought into the brightness range of the current 3 x 3 neighbourhood so
// that stale light fades instead of ghosting; surfaces seen edge-on or
// close by, where the picture changes fastest, take less of the new frame.

@group(0) @binding(0) var current_tex: texture_2d<f32>;
@group(0) @binding(1) var history_tex: texture_2d<f32>;
@group(0) @binding(2) var filtered_out: texture_storage_2d<rgba16float, write>;
@group(0) @binding(3) var<uniform> settings: SsgiSettings;
@group(0) @binding(4) var depth_tex: texture_2d<f32>;
@group(0) @binding(5) var normal_tex: texture_2d<f32>;

@compute @workgroup_size(8, 8, 1)
fn cs_resolve_temporal(@builtin(global_invocation_id) id: vec3<u32>) {
    let size = textureDimensions(filtered_out);
    let cell = id.xy;
    if (any(cell >= size)) {
        return;
    }
    let current = textureLoad(current_tex, vec2<i32>(cell), 0);
    if (settings.temporal_enabled == 0u || settings.temporal_alpha <= 0.0) {
        textureStore(filtered_out, vec2<i32>(cell), current);
        return;
    }
    let full = textureDimensions(depth_tex);
    let at = ((vec2<f32>(cell) + 0.5) / vec2<f32>(size)) * vec2<f32>(full);
    let texel = vec2<i32>(clamp(at, vec2<f32>(0.0), vec2<f32>(full) - 1.0));
    let depth = textureLoad(depth_tex, texel, 0).r;
    let n = decode_normal(textureLoad(normal_tex, texel, 0));

    let current_size = vec2<i32>(textureDimensions(current_tex));
    var low = current.rgb;
    var high = current.rgb;
    for (var y = -1; y <= 1; y = y + 1) {
        for (var x = -1; x <= 1; x = x + 1) {
            let q = clamp(vec2<i32>(cell) + vec2<i32>(x, y), vec2<i32>(0), current_size - 1);
            let c = textureLoad(current_tex, q, 0).rgb;
            low = min(low, c);
            high = max(high, c);
        }
    }
    let lo = luminance(low);
    let hi = luminance(high);
    let history = textureLoad(history_tex, vec2<i32>(cell), 0).rgb;
    let history_luminance = luminance(history);
    var clamped = current.rgb;
    if (history_luminance > 0.0001) {
        clamped = history * (clamp(history_luminance, lo, hi) / history_luminance);
    }
    let stability = clamp(0.5 + 0.5 * abs(n.z), 0.0, 1.0) * clamp(0.25 * depth + 0.5, 0.0, 1.0);
    let alpha = clamp(settings.temporal_alpha, 0.0, 1.0) * stability;
    textureStore(filtered_out, vec2<i32>(cell), vec4<f32>(mix(clamped, current.rgb, alpha), 1.0));
}
