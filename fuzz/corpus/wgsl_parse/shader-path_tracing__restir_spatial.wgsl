// Spatial reuse: the pixel's reservoir resampled with up to eight
// neighbours' within a 7 x 7 window, each weighed by its target density at
// this pixel (lights chosen by their importance fields).
@group(1) @binding(4) var<storage, read> area_lights: array<AreaLight>;
@group(1) @binding(5) var<storage, read> dir_lights: array<DirectionalLight>;
@group(1) @binding(10) var<storage, read> gbuf_nrm_rough: array<vec4<f32>>;
@group(1) @binding(11) var<storage, read> gbuf_pos: array<vec4<f32>>;
@group(2) @binding(0) var<storage, read> reservoirs_in: array<Reservoir>;
@group(2) @binding(1) var<storage, read_write> reservoirs_out: array<Reservoir>;

const SPATIAL_NEIGHBOURS: u32 = 8u;
const SPATIAL_RADIUS: i32 = 3;

var<private> seed: u32;
var<private> chosen: LightSample;
var<private> chosen_pdf: f32;
var<private> weight_sum: f32;

// The next number of the pixel's stream (kept in a private variable, which
// a function pointer cannot name).
fn draw() -> f32 {
    var state = seed;
    let value = xorshift32(&state);
    seed = state;
    return value;
}

fn params_sum(s: LightSample) -> f32 {
    return s.params.x + s.params.y + s.params.z;
}

fn directional_selection(index: u32) -> f32 {
    let count = arrayLength(&dir_lights);
    var sum = 0.0;
    for (var k = 0u; k < count; k = k + 1u) {
        sum = sum + max(dir_lights[k].importance, 0.0);
    }
    if (sum > 0.0) {
        return max(dir_lights[index].importance, 0.0) / max(sum, 1e-8);
    }
    return 1.0 / f32(count);
}

fn area_selection(index: u32) -> f32 {
    let count = arrayLength(&area_lights);
    var sum = 0.0;
    for (var k = 0u; k < count; k = k + 1u) {
        sum = sum + max(area_lights[k].importance, 0.0);
    }
    if (sum > 0.0) {
        return max(area_lights[index].importance, 0.0) / max(sum, 1e-8);
    }
    return 1.0 / f32(count);
}

// The target density of r's sample at the receiving pixel; 0 ignores it.
fn target_at_pixel(r: Reservoir, position: vec3<f32>, normal: vec3<f32>) -> f32 {
    let s = r.sample;
    if (s.light_type == LIGHT_DIRECTIONAL) {
        let count = arrayLength(&dir_lights);
        if (count == 0u) {
            return 0.0;
        }
        var p: f32;
        let total = params_sum(s);
        if (s.light_index < 3u && total > 0.0) {
            p = s.params[s.light_index] / total;
        } else {
            p = directional_selection(min(s.light_index, count - 1u));
        }
        if (max(dot(normal, normalize(s.direction)), 0.0) == 0.0) {
            return 0.0;
        }
        return p;
    }
    if (s.light_type == LIGHT_AREA) {
        let count = arrayLength(&area_lights);
        if (count == 0u) {
            return 0.0;
        }
        let k = min(s.light_index, count - 1u);
        let to_light = s.position - position;
        let d = length(to_light);
        if (d <= 1e-6) {
            return 0.0;
        }
        let wi = to_light / d;
        let light = area_lights[k];
        let cos_l = max(dot(normalize(light.normal), -wi), 0.0);
        if (max(dot(normal, wi), 0.0) == 0.0 || cos_l == 0.0) {
            return 0.0;
        }
        let radius = max(light.radius, 1e-6);
        return area_selection(k) * d * d / (PI * radius * radius * max(cos_l, 1e-6));
    }
    return 0.0;
}

fn consider(r: Reservoir, position: vec3<f32>, normal: vec3<f32>) {
    if (r.m == 0u) {
        return;
    }
    let p = target_at_pixel(r, position, normal);
    if (p <= 0.0 || r.target_pdf <= 0.0) {
        return;
    }
    let w = r.w_sum * p / max(r.target_pdf, 1e-6);
    if (w <= 0.0) {
        return;
    }
    weight_sum = weight_sum + w;
    if (draw() < w / weight_sum) {
        chosen = r.sample;
        chosen_pdf = p;
    }
}

@compute @workgroup_size(256)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    let i = gid.y * DISPATCH_X_WG + gid.x;
    if (i >= u.width * u.height) {
        return;
    }
    let own = reservoirs_in[i];
    if (gbuf_pos[i].w == 0.0) {
        reservoirs_out[i] = own;
        return;
    }
    let x = i32(i % u.width);
    let y = i32(i / u.width);
    seed = (u.seed_hi ^ u.frame_index) + sensor_pixel_index(i) * 1664525u + 1013904223u;

    // A spectral sample chooses one colour channel by its proposal.
    let total = params_sum(own.sample);
    if (own.sample.light_type == LIGHT_DIRECTIONAL && total > 0.0) {
        let p = own.sample.params / total;
        let pick = draw();
        var channel = 2u;
        if (pick < p.x) {
            channel = 0u;
        } else if (pick < p.x + p.y) {
            channel = 1u;
        }
        var out = own;
        out.sample.light_index = channel;
        out.sample.params = p;
        out.w_sum = 1.0;
        out.m = 1u;
        out.target_pdf = p[channel];
        out.weight = 1.0 / p[channel];
        reservoirs_out[i] = out;
        return;
    }

    let position = gbuf_pos[i].xyz;
    let normal = normalize(gbuf_nrm_rough[i].xyz);
    chosen = own.sample;
    chosen_pdf = own.target_pdf;
    weight_sum = 0.0;
    var m_total = 0u;
    consider(own, position, normal);
    m_total = m_total + own.m;
    if (u.camera_flags == 0u) {
        for (var k = 0u; k < SPATIAL_NEIGHBOURS; k = k + 1u) {
            let rx = i32(floor(draw() * 7.0)) - SPATIAL_RADIUS;
            let ry = i32(floor(draw() * 7.0)) - SPATIAL_RADIUS;
            if (rx == 0 && ry == 0) {
                continue;
            }
            let nx = u32(clamp(x + rx, 0, i32(u.width) - 1));
            let ny = u32(clamp(y + ry, 0, i32(u.height) - 1));
            let j = ny * u.width + nx;
            let neighbour = reservoirs_in[j];
            if (neighbour.target_pdf <= 0.0 || neighbour.weight <= 0.0 || gbuf_pos[j].w == 0.0) {
                continue;
            }
            consider(neighbour, position, normal);
            m_total = m_total + neighbour.m;
        }
    }
    var out: Reservoir;
    out.sample = chosen;
    out.target_pdf = chosen_pdf;
    out.w_sum = weight_sum;
    out.m = m_total;
    if (weight_sum > 0.0 && chosen_pdf > 0.0) {
        out.weight = weight_sum / (f32(m_total) * chosen_pdf);
    } else {
        out.weight = 0.0;
    }
    reservoirs_out[i] = out;
}
