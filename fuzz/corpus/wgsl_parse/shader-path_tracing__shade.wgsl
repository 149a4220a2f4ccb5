// Shading: emission, next-event estimation toward the pixel's reservoir
// light (first bounce), the environment, one directional and one area
// light, then the continuation direction with Russian roulette. Every
// random number of a hit comes from one xorshift32 stream, drawn in a
// fixed order, so a draw is made even where its contribution is skipped.
@group(2) @binding(0) var<storage, read_write> hit_header: QueueHeader;
@group(2) @binding(1) var<storage, read_write> hit_queue: array<Hit>;
@group(2) @binding(2) var<storage, read_write> scatter_header: QueueHeader;
@group(2) @binding(3) var<storage, read_write> scatter_queue: array<Ray>;
@group(2) @binding(4) var<storage, read_write> shadow_header: QueueHeader;
@group(2) @binding(5) var<storage, read_write> shadow_queue: array<ShadowRay>;

const MAX_DEPTH: u32 = 16u;
const RR_START_DEPTH: u32 = 4u;
const HAIR_KD: f32 = 0.2;
const HAIR_M1: f32 = 20.0;
const HAIR_M2: f32 = 80.0;
const HAIR_SPEC1_WEIGHT: f32 = 0.6;
const HAIR_SPEC2_WEIGHT: f32 = 0.4;

fn push_scatter(ray: Ray) {
    let index = atomicAdd(&scatter_header.in_count, 1u);
    if (index < scatter_header.capacity) {
        scatter_queue[index] = ray;
    }
}

fn push_shadow(o: vec3<f32>, d: vec3<f32>, tmax: f32, contrib: vec3<f32>, pixel: u32) {
    let index = atomicAdd(&shadow_header.in_count, 1u);
    if (index < shadow_header.capacity) {
        var ray: ShadowRay;
        ray.o = o;
        ray.tmin = 1e-3;
        ray.d = d;
        ray.tmax = tmax;
        ray.contrib = contrib;
        ray._pad0 = 0.0;
        ray.pixel = pixel;
        ray._pad1 = vec3<u32>(0u);
        shadow_queue[index] = ray;
    }
}

// A light of an array chosen by its importance (uniformly when no light
// has any), with the probability of that choice.
struct LightPick {
    index: u32,
    probability: f32,
}

fn pick_directional(u: f32) -> LightPick {
    let count = arrayLength(&dir_lights);
    var sum = 0.0;
    for (var k = 0u; k < count; k = k + 1u) {
        sum = sum + max(dir_lights[k].importance, 0.0);
    }
    var pick: LightPick;
    if (sum > 0.0) {
        let x = u * sum;
        var running = 0.0;
        pick.index = 0u;
        for (var k = 0u; k < count; k = k + 1u) {
            running = running + max(dir_lights[k].importance, 0.0);
            if (running >= x) {
                pick.index = k;
                break;
            }
        }
        pick.probability = max(dir_lights[pick.index].importance, 0.0) / max(sum, 1e-8);
    } else {
        pick.index = min(u32(floor(u * f32(count))), count - 1u);
        pick.probability = 1.0 / f32(count);
    }
    return pick;
}

fn pick_area(u: f32) -> LightPick {
    let count = arrayLength(&area_lights);
    var sum = 0.0;
    for (var k = 0u; k < count; k = k + 1u) {
        sum = sum + max(area_lights[k].importance, 0.0);
    }
    var pick: LightPick;
    if (sum > 0.0) {
        let x = u * sum;
        var running = 0.0;
        pick.index = 0u;
        for (var k = 0u; k < count; k = k + 1u) {
            running = running + max(area_lights[k].importance, 0.0);
            if (running >= x) {
                pick.index = k;
                break;
            }
        }
        pick.probability = max(area_lights[pick.index].importance, 0.0) / max(sum, 1e-8);
    } else {
        pick.index = min(u32(floor(u * f32(count))), count - 1u);
        pick.probability = 1.0 / f32(count);
    }
    return pick;
}

// A power-cosine lobe (exponent 16) about world up mixed half and half
// with a cosine lobe about n; w is the direction, pdf their mixture.
struct EnvSample {
    w: vec3<f32>,
    pdf: f32,
}

