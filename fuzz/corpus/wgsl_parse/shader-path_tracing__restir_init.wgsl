// Initial candidates: four lights drawn from the alias table, resampled by
// their target density at the pixel's primary hit into one reservoir.
@group(2) @binding(0) var<storage, read_write> reservoirs: array<Reservoir>;
@group(2) @binding(1) var<storage, read> light_samples: array<LightSample>;
@group(2) @binding(2) var<storage, read> alias_entries: array<AliasEntry>;
@group(2) @binding(3) var<storage, read> light_probs: array<f32>;

const INITIAL_CANDIDATES: u32 = 4u;

fn empty_reservoir() -> Reservoir {
    var r: Reservoir;
    r.sample.direction = vec3<f32>(0.0, 1.0, 0.0);
    return r;
}

fn alias_sample(u: f32) -> u32 {
    let n = arrayLength(&alias_entries);
    let s = u * f32(n);
    let bin = u32(clamp(floor(s), 0.0, f32(n - 1u)));
    let f = s - floor(s);
    if (f < alias_entries[bin].prob) {
        return bin;
    }
    return alias_entries[bin].alias_idx;
}

fn candidate_target(c: LightSample, p_sel: f32, position: vec3<f32>, normal: vec3<f32>) -> f32 {
    if (c.light_type == LIGHT_DIRECTIONAL) {
        return select(0.0, p_sel, max(dot(normal, normalize(c.direction)), 0.0) > 0.0);
    }
    if (c.light_type == LIGHT_AREA) {
        let to_light = c.position - position;
        let d = length(to_light);
        if (d <= 1e-6) {
            return 0.0;
        }
        let wi = to_light / d;
        if (max(dot(normal, wi), 0.0) <= 0.0) {
            return 0.0;
        }
        let light = area_lights[min(c.light_index, arrayLength(&area_lights) - 1u)];
        let radius = max(light.radius, 1e-6);
        let cos_l = max(dot(normalize(light.normal), -wi), 0.0);
        if (cos_l <= 0.0) {
            return 0.0;
        }
        return p_sel * d * d / (PI * radius * radius * max(cos_l, 1e-6));
    }
    return p_sel;
}

@compute @workgroup_size(256)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    let i = gid.x;
    if (i >= u.width * u.height) {
        return;
    }
    var seed = (u.seed_hi ^ u.frame_index) + i * 9781u + 1u;
    let sample_count = arrayLength(&light_samples);
    var r = empty_reservoir();
    if (arrayLength(&alias_entries) > 0u && sample_count > 0u && gbuf_pos[i].w > 0.0) {
        let position = gbuf_pos[i].xyz;
        let normal = normalize(gbuf_nrm_rough[i].xyz);
        let probs_cover = arrayLength(&light_probs) >= sample_count;
        for (var k = 0u; k < INITIAL_CANDIDATES; k = k + 1u) {
            let j = min(alias_sample(xorshift32(&seed)), sample_count - 1u);
            let candidate = light_samples[j];
            let p_sel = select(1.0 / f32(sample_count), light_probs[j], probs_cover);
            let p = candidate_target(candidate, p_sel, position, normal);
            r.w_sum = r.w_sum + p;
            r.m = r.m + 1u;
            if (xorshift32(&seed) * r.w_sum <= p) {
                r.sample = candidate;
                r.target_pdf = p;
            }
        }
        if (r.w_sum > 0.0 && r.target_pdf > 0.0 && r.m > 0u) {
            r.weight = r.w_sum / (f32(r.m) * r.target_pdf);
        } else {
            r.weight = 0.0;
        }
    }
    reservoirs[i] = r;
}
