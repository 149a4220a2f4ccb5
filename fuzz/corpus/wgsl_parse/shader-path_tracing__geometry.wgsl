// Ray tests against spheres, boxes, triangles and hair cylinders, and the
// instance transforms; no bindings, so test entries assemble them alone.

// The nearer root beyond 1e-3, else the farther one, else -1.
fn ray_sphere(o: vec3<f32>, d: vec3<f32>, center: vec3<f32>, radius: f32) -> f32 {
    let oc = o - center;
    let b = dot(oc, d);
    let c = dot(oc, oc) - radius * radius;
    let disc = b * b - c;
    if (disc <= 0.0) {
        return -1.0;
    }
    let root = sqrt(disc);
    let t0 = -b - root;
    let t1 = -b + root;
    if (t0 > 1e-3) {
        return t0;
    }
    if (t1 > 1e-3) {
        return t1;
    }
    return -1.0;
}

// Whether either root of the sphere lies strictly inside (tmin, tmax).
fn sphere_occludes(o: vec3<f32>, d: vec3<f32>, tmin: f32, tmax: f32, center: vec3<f32>, radius: f32) -> bool {
    let oc = o - center;
    let b = dot(oc, d);
    let c = dot(oc, oc) - radius * radius;
    let disc = b * b - c;
    if (disc <= 0.0) {
        return false;
    }
    let root = sqrt(disc);
    let t0 = -b - root;
    let t1 = -b + root;
    return (t0 > tmin && t0 < tmax) || (t1 > tmin && t1 < tmax);
}

// The slab test of a box.
fn ray_aabb_intersect(o: vec3<f32>, d: vec3<f32>, tmin: f32, tmax: f32, bmin: vec3<f32>, bmax: vec3<f32>) -> bool {
    var lo = tmin;
    var hi = tmax;
    for (var axis = 0u; axis < 3u; axis = axis + 1u) {
        let inv = 1.0 / d[axis];
        var t0 = (bmin[axis] - o[axis]) * inv;
        var t1 = (bmax[axis] - o[axis]) * inv;
        if (inv < 0.0) {
            let swap = t0;
            t0 = t1;
            t1 = swap;
        }
        lo = max(lo, t0);
        hi = min(hi, t1);
        if (lo > hi) {
            return false;
        }
    }
    return true;
}

struct TriangleHit {
    hit: bool,
    t: f32,
    uv: vec2<f32>,
    n: vec3<f32>,
}

// The watertight test: the triangle sheared into the ray's frame, so edges
// shared by two triangles let no ray through between them.
fn ray_triangle_intersect(o: vec3<f32>, d: vec3<f32>, tmin: f32, tmax: f32,
                          v0: vec3<f32>, v1: vec3<f32>, v2: vec3<f32>) -> TriangleHit {
    var miss: TriangleHit;
    miss.hit = false;
    let ad = abs(d);
    var kz = 2u;
    if (ad.x > ad.y && ad.x > ad.z) {
        kz = 0u;
    } else if (ad.y > ad.z) {
        kz = 1u;
    }
    let kx = (kz + 1u) % 3u;
    let ky = (kx + 1u) % 3u;
    let sz = 1.0 / d[kz];
    let sx = d[kx] * sz;
    let sy = d[ky] * sz;
    let a = v0 - o;
    let b = v1 - o;
    let c = v2 - o;
    let ax = a[kx] - sx * a[kz];
    let ay = a[ky] - sy * a[kz];
    let bx = b[kx] - sx * b[kz];
    let by = b[ky] - sy * b[kz];
    let cx = c[kx] - sx * c[kz];
    let cy = c[ky] - sy * c[kz];
    let uu = bx * cy - by * cx;
    let vv = cx * ay - cy * ax;
    let ww = ax * by - ay * bx;
    if ((uu < 0.0 || vv < 0.0 || ww < 0.0) && (uu > 0.0 || vv > 0.0 || ww > 0.0)) {
        return miss;
    }
    let det = uu + vv + ww;
    if (det == 0.0) {
        return miss;
    }
    let az = a[kz] * sz;
    let bz = b[kz] * sz;
    let cz = c[kz] * sz;
    let t = (uu * az + vv * bz + ww * cz) / det;
    if (!(t > tmin && t < tmax)) {
        return miss;
    }
    var result: TriangleHit;
    result.hit = true;
    result.t = t;
    result.uv = vec2<f32>(uu / det, vv / det);
    result.n = normalize(cross(v1 - v0, v2 - v0));
    return result;
}

// The any-hit test of shadow rays (no shear, no barycentrics kept).
fn triangle_any_hit(o: vec3<f32>, d: vec3<f32>, tmin: f32, tmax: f32,
                    v0: vec3<f32>, v1: vec3<f32>, v2: vec3<f32>) -> bool {
    let e1 = v1 - v0;
    let e2 = v2 - v0;
    let hv = cross(d, e2);
    let a = dot(e1, hv);
    if (abs(a) < 1e-7) {
        return false;
    }
    let f = 1.0 / a;
    let s = o - v0;
    let uu = f * dot(s, hv);
    if (uu < 0.0 || uu > 1.0) {
        return false;
    }
    let q = cross(s, e1);
    let vv = f * dot(d, q);
    if (vv < 0.0 || uu + vv > 1.0) {
        return false;
    }
    let t = f * dot(e2, q);
    return t > tmin && t < tmax;
}

struct CylinderHit {
    hit: bool,
    t: f32,
    n: vec3<f32>,
}

// The finite cylinder of radius r around the segment p0 p1, without caps.
fn ray_cylinder_segment(o: vec3<f32>, d: vec3<f32>, tmin: f32, tmax: f32,
                        p0: vec3<f32>, p1: vec3<f32>, r: f32) -> CylinderHit {
    var miss: CylinderHit;
    miss.hit = false;
    let axis = p1 - p0;
    let len = length(axis);
    if (len < 1e-6 || r <= 0.0) {
        return miss;
    }
    let n = axis / len;
    let w0 = o - p0;
    let d_perp = d - dot(d, n) * n;
    let w_perp = w0 - dot(w0, n) * n;
    let qa = dot(d_perp, d_perp);
    let qb = 2.0 * dot(d_perp, w_perp);
    let qc = dot(w_perp, w_perp) - r * r;
    let disc = qb * qb - 4.0 * qa * qc;
    if (qa < 1e-12 || disc < 0.0) {
        return miss;
    }
    let root = sqrt(disc);
    let t0 = (-qb - root) / (2.0 * qa);
    let t1 = (-qb + root) / (2.0 * qa);
    var t = NO_HIT;
    if (t0 > tmin && t0 < tmax) {
        t = t0;
    }
    if (t1 > tmin && t1 < min(t, tmax)) {
        t = t1;
    }
    if (t >= NO_HIT) {
        return miss;
    }
    let axial = dot(w0 + t * d, n);
    if (axial < 0.0 || axial > len) {
        return miss;
    }
    var result: CylinderHit;
    result.hit = true;
    result.t = t;
    result.n = normalize(w_perp + t * d_perp);
    return result;
}

fn transform_point(m: mat4x4<f32>, p: vec3<f32>) -> vec3<f32> {
    return (m * vec4<f32>(p, 1.0)).xyz;
}

fn transform_direction(m: mat4x4<f32>, v: vec3<f32>) -> vec3<f32> {
    return normalize((m * vec4<f32>(v, 0.0)).xyz);
}
