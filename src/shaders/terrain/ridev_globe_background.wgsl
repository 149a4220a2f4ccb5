// The Earth behind the terrain: a sphere of the globe's radius in the
// camera-relative render frame, lit by the terrain's sun, coloured flat or
// from an equirectangular texture, with a scattering rim towards the limb
// and, seen from outside the atmosphere shell, a thin halo over the clear
// colour. One full-screen triangle.

struct GlobeUniforms {
    inverse_view_projection: mat4x4<f32>,
    sphere: vec4<f32>,          // centre (render frame), radius
    base_color: vec4<f32>,
    rim_color: vec4<f32>,
    sun_direction: vec4<f32>,   // xyz towards the sun; w 1 when a sky owns the background
    space_color: vec4<f32>,
    earth_east: vec4<f32>,      // the render frame's axes in ECEF
    earth_north: vec4<f32>,
    earth_up: vec4<f32>,
    earth_flags: vec4<f32>,     // x 1 when the Earth texture is set
};

@group(0) @binding(0) var<uniform> globe: GlobeUniforms;
@group(0) @binding(1) var earth_texture: texture_2d<f32>;
@group(0) @binding(2) var earth_sampler: sampler;

const PI: f32 = 3.14159265358979;
// The atmosphere shell's thickness as a fraction of the radius.
const HALO_FRACTION: f32 = 0.012;

struct VertexOut {
    @builtin(position) position: vec4<f32>,
    @location(0) ndc: vec2<f32>,
};

@vertex
fn vs_main(@builtin(vertex_index) index: u32) -> VertexOut {
    var corners = array<vec2<f32>, 3>(vec2<f32>(-1.0, -3.0), vec2<f32>(-1.0, 1.0), vec2<f32>(3.0, 1.0));
    let xy = corners[index];
    var out: VertexOut;
    out.position = vec4<f32>(xy, 0.0, 1.0);
    out.ndc = xy;
    return out;
}

fn unproject(ndc: vec2<f32>, depth: f32) -> vec3<f32> {
    let p = globe.inverse_view_projection * vec4<f32>(ndc, depth, 1.0);
    return p.xyz / p.w;
}

@fragment
fn fs_main(in: VertexOut) -> @location(0) vec4<f32> {
    let near_point = unproject(in.ndc, 0.0);
    let far_point = unproject(in.ndc, 1.0);
    let r = normalize(far_point - near_point);

    let c = globe.sphere.xyz;
    let radius = globe.sphere.w;
    let oc = -c;
    let half_b = dot(oc, r);
    let k = dot(oc, oc) - radius * radius;
    let disc = half_b * half_b - k;
    var t = -1.0;
    if (disc >= 0.0) {
        let root = sqrt(disc);
        t = -half_b - root;
        if (t <= 0.0) {
            t = -half_b + root;
        }
    }
    let s = normalize(globe.sun_direction.xyz);

    if (t > 0.0) {
        let n = normalize(r * t - c);
        let sun_cos = dot(n, s);
        let day = smoothstep(-0.15, 0.25, sun_cos);
        let facing = 1.0 - max(dot(n, -r), 0.0);
        let rim = facing * facing * facing * 0.45;
        var ambient = 0.22;
        if (globe.earth_flags.x > 0.5) {
            ambient = 0.45;
        }
        let diffuse = ambient + (1.0 - ambient) * max(sun_cos, 0.0);
        var surface = globe.base_color.rgb;
        if (globe.earth_flags.x >= 0.5) {
            let e = globe.earth_east.xyz * n.x + globe.earth_north.xyz * n.y + globe.earth_up.xyz * n.z;
            let longitude = atan2(e.y, e.x);
            let latitude = asin(clamp(e.z, -1.0, 1.0));
            let uv = vec2<f32>(longitude / (2.0 * PI) + 0.5, 0.5 - latitude / PI);
            surface = textureSampleLevel(earth_texture, earth_sampler, uv, 0.0).rgb;
        }
        return vec4<f32>(surface * diffuse + globe.rim_color.rgb * rim * (0.35 + 0.65 * day), 1.0);
    }
    if (globe.sun_direction.w > 0.5) {
        discard;
    }
    let shell = radius * HALO_FRACTION;
    let camera_height = (length(oc) - radius) / shell;
    let outside = smoothstep(1.0, 1.5, camera_height);
    let closest = oc - r * half_b;
    let height = (length(closest) - radius) / shell;
    if (half_b > 0.0 || height > 1.0 || outside <= 0.0) {
        return vec4<f32>(globe.space_color.rgb, 1.0);
    }
    let g = clamp(1.0 - height, 0.0, 1.0);
    let glow = g * g * g * outside;
    let day = smoothstep(-0.2, 0.3, dot(normalize(closest), s));
    let halo = globe.rim_color.rgb * glow * (0.25 + 0.75 * day) * 1.4;
    return vec4<f32>(globe.space_color.rgb + halo, 1.0);
}
