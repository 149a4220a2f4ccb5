// Signed-distance primitives and CSG operators of the hybrid kernel, field
// for field and formula for formula as the CPU scene model evaluates them,
// and the march over the scene compiled into `hybrid_sdf_evaluate`. The
// four declarations below are replaced when a scene is compiled in; as
// written they describe no SDF geometry.

struct SdfPrimitive {
    primitive_type: u32,
    material_id: u32,
    reserved: vec2u,
    params: array<f32, 16>,
}

struct CsgResult {
    distance: f32,
    material_id: u32,
}

struct SdfHit {
    hit: bool,
    // The march gave up on a value it cannot trust (a non-finite distance,
    // no progress, an exhausted budget); reported, never shaded.
    error: bool,
    t: f32,
    normal: vec3<f32>,
    material_id: u32,
}

const SDF_SPHERE: u32 = 0u;
const SDF_BOX: u32 = 1u;
const SDF_CYLINDER: u32 = 2u;
const SDF_PLANE: u32 = 3u;
const SDF_TORUS: u32 = 4u;
const SDF_CAPSULE: u32 = 5u;

const CSG_UNION: u32 = 0u;
const CSG_INTERSECTION: u32 = 1u;
const CSG_SUBTRACTION: u32 = 2u;
const CSG_SMOOTH_UNION: u32 = 3u;
const CSG_SMOOTH_INTERSECTION: u32 = 4u;
const CSG_SMOOTH_SUBTRACTION: u32 = 5u;

const SDF_SURFACE_EPSILON: f32 = 0.001;

const HYBRID_SDF_ENABLED: bool = false;
const HYBRID_SDF_MIN: vec3<f32> = vec3<f32>(0.0);
const HYBRID_SDF_MAX: vec3<f32> = vec3<f32>(0.0);

// Finite by its bits, which no optimisation of float comparisons can fold.
fn sdf_is_finite(x: f32) -> bool {
    return (bitcast<u32>(x) & 0x7f800000u) != 0x7f800000u;
}

fn sdf_is_finite3(v: vec3<f32>) -> bool {
    return sdf_is_finite(v.x) && sdf_is_finite(v.y) && sdf_is_finite(v.z);
}

fn evaluate_sdf_primitive(point: vec3<f32>, primitive: SdfPrimitive) -> f32 {
    let s = primitive.params;
    let c = vec3<f32>(s[0], s[1], s[2]);
    switch primitive.primitive_type {
        case 0u: {
            return length(point - c) - s[3];
        }
        case 1u: {
            let q = abs(point - c) - vec3<f32>(s[4], s[5], s[6]);
            return length(max(q, vec3<f32>(0.0))) + min(max(q.x, max(q.y, q.z)), 0.0);
        }
        case 2u: {
            let dx = point.x - s[0];
            let dz = point.z - s[2];
            let radial = sqrt(dx * dx + dz * dz) - s[3];
            let vertical = abs(point.y - s[1]) - 0.5 * s[4];
            let outside_r = max(radial, 0.0);
            let outside_v = max(vertical, 0.0);
            return sqrt(outside_r * outside_r + outside_v * outside_v) + min(max(radial, vertical), 0.0);
        }
        case 3u: {
            return dot(point, c) + s[3];
        }
        case 4u: {
            let dx = point.x - s[0];
            let dz = point.z - s[2];
            let qx = sqrt(dx * dx + dz * dz) - s[3];
            let qy = point.y - s[1];
            return sqrt(qx * qx + qy * qy) - s[4];
        }
        case 5u: {
            let ba = vec3<f32>(s[4], s[5], s[6]) - c;
            let pa = point - c;
            let ba_squared = dot(ba, ba);
            var h = 0.0;
            if (ba_squared != 0.0) {
                h = clamp(dot(pa, ba) / ba_squared, 0.0, 1.0);
            }
            return length(pa - ba * h) - s[3];
        }
        default: {
            return 1e30;
        }
    }
}

