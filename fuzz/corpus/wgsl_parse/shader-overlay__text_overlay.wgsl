// Screen-space text: one instanced quad per glyph, covered by a signed
// distance read from a glyph atlas (three-channel MSDF or one-channel SDF),
// with an optional halo under the fill.

struct TextOverlayUniforms {
    resolution: vec2<f32>,  // target size in pixels
    alpha: f32,             // global opacity
    enabled: f32,           // draws when >= 0.5
    channels: f32,          // 3: MSDF (>= 2.5), 1: SDF
    smoothing: f32,         // edge smoothing scale in pixels
};

@group(0) @binding(0) var<uniform> u: TextOverlayUniforms;
@group(0) @binding(1) var atlas: texture_2d<f32>;
@group(0) @binding(2) var atlas_sampler: sampler;

struct GlyphIn {
    @location(0) corner: vec2<f32>,
    @location(1) rect_min: vec2<f32>,
    @location(2) rect_max: vec2<f32>,
    @location(3) uv_min: vec2<f32>,
    @location(4) uv_max: vec2<f32>,
    @location(5) color: vec4<f32>,
    @location(6) halo_color: vec4<f32>,
    @location(7) halo_width: f32,
    @location(8) rotation: f32,
};

struct GlyphOut {
    @builtin(position) position: vec4<f32>,
    @location(0) color: vec4<f32>,
    @location(1) uv: vec2<f32>,
    @location(2) halo_color: vec4<f32>,
    @location(3) halo_width: f32,
};

@vertex
fn vs_main(v: GlyphIn) -> GlyphOut {
    let centre = (v.rect_min + v.rect_max) * 0.5;
    let d = mix(v.rect_min, v.rect_max, v.corner) - centre;
    let c = cos(v.rotation);
    let s = sin(v.rotation);
    let p = vec2<f32>(d.x * c - d.y * s, d.x * s + d.y * c) + centre;
    var out: GlyphOut;
    // Pixels are y-down from the top-left corner; clip space is y-up.
    out.position = vec4<f32>(p.x / u.resolution.x * 2.0 - 1.0, 1.0 - p.y / u.resolution.y * 2.0, 0.0, 1.0);
    out.color = v.color;
    out.uv = mix(v.uv_min, v.uv_max, v.corner);
    out.halo_color = v.halo_color;
    out.halo_width = v.halo_width;
    return out;
}

fn median3(t: vec4<f32>) -> f32 {
    return max(min(t.r, t.g), min(max(t.r, t.g), t.b));
}

// The median of each of the four nearest texels, then filtered: filtering
// the channels first would let padding texels whose channels disagree blend
// into false edges.
fn msdf_distance(uv: vec2<f32>) -> f32 {
    let size = vec2<i32>(textureDimensions(atlas));
    let q = uv * vec2<f32>(size) - 0.5;
    let base = floor(q);
    let f = q - base;
    let hi = size - vec2<i32>(1, 1);
    let b = vec2<i32>(base);
    let t00 = median3(textureLoad(atlas, clamp(b, vec2<i32>(0, 0), hi), 0));
    let t10 = median3(textureLoad(atlas, clamp(b + vec2<i32>(1, 0), vec2<i32>(0, 0), hi), 0));
    let t01 = median3(textureLoad(atlas, clamp(b + vec2<i32>(0, 1), vec2<i32>(0, 0), hi), 0));
    let t11 = median3(textureLoad(atlas, clamp(b + vec2<i32>(1, 1), vec2<i32>(0, 0), hi), 0));
    return mix(mix(t00, t10, f.x), mix(t01, t11, f.x), f.y) - 0.5;
}

@fragment
fn fs_main(in: GlyphOut) -> @location(0) vec4<f32> {
    if (u.enabled < 0.5) {
        discard;
    }
    // Sampled unconditionally so the derivative below stays in uniform flow.
    let sdf = textureSample(atlas, atlas_sampler, in.uv).r - 0.5;
    var d = sdf;
    if (u.channels >= 2.5) {
        d = msdf_distance(in.uv);
    }
    let w = max(fwidth(d) * max(u.smoothing, 0.1), 1e-6);
    let fill = smoothstep(-w, w, d);

    let hp = max(in.halo_width, 0.0);
    var halo = 0.0;
    if (hp > 0.0 && in.halo_color.a > 0.0) {
        halo = smoothstep(-(hp * w + w), -w, d);
    }
    let halo_under = halo * (1.0 - fill);

    let fill_alpha = clamp(fill * in.color.a, 0.0, 1.0);
    let halo_alpha = clamp(halo_under * in.halo_color.a, 0.0, 1.0);
    let alpha = clamp(fill_alpha + halo_alpha * (1.0 - fill_alpha), 0.0, 1.0);
    if (alpha <= 1e-5) {
        discard;
    }
    let rgb = mix(in.halo_color.rgb, in.color.rgb, fill_alpha / max(fill_alpha + halo_alpha, 1e-6));
    return vec4<f32>(rgb, clamp(alpha * u.alpha, 0.0, 1.0));
}
