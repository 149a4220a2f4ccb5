// B6 depth of field: each pixel is blurred by its thin-lens circle of
// confusion (CoC), in one gather pass or in two separable passes. The tap
// tables DOF_POISSON_16, DOF_POISSON_32 and DOF_HEXAGON are prepended by the
// host from its own copy.

struct DofUniforms {
    aperture: f32,
    focus_distance: f32,
    focal_length: f32,
    sensor_size: f32,
    blur_radius_scale: f32,
    max_blur_radius: f32,
    sample_count: u32,
    quality_level: u32,
    near_transition_range: f32,
    far_transition_range: f32,
    coc_bias: f32,
    bokeh_rotation: f32,
    screen_size: vec2<f32>,
    inv_screen_size: vec2<f32>,
    debug_mode: u32,
    show_coc: u32,
    tilt_pitch: f32,
    tilt_yaw: f32,
};

@group(0) @binding(0) var<uniform> dof: DofUniforms;
@group(0) @binding(1) var color_input: texture_2d<f32>;
// Depth holds the distance from the camera. A depth view binds here as an
// unfilterable float texture: it takes no filtering sampler, so it is read
// texel by texel, and every backend can load from it that way.
@group(0) @binding(2) var depth_input: texture_2d<f32>;
@group(0) @binding(3) var dof_sampler: sampler;
@group(0) @binding(4) var dof_output: texture_storage_2d<rgba16float, write>;

fn color_at(uv: vec2<f32>) -> vec4<f32> {
    return textureSampleLevel(color_input, dof_sampler, uv, 0.0);
}

fn depth_at(uv: vec2<f32>) -> f32 {
    let size = vec2<i32>(textureDimensions(depth_input));
    let texel = clamp(vec2<i32>(floor(uv * vec2<f32>(size))), vec2<i32>(0, 0), size - vec2<i32>(1, 1));
    return textureLoad(depth_input, texel, 0).r;
}

fn circle_of_confusion(depth: f32, focus: f32) -> f32 {
    let denominator = depth * (focus + dof.focal_length);
    if (denominator < 0.001) {
        return 0.0;
    }
    let coc = dof.aperture * dof.focal_length * abs(depth - focus) / denominator * dof.sensor_size
        * dof.blur_radius_scale + dof.coc_bias;
    return clamp(coc, 0.0, dof.max_blur_radius);
}

// The focus distance at uv: a tilted lens moves it across the frame.
fn focus_at(uv: vec2<f32>) -> f32 {
    if (abs(dof.tilt_pitch) <= 0.001 && abs(dof.tilt_yaw) <= 0.001) {
        return dof.focus_distance;
    }
    let c = (uv - vec2<f32>(0.5, 0.5)) * 2.0;
    let shift = c.y * tan(dof.tilt_pitch) + c.x * tan(dof.tilt_yaw);
    return max(dof.focus_distance + dof.focus_distance * shift * 0.5, 0.1);
}

fn rotated(offset: vec2<f32>) -> vec2<f32> {
    let c = cos(dof.bokeh_rotation);
    let s = sin(dof.bokeh_rotation);
    return vec2<f32>(offset.x * c - offset.y * s, offset.x * s + offset.y * c);
}

fn outside_unit(uv: vec2<f32>) -> bool {
    return uv.x < 0.0 || uv.x > 1.0 || uv.y < 0.0 || uv.y > 1.0;
}

// The gather's taps in radius units: the Poisson disc for quality levels 0
// and 1, hexagon rings above (the first ring with its centre).
fn tap_count() -> u32 {
    if (dof.quality_level <= 1u) {
        return min(dof.sample_count, 32u);
    }
    return 7u + 6u * (max(1u, dof.quality_level + 1u) - 1u);
}

fn tap_offset(i: u32) -> vec2<f32> {
    if (dof.quality_level <= 1u) {
        if (min(dof.sample_count, 32u) <= 16u) {
            return rotated(DOF_POISSON_16[i]);
        }
        return rotated(DOF_POISSON_32[i]);
    }
    let rings = max(1u, dof.quality_level + 1u);
    var ring = 0u;
    var k = i;
    if (i >= 7u) {
        ring = 1u + (i - 7u) / 6u;
        k = 1u + (i - 7u) % 6u;
    }
    return rotated(DOF_HEXAGON[k] * (f32(ring + 1u) / f32(rings)));
}

// A tap nearer than this share of the centre's distance lies in front of
// it. Along one surface the distance changes little between taps; across a
// silhouette it changes by far more.
const FRONT_SHARE: f32 = 0.9;

// The four texels of a tap's bilinear footprint, with their distances and
// bilinear weights. Colour and distance are taken from the same texel, so
// a tap never carries the colour of a surface that its depth does not
// show: a background tap beside a silhouette is background only.
struct Footprint {
    texels: array<vec2<i32>, 4>,
    depths: vec4<f32>,
    weights: vec4<f32>,
};