fn sample_env_mixture(u1: f32, u2: f32, u3: f32, n: vec3<f32>, basis: mat3x3<f32>) -> EnvSample {
    let up = vec3<f32>(0.0, 1.0, 0.0);
    var w: vec3<f32>;
    if (u1 < 0.5) {
        let phi = 2.0 * PI * u3;
        let cos_theta = pow(1.0 - u2, 1.0 / 17.0);
        let sin_theta = sqrt(max(0.0, 1.0 - cos_theta * cos_theta));
        w = vec3<f32>(sin_theta * cos(phi), cos_theta, sin_theta * sin(phi));
    } else {
        w = basis * sample_cosine_hemisphere(u2, u3);
    }
    var sample: EnvSample;
    sample.w = w;
    sample.pdf = 0.5 * 17.0 * pow(max(dot(up, w), 0.0), 16.0) / (2.0 * PI) + 0.5 * max(dot(n, w), 0.0) / PI;
    return sample;
}

struct DiscSample {
    valid: bool,
    wi: vec3<f32>,
    distance: f32,
    pdf: f32,
}

fn sample_area_light_disc(light: AreaLight, p: vec3<f32>, n: vec3<f32>, u1: f32, u2: f32) -> DiscSample {
    var sample: DiscSample;
    sample.valid = false;
    let ln = normalize(light.normal);
    let frame = make_tangent_basis(ln);
    let radius = max(light.radius, 1e-6);
    let r = sqrt(u1) * radius;
    let phi = 2.0 * PI * u2;
    let x = light.position + r * cos(phi) * frame[0] + r * sin(phi) * frame[1];
    let dir = x - p;
    let len = length(dir);
    if (len <= 1e-6) {
        return sample;
    }
    let wi = dir / len;
    let cos_l = max(dot(ln, -wi), 0.0);
    if (max(dot(n, wi), 0.0) == 0.0 || cos_l == 0.0) {
        return sample;
    }
    sample.valid = true;
    sample.wi = wi;
    sample.distance = len;
    sample.pdf = len * len / (PI * radius * radius * max(cos_l, 1e-6));
    return sample;
}

