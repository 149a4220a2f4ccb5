// The surface model: a Lambert lobe plus a GGX microfacet lobe, isotropic
// or anisotropic, with Schlick's Fresnel term, and the GGX half-vector
// samplers. Uses PI and make_tangent_basis (common.wgsl).

fn ggx_D(nh: f32, a: f32) -> f32 {
    let a2 = a * a;
    let k = nh * nh * (a2 - 1.0) + 1.0;
    return a2 / max(PI * k * k, 1e-6);
}

fn smith_G1(nv: f32, a: f32) -> f32 {
    let k = (a + 1.0) * (a + 1.0) / 8.0;
    return nv / (nv * (1.0 - k) + k);
}

fn smith_G(nl: f32, nv: f32, a: f32) -> f32 {
    return smith_G1(nl, a) * smith_G1(nv, a);
}

fn fresnel_schlick(c: f32, f0: vec3<f32>) -> vec3<f32> {
    return f0 + (vec3<f32>(1.0) - f0) * pow(1.0 - clamp(c, 0.0, 1.0), 5.0);
}

fn ggx_D_aniso(h: vec3<f32>, t: vec3<f32>, b: vec3<f32>, n: vec3<f32>, ax: f32, ay: f32) -> f32 {
    let hx = dot(h, t);
    let hy = dot(h, b);
    let hz = max(dot(h, n), 0.0);
    let s = hx * hx / (ax * ax + 1e-8) + hy * hy / (ay * ay + 1e-8) + hz * hz;
    return 1.0 / max(PI * ax * ay * s * s, 1e-6);
}

fn smith_G1_aniso(v: vec3<f32>, t: vec3<f32>, b: vec3<f32>, n: vec3<f32>, ax: f32, ay: f32) -> f32 {
    let vt = dot(v, t);
    let vb = dot(v, b);
    let av = sqrt(vt * vt * ax * ax + vb * vb * ay * ay) / max(max(dot(v, n), 0.0), 1e-6);
    return 2.0 / (1.0 + sqrt(1.0 + av * av));
}

// The value (rgb) and the sampling density (w) of the surface for light
// arriving along wi and leaving along wo; the density is the GGX one for
// metals and the cosine one otherwise.
fn bsdf_eval_pdf(wo: vec3<f32>, wi: vec3<f32>, n: vec3<f32>, albedo: vec3<f32>, metallic: f32, roughness: f32,
                 ax: f32, ay: f32) -> vec4<f32> {
    let nl = max(dot(n, wi), 0.0);
    let nv = max(dot(n, wo), 0.0);
    if (nl == 0.0 || nv == 0.0) {
        return vec4<f32>(0.0);
    }
    let fd = albedo / PI * clamp(1.0 - metallic, 0.0, 1.0);
    let pdf_d = nl / PI;
    let m = max(0.02, roughness * roughness);
    let h = normalize(wi + wo);
    let nh = max(dot(n, h), 0.0);
    let vh = max(dot(wo, h), 0.0);
    var dd: f32;
    var gg: f32;
    if (abs(ax - ay) < 1e-4) {
        dd = ggx_D(nh, m);
        gg = smith_G(nl, nv, m);
    } else {
        let basis = make_tangent_basis(n);
        dd = ggx_D_aniso(h, basis[0], basis[1], n, ax, ay);
        gg = smith_G1_aniso(wi, basis[0], basis[1], n, ax, ay) * smith_G1_aniso(wo, basis[0], basis[1], n, ax, ay);
    }
    let f0 = mix(vec3<f32>(0.04), albedo, clamp(metallic, 0.0, 1.0));
    let ff = fresnel_schlick(vh, f0);
    let fs = dd * gg / max(4.0 * nl * nv, 1e-6) * ff;
    let pdf_s = dd * nh / max(4.0 * vh, 1e-6);
    let f = fd * (vec3<f32>(1.0) - ff) + fs;
    return vec4<f32>(f, select(pdf_d, pdf_s, metallic > 0.5));
}

// A half vector in the local frame (z along the normal).
fn sample_ggx_isotropic(u1: f32, u2: f32, a: f32) -> vec3<f32> {
    let cos_theta = sqrt((1.0 - u1) / (1.0 + (a * a - 1.0) * u1));
    let sin_theta = sqrt(max(0.0, 1.0 - cos_theta * cos_theta));
    let phi = 2.0 * PI * u2;
    return vec3<f32>(sin_theta * cos(phi), sin_theta * sin(phi), cos_theta);
}

// u1 / (1 - u1) of the GGX inversion, its divisor kept off zero as u1 nears 1.
fn guarded_ggx_u1_ratio(u1: f32) -> f32 {
    return u1 / max(1.0 - u1, 1e-6);
}

fn sample_ggx_anisotropic(u1: f32, u2: f32, ax: f32, ay: f32) -> vec3<f32> {
    var phi = atan((ay / max(ax, 1e-6)) * tan(2.0 * PI * u2));
    if (u2 > 0.5) {
        phi = phi + PI;
    }
    let c = cos(phi);
    let s = sin(phi);
    let k = c * c / max(ax * ax, 1e-8) + s * s / max(ay * ay, 1e-8);
    let cos_theta = 1.0 / sqrt(1.0 + guarded_ggx_u1_ratio(u1) * k);
    let sin_theta = sqrt(max(0.0, 1.0 - cos_theta * cos_theta));
    return vec3<f32>(sin_theta * c, sin_theta * s, cos_theta);
}