fn footprint(tap: vec2<f32>) -> Footprint {
    let size = vec2<i32>(textureDimensions(color_input));
    // The depth read stays inside the depth texture whatever size it was
    // bound at; callers bind both at the frame size.
    let depth_last = vec2<i32>(textureDimensions(depth_input)) - vec2<i32>(1, 1);
    let position = tap * vec2<f32>(size) - 0.5;
    let origin = vec2<i32>(floor(position));
    let f = position - floor(position);
    var fp: Footprint;
    for (var c = 0u; c < 4u; c = c + 1u) {
        let step = vec2<i32>(i32(c & 1u), i32(c >> 1u));
        let texel = clamp(origin + step, vec2<i32>(0, 0), size - vec2<i32>(1, 1));
        let along = mix(1.0 - f, f, vec2<f32>(step));
        fp.texels[c] = texel;
        fp.depths[c] = textureLoad(depth_input, min(texel, depth_last), 0).r;
        fp.weights[c] = along.x * along.y;
    }
    return fp;
}

fn texel_color(texel: vec2<i32>) -> vec3<f32> {
    return textureLoad(color_input, texel, 0).rgb;
}

fn texel_coc(texel: vec2<i32>, depth: f32) -> f32 {
    let size = vec2<f32>(textureDimensions(color_input));
    return circle_of_confusion(depth, focus_at((vec2<f32>(texel) + 0.5) / size));
}

// How much of a pixel's colour its blur replaces: none below half a pixel,
// all from 2.5 pixels on.
fn blur_share(coc: f32) -> f32 {
    return clamp((coc - 0.5) / 2.0, 0.0, 1.0);
}

fn in_front(depth: f32, centre_depth: f32) -> bool {
    return depth < centre_depth * FRONT_SHARE;
}

// The gather at a pixel of CoC `radius`. What lies at or behind the pixel
// is averaged over the pixel's own CoC. What lies in front of it reaches it
// only as far as its own CoC spreads: a nearer, blurred surface covers the
// pixel with the share of its taps, over that surface's CoC, that cover
// the pixel, so its edge fades out over its blur, while a sharp one does
// not bleed into the blurred surface behind it. Taps are not weighed by
// how far their distance lies from the pixel's: distances are in scene
// units, where such a weight drops every tap across a silhouette and, over
// a background whose distances differ by a few units, lets one tap
// outweigh all others, which draws that tap's offset as a line.
fn gather(uv: vec2<f32>, radius: f32, centre_depth: f32, base: vec3<f32>) -> vec4<f32> {
    let n = tap_count();
    var behind = vec4<f32>(0.0);
    // The CoC of what lies in front, weighed towards the taps nearest the
    // pixel: the surface whose edge lies closest is the one that can cover
    // it. (Taking the nearest tap alone jumps from row to row; the widest
    // blur in front may belong to some other, nearer part further away.)
    var front_found = vec2<f32>(0.0);
    var taps = 0u;
    for (var i = 0u; i < n; i = i + 1u) {
        let offset = tap_offset(i);
        let tap = uv + offset * radius * dof.inv_screen_size;
        if (outside_unit(tap)) {
            continue;
        }
        taps = taps + 1u;
        var fp = footprint(tap);
        let front = fp.depths < vec4<f32>(centre_depth * FRONT_SHARE);
        if (!any(front)) {
            // All of it at or behind the pixel: the sampler's bilinear
            // colour is the four texels' mean.
            behind = behind + vec4<f32>(color_at(tap).rgb, 1.0);
            continue;
        }
        for (var c = 0u; c < 4u; c = c + 1u) {
            let w = fp.weights[c];
            if (w <= 0.0) {
                continue;
            }
            if (front[c]) {
                let near_weight = w * (1.5 - length(offset));
                front_found = front_found + vec2<f32>(texel_coc(fp.texels[c], fp.depths[c]) * near_weight, near_weight);
            } else {
                behind = behind + vec4<f32>(texel_color(fp.texels[c]) * w, w);
            }
        }
    }
    if (taps == 0u) {
        return vec4<f32>(0.0, 0.0, 0.0, 1.0);
    }
    var back = base;
    if (behind.w > 0.0) {
        back = behind.rgb / behind.w;
    }
    var front_coc = 0.0;
    if (front_found.y > 0.0) {
        front_coc = front_found.x / front_found.y;
    }
    if (front_coc < 0.5) {
        return vec4<f32>(back, 1.0);
    }

    var covering = vec4<f32>(0.0);
    var front_taps = 0u;
    for (var i = 0u; i < n; i = i + 1u) {
        let offset = tap_offset(i);
        let tap = uv + offset * front_coc * dof.inv_screen_size;
        if (outside_unit(tap)) {
            continue;
        }
        front_taps = front_taps + 1u;
        let spread = length(offset);
        var fp = footprint(tap);
        for (var c = 0u; c < 4u; c = c + 1u) {
            if (fp.weights[c] <= 0.0 || !in_front(fp.depths[c], centre_depth)) {
                continue;
            }
            // The texel's own blur spreads it over this offset times its
            // own CoC: one blurred less than `front_coc` falls short of the
            // pixel and fades out over the pixel it falls short by. It
            // spreads only as much as its blur shows in its own pixel, so a
            // surface in focus spreads not at all.
            let coc = texel_coc(fp.texels[c], fp.depths[c]);
            let w = fp.weights[c] * clamp(1.0 - spread * (front_coc - coc), 0.0, 1.0) * blur_share(coc);
            if (w > 0.0) {
                covering = covering + vec4<f32>(texel_color(fp.texels[c]) * w, w);
            }
        }
    }
    if (covering.w <= 0.0) {
        return vec4<f32>(back, 1.0);
    }
    let coverage = covering.w / f32(max(front_taps, 1u));
    return vec4<f32>(mix(back, covering.rgb / covering.w, coverage), 1.0);
}