fn shade_hit(h: Hit) {
    let sphere_count = arrayLength(&spheres);
    let m = select(0u, h.mat, h.mat < sphere_count);
    let material = spheres[m];
    let albedo = material.albedo;
    let metallic = material.metallic;
    let roughness = material.roughness;
    let ior = material.ior;
    let pixel = h.pixel;
    if (any(material.emissive > vec3<f32>(0.0))) {
        accum_add_rgb(pixel, h.throughput * material.emissive);
    }
    var rng = h.rng_hi ^ (pixel * 26699u) ^ (u.frame_index * 30977u);
    let n = normalize(h.n);
    let wo = normalize(h.wo);
    let nv = max(dot(n, wo), 0.0);
    let medium_on = medium.enabled > 0.5;
    let mu = medium.sigma_t * medium.density;
    var transmittance = 1.0;
    if (medium_on) {
        transmittance = exp(-max(h.t, 0.0) * max(mu, 0.0));
    }
    if (h.depth == 0u) {
        gbuf_nrm_rough[pixel] = vec4<f32>(n, roughness);
        gbuf_pos[pixel] = vec4<f32>(h.p, 1.0);
        gbuf_mat[pixel] = m;
        aov_albedo[pixel] = vec4<f32>(albedo, 1.0);
        aov_normal[pixel] = vec4<f32>(n, 1.0);
        aov_depth[pixel] = vec4<f32>(h.t, 0.0, 0.0, 0.0);
        if (medium_on) {
            accum_add_rgb(pixel, env_color(-wo) * (1.0 - exp(-h.t * mu)));
        }
    }
    let basis = make_tangent_basis(n);
    let alpha = max(0.02, roughness * roughness);
    let ax = max(0.002, material.ax);
    let ay = max(0.002, material.ay);
    let f0 = mix(vec3<f32>(0.04), albedo, clamp(metallic, 0.0, 1.0));
    var importance = 1.0;
    if (m < arrayLength(&object_importance)) {
        importance = object_importance[m];
    }
    let origin = h.p + n * 1e-3;
    let scale_light = importance * transmittance;

    // The reservoir's light, first bounce only.
    var restir_type = 0u;
    if (settings.enabled != 0u && h.depth == 0u && pixel < arrayLength(&final_reservoirs)) {
        let r = final_reservoirs[pixel];
        if (r.m > 0u && r.weight > 0.0 && r.target_pdf > 0.0) {
            restir_type = r.sample.light_type;
            var wi = vec3<f32>(0.0);
            var li = vec3<f32>(0.0);
            var tmax = T_FAR;
            if (restir_type == LIGHT_DIRECTIONAL) {
                let light = dir_lights[min(r.sample.light_index, arrayLength(&dir_lights) - 1u)];
                wi = normalize(r.sample.direction);
                li = light.color * light.intensity;
            } else if (restir_type == LIGHT_AREA) {
                let light = area_lights[min(r.sample.light_index, arrayLength(&area_lights) - 1u)];
                let dir = r.sample.position - h.p;
                let len = length(dir);
                if (len > 1e-6) {
                    wi = dir / len;
                    tmax = len - 1e-3;
                    li = light.color * light.intensity;
                }
            }
            let cos_r = max(dot(n, wi), 0.0);
            if (cos_r > 0.0) {
                let f = bsdf_eval_pdf(wo, wi, n, albedo, metallic, roughness, ax, ay).rgb;
                push_shadow(origin, wi, tmax, h.throughput * f * li * cos_r * r.weight * scale_light, pixel);
                if (pixel < arrayLength(&diag_flags) && (diag_flags[pixel] & 1u) != 0u) {
                    accum_add(pixel, 3u, r.weight);
                }
            }
        }
    }

    // The environment, except through dielectrics.
    let dielectric = ior > 1.01 && metallic <= 0.5;
    if (!dielectric) {
        let u1 = xorshift32(&rng);
        let u2 = xorshift32(&rng);
        let u3 = xorshift32(&rng);
        let env = sample_env_mixture(u1, u2, u3, n, basis);
        let cos_e = max(dot(n, env.w), 0.0);
        if (cos_e > 0.0) {
            let f = bsdf_eval_pdf(wo, env.w, n, albedo, metallic, roughness, ax, ay).rgb;
            push_shadow(origin, env.w, T_FAR,
                        h.throughput * f * env_color(env.w) * cos_e / max(env.pdf, 1e-8) * scale_light, pixel);
        }
    }

    // One directional light.
    if (arrayLength(&dir_lights) > 0u) {
        let pick = pick_directional(xorshift32(&rng));
        let light = dir_lights[pick.index];
        let wi = normalize(-light.direction);
        let cos_d = max(dot(n, wi), 0.0);
        if (cos_d > 0.0 && restir_type != LIGHT_DIRECTIONAL) {
            let f = bsdf_eval_pdf(wo, wi, n, albedo, metallic, roughness, ax, ay).rgb;
            push_shadow(origin, wi, T_FAR,
                        h.throughput * f * light.color * light.intensity * cos_d / max(pick.probability, 1e-8) *
                            scale_light, pixel);
        }
    }

    // One area light, weighted against the surface's own sampling.
    if (arrayLength(&area_lights) > 0u) {
        let pick = pick_area(xorshift32(&rng));
        let light = area_lights[pick.index];
        let u1 = xorshift32(&rng);
        let u2 = xorshift32(&rng);
        let disc = sample_area_light_disc(light, h.p, n, u1, u2);
        if (disc.valid && disc.pdf > 0.0 && restir_type != LIGHT_AREA) {
            let cos_a = max(dot(n, disc.wi), 0.0);
            if (cos_a > 0.0) {
                let fp = bsdf_eval_pdf(wo, disc.wi, n, albedo, metallic, roughness, ax, ay);
                let pdf_light = pick.probability * disc.pdf;
                let mis = pdf_light / max(pdf_light + fp.w, 1e-8);
                push_shadow(origin, disc.wi, disc.distance - 1e-3,
                            h.throughput * fp.rgb * light.color * light.intensity * cos_a / max(pdf_light, 1e-8) *
                                mis * scale_light, pixel);
            }
        }
    }

    // The continuation.
    var wi: vec3<f32>;
    var pdf: f32;
    var throughput: vec3<f32>;
    if ((h.flags & 1u) != 0u) {
        let axis = normalize(h.tangent);
        let u1 = xorshift32(&rng);
        let u2 = xorshift32(&rng);
        wi = basis * sample_cosine_hemisphere(u1, u2);
        let cos_h = max(dot(n, wi), 0.0);
        let r = normalize(reflect(-wo, axis));
        let f1 = pow(max(0.0, dot(r, wi)), HAIR_M1);
        let f2 = pow(max(0.0, dot(r, wi)), HAIR_M2);
        let f = HAIR_KD * albedo / PI + (1.0 - HAIR_KD) * f0 * (HAIR_SPEC1_WEIGHT * f1 + HAIR_SPEC2_WEIGHT * f2);
        pdf = cos_h / PI + 1e-8;
        throughput = h.throughput * f * cos_h / pdf;
    } else if (metallic > 0.5) {
        let u1 = xorshift32(&rng);
        let u2 = xorshift32(&rng);
        var half_vector: vec3<f32>;
        if (abs(ax - ay) < 1e-4) {
            half_vector = basis * sample_ggx_isotropic(u1, u2, alpha);
        } else {
            half_vector = basis * sample_ggx_anisotropic(u1, u2, ax, ay);
        }
        wi = normalize(reflect(-wo, half_vector));
        let nl = dot(n, wi);
        if (nl <= 0.0 || nv <= 0.0) {
            return;
        }
        let fp = bsdf_eval_pdf(wo, wi, n, albedo, metallic, roughness, ax, ay);
        pdf = fp.w;
        throughput = select(vec3<f32>(0.0), h.throughput * fp.rgb * (nl / pdf), pdf > 0.0);
    } else if (ior > 1.01) {
        let cosi = clamp(dot(n, wo), 0.0, 1.0);
        let f0s = ((ior - 1.0) / (ior + 1.0)) * ((ior - 1.0) / (ior + 1.0));
        let fresnel = f0s + (1.0 - f0s) * pow(1.0 - cosi, 5.0);
        let uf = xorshift32(&rng);
        if (uf < fresnel) {
            wi = reflect(-wo, n);
        } else {
            let entering = dot(n, wo) > 0.0;
            let eta = select(ior, 1.0 / ior, entering);
            let facing = select(-n, n, entering);
            let refracted = refract(-wo, facing, eta);
            if (dot(refracted, refracted) == 0.0) {
                wi = reflect(-wo, n);
            } else {
                wi = normalize(refracted);
            }
        }
        pdf = 0.0;
        throughput = h.throughput * max(albedo, vec3<f32>(0.0));
    } else {
        let u1 = xorshift32(&rng);
        let u2 = xorshift32(&rng);
        wi = basis * sample_cosine_hemisphere(u1, u2);
        let cos_l = max(dot(n, wi), 0.0);
        let fp = bsdf_eval_pdf(wo, wi, n, albedo, metallic, roughness, ax, ay);
        pdf = fp.w;
        throughput = select(vec3<f32>(0.0), h.throughput * fp.rgb * cos_l / pdf, pdf > 0.0);
    }

    var survives = true;
    var scale = 1.0;
    if (h.depth >= RR_START_DEPTH) {
        let c = max(throughput.x, max(throughput.y, throughput.z));
        var q = clamp(1.0 - c, 0.0, 0.95);
        let threshold = bitcast<f32>(settings.adaptive_threshold_u32);
        if (threshold > 0.0) {
            q = clamp(q + clamp(1.0 - c / threshold, 0.0, 0.9), 0.0, 0.95);
        }
        if (xorshift32(&rng) < q) {
            survives = false;
        } else {
            scale = 1.0 / (1.0 - q);
        }
    }
    if (survives && h.depth + 1u < MAX_DEPTH) {
        var ray: Ray;
        ray.o = h.p + normalize(h.n) * 1e-3;
        ray.tmin = 1e-3;
        ray.d = wi;
        ray.tmax = T_FAR;
        ray.throughput = throughput * scale;
        ray.pdf = pdf;
        ray.pixel = pixel;
        ray.depth = h.depth + 1u;
        ray.rng_hi = rng;
        ray.rng_lo = h.rng_lo ^ u.seed_lo;
        push_scatter(ray);
    }
    if (settings.debug_aov_mode != 0u) {
        let shown = debug_aov[pixel].rgb;
        atomicStore(&accum[pixel * 4u], bitcast<u32>(shown.x));
        atomicStore(&accum[pixel * 4u + 1u], bitcast<u32>(shown.y));
        atomicStore(&accum[pixel * 4u + 2u], bitcast<u32>(shown.z));
        atomicStore(&accum[pixel * 4u + 3u], bitcast<u32>(1.0));
    }
}

@compute @workgroup_size(256)
fn main() {
    loop {
        let index = atomicAdd(&hit_header.out_count, 1u);
        if (index >= atomicLoad(&hit_header.in_count) || index >= hit_header.capacity) {
            break;
        }
        shade_hit(hit_queue[index]);
    }
}