fn apply_csg_operation(operation: u32, left: CsgResult, right: CsgResult, k: f32) -> CsgResult {
    let d1 = left.distance;
    let d2 = right.distance;
    switch operation {
        case 1u: {
            if (d1 >= d2) {
                return left;
            }
            return right;
        }
        case 2u: {
            if (d1 >= -d2) {
                return left;
            }
            return CsgResult(-d2, right.material_id);
        }
        case 3u: {
            var d = min(d1, d2);
            if (k > 0.0) {
                let h = clamp(0.5 + 0.5 * (d2 - d1) / k, 0.0, 1.0);
                d = d2 * (1.0 - h) + d1 * h - k * h * (1.0 - h);
            }
            // The material of the operand nearer the point by its share of
            // the two distances; equal shares and a zero sum go right.
            let s = d1 + d2;
            return CsgResult(d, select(right.material_id, left.material_id, s != 0.0 && d1 / s < 0.5));
        }
        case 4u: {
            var d = max(d1, d2);
            if (k > 0.0) {
                let h = clamp(0.5 + 0.5 * (d1 - d2) / k, 0.0, 1.0);
                d = d2 * (1.0 - h) + d1 * h + k * h * (1.0 - h);
            }
            return CsgResult(d, select(right.material_id, left.material_id, d1 >= d2));
        }
        case 5u: {
            var d = max(d1, -d2);
            if (k > 0.0) {
                let h = clamp(0.5 + 0.5 * (d1 + d2) / k, 0.0, 1.0);
                d = -d2 * (1.0 - h) + d1 * h + k * h * (1.0 - h);
            }
            return CsgResult(d, select(right.material_id, left.material_id, d1 >= -d2));
        }
        default: {
            // A NaN on either side fails the test and yields the right side.
            if (d1 <= d2) {
                return left;
            }
            return right;
        }
    }
}

fn hybrid_sdf_evaluate(point: vec3<f32>) -> CsgResult {
    return CsgResult(1e30, 0u);
}

fn sdf_no_hit(error: bool) -> SdfHit {
    return SdfHit(false, error, 0.0, vec3<f32>(0.0), 0u);
}

// Sphere tracing of the compiled scene over [tmin, tmax], clipped to the
// scene's box first.
fn intersect_sdf(origin: vec3<f32>, direction: vec3<f32>, tmin: f32, tmax: f32) -> SdfHit {
    if (!HYBRID_SDF_ENABLED) {
        return sdf_no_hit(false);
    }
    let box_min = HYBRID_SDF_MIN;
    let box_max = HYBRID_SDF_MAX;
    var enter = tmin;
    var exit = tmax;
    for (var axis = 0u; axis < 3u; axis++) {
        let o = origin[axis];
        let d = direction[axis];
        let lo = box_min[axis];
        let hi = box_max[axis];
        if (d == 0.0) {
            if (o < lo || o > hi) {
                return sdf_no_hit(false);
            }
        } else {
            let t0 = (lo - o) / d;
            let t1 = (hi - o) / d;
            enter = max(enter, min(t0, t1));
            exit = min(exit, max(t0, t1));
        }
    }
    if (exit < enter) {
        return sdf_no_hit(false);
    }
    let budget = ceil((exit - enter) / (0.5 * SDF_SURFACE_EPSILON)) + 2.0;
    if (!sdf_is_finite(budget) || budget < 2.0 || budget >= 4294967296.0) {
        return sdf_no_hit(true);
    }
    let steps = u32(budget);
    var t = enter;
    for (var i = 0u; i < steps; i++) {
        if (t > exit) {
            return sdf_no_hit(false);
        }
        let p = origin + direction * t;
        let here = hybrid_sdf_evaluate(p);
        if (!sdf_is_finite3(p) || !sdf_is_finite(here.distance)) {
            return sdf_no_hit(true);
        }
        if (abs(here.distance) <= SDF_SURFACE_EPSILON) {
            let e = SDF_SURFACE_EPSILON;
            let gradient = vec3<f32>(
                hybrid_sdf_evaluate(p + vec3<f32>(e, 0.0, 0.0)).distance -
                    hybrid_sdf_evaluate(p - vec3<f32>(e, 0.0, 0.0)).distance,
                hybrid_sdf_evaluate(p + vec3<f32>(0.0, e, 0.0)).distance -
                    hybrid_sdf_evaluate(p - vec3<f32>(0.0, e, 0.0)).distance,
                hybrid_sdf_evaluate(p + vec3<f32>(0.0, 0.0, e)).distance -
                    hybrid_sdf_evaluate(p - vec3<f32>(0.0, 0.0, e)).distance);
            let g2 = dot(gradient, gradient);
            if (!sdf_is_finite3(gradient) || !sdf_is_finite(g2) || g2 == 0.0) {
                return sdf_no_hit(true);
            }
            return SdfHit(true, false, t, gradient / sqrt(g2), here.material_id);
        }
        let next = t + abs(here.distance);
        if (!sdf_is_finite(next) || next <= t) {
            return sdf_no_hit(true);
        }
        if (next > exit) {
            return sdf_no_hit(false);
        }
        t = next;
    }
    return sdf_no_hit(true);
}