fn weighted_mean(sum: vec4<f32>) -> vec4<f32> {
    if (sum.w <= 0.0) {
        return vec4<f32>(0.0, 0.0, 0.0, 1.0);
    }
    return vec4<f32>(sum.rgb / sum.w, 1.0);
}

fn uv_of(pixel: vec2<u32>) -> vec2<f32> {
    return (vec2<f32>(pixel) + 0.5) / dof.screen_size;
}

fn inside_screen(pixel: vec2<u32>) -> bool {
    return f32(pixel.x) < dof.screen_size.x && f32(pixel.y) < dof.screen_size.y;
}

@compute @workgroup_size(8, 8, 1)
fn cs_dof(@builtin(global_invocation_id) id: vec3<u32>) {
    let pixel = id.xy;
    if (!inside_screen(pixel)) {
        return;
    }
    let uv = uv_of(pixel);
    let depth = depth_at(uv);
    let coc = circle_of_confusion(depth, focus_at(uv));
    let coc_share = coc / max(dof.max_blur_radius, 1e-6);

    if (dof.debug_mode == 1u) {
        textureStore(dof_output, pixel, vec4<f32>(vec3<f32>(coc_share), 1.0));
        return;
    }
    if (dof.debug_mode == 2u) {
        var field = vec3<f32>(0.0, 1.0, 0.0);
        if (depth < dof.focus_distance - dof.near_transition_range) {
            field = vec3<f32>(1.0, 0.0, 0.0);
        } else if (depth > dof.focus_distance + dof.far_transition_range) {
            field = vec3<f32>(0.0, 0.0, 1.0);
        }
        textureStore(dof_output, pixel, vec4<f32>(field, 1.0));
        return;
    }

    let base = color_at(uv);
    var result = base;
    if (coc >= 0.5) {
        result = mix(base, gather(uv, coc, depth, base.rgb), blur_share(coc));
    }
    if (dof.show_coc == 1u && dof.debug_mode == 0u) {
        result = vec4<f32>(mix(result.rgb, vec3<f32>(1.0, 1.0, 0.0), coc_share * 0.3), result.a);
    }
    textureStore(dof_output, pixel, result);
}

// Nine taps along `axis`, spread over the CoC, Gaussian-weighted.
fn separable_blur(pixel: vec2<u32>, axis: vec2<f32>) {
    if (!inside_screen(pixel)) {
        return;
    }
    let uv = uv_of(pixel);
    let coc = circle_of_confusion(depth_at(uv), dof.focus_distance);
    if (coc < 0.5) {
        textureStore(dof_output, pixel, color_at(uv));
        return;
    }
    let spacing = min(coc, dof.max_blur_radius) / 4.0;
    var sum = vec4<f32>(0.0);
    for (var i = -4; i <= 4; i = i + 1) {
        let tap = uv + axis * f32(i) * spacing * dof.inv_screen_size;
        let along = dot(tap, axis);
        if (along < 0.0 || along > 1.0) {
            continue;
        }
        let weight = exp(-0.25 * f32(i * i));
        sum = sum + vec4<f32>(color_at(tap).rgb * weight, weight);
    }
    textureStore(dof_output, pixel, weighted_mean(sum));
}

@compute @workgroup_size(8, 8, 1)
fn cs_dof_separable_h(@builtin(global_invocation_id) id: vec3<u32>) {
    separable_blur(id.xy, vec2<f32>(1.0, 0.0));
}

@compute @workgroup_size(8, 8, 1)
fn cs_dof_separable_v(@builtin(global_invocation_id) id: vec3<u32>) {
    separable_blur(id.xy, vec2<f32>(0.0, 1.0));
}
