// The hybrid kernel's scene traversal: the march over the SDF scene compiled
// into `hybrid_sdf_evaluate`, the triangle-mesh lane, and the closest-hit and
// occlusion queries every entry point traces with. The three constants and
// the body of `hybrid_sdf_evaluate` below are replaced when a scene is
// compiled in; as written they describe no SDF geometry. The mesh's BVH is
// bound but not walked: the mesh lane tests every triangle.
#include "sdf_primitives.wgsl"
#include "sdf_operations.wgsl"

struct SdfHit {
    hit: bool,
    // The march gave up on a value it cannot trust (a non-finite distance,
    // no progress, an exhausted budget); reported, never shaded.
    error: bool,
    t: f32,
    normal: vec3<f32>,
    material_id: u32,
}

const SDF_SURFACE_EPSILON: f32 = 0.001;

const HYBRID_SDF_ENABLED: bool = false;
const HYBRID_SDF_MIN: vec3<f32> = vec3<f32>(0.0);
const HYBRID_SDF_MAX: vec3<f32> = vec3<f32>(0.0);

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

// Set by any lane that met a value it cannot trust (the SDF march's error
// cases); the terrain passes report it to the host.
var<private> hybrid_trace_error: bool = false;

const HIT_TYPE_MESH: u32 = 0u;
const HIT_TYPE_SDF: u32 = 1u;
const HIT_TYPE_TERRAIN: u32 = 3u;

const TRAVERSAL_HYBRID: u32 = 0u;
const TRAVERSAL_SDF: u32 = 1u;
const TRAVERSAL_MESH: u32 = 2u;
const TRAVERSAL_TERRAIN: u32 = 3u;

// Occlusion queries stop at a mesh or SDF hit this close to the origin.
const OCCLUSION_EARLY_OUT: f32 = 0.01;

fn hybrid_no_hit(tmax: f32) -> HybridHitResult {
    return HybridHitResult(tmax, vec3<f32>(0.0), vec3<f32>(0.0, 0.0, 1.0), 0u, 0u, 0u);
}

// Moeller-Trumbore; a hit strictly inside (tmin, tmax), or t < 0 for none.
fn intersect_triangle(ray: Ray, tmax: f32, a: vec3<f32>, b: vec3<f32>, c: vec3<f32>) -> f32 {
    let e1 = b - a;
    let e2 = c - a;
    let p = cross(ray.direction, e2);
    let det = dot(e1, p);
    if (abs(det) < 1e-7) {
        return -1.0;
    }
    let inv_det = 1.0 / det;
    let s = ray.origin - a;
    let u = dot(s, p) * inv_det;
    if (u < 0.0 || u > 1.0) {
        return -1.0;
    }
    let q = cross(s, e1);
    let v = dot(ray.direction, q) * inv_det;
    if (v < 0.0 || v > 1.0 || u + v > 1.0) {
        return -1.0;
    }
    let t = dot(e2, q) * inv_det;
    if (t <= ray.tmin || t >= tmax) {
        return -1.0;
    }
    return t;
}

// The closest triangle hit below `best.t`: every whole index triple, a
// triangle naming a vertex past the vertex count skipped.
fn intersect_mesh_lane(ray: Ray, best: HybridHitResult) -> HybridHitResult {
    var result = best;
    let index_count = min(hybrid_uniforms.mesh_index_count, arrayLength(&mesh_indices));
    let vertex_count = min(hybrid_uniforms.mesh_vertex_count, arrayLength(&mesh_vertices));
    for (var i = 0u; i + 2u < index_count; i += 3u) {
        let i0 = mesh_indices[i];
        let i1 = mesh_indices[i + 1u];
        let i2 = mesh_indices[i + 2u];
        if (i0 >= vertex_count || i1 >= vertex_count || i2 >= vertex_count) {
            continue;
        }
        let a = mesh_vertices[i0].position;
        let b = mesh_vertices[i1].position;
        let c = mesh_vertices[i2].position;
        let t = intersect_triangle(ray, result.t, a, b, c);
        if (t > 0.0) {
            result = HybridHitResult(t, ray.origin + ray.direction * t, normalize(cross(b - a, c - a)), 0u,
                                     HIT_TYPE_MESH, 1u);
        }
    }
    return result;
}

// The SDF march with tmax clipped to `best.t`.
fn intersect_sdf_lane(ray: Ray, best: HybridHitResult) -> HybridHitResult {
    let sdf_hit = intersect_sdf(ray.origin, ray.direction, ray.tmin, best.t);
    if (sdf_hit.error) {
        hybrid_trace_error = true;
    }
    if (sdf_hit.hit && sdf_hit.t < best.t) {
        return HybridHitResult(sdf_hit.t, ray.origin + ray.direction * sdf_hit.t, sdf_hit.normal,
                               sdf_hit.material_id, HIT_TYPE_SDF, 1u);
    }
    return best;
}

fn lane_mesh(mode: u32) -> bool {
    return mode == TRAVERSAL_HYBRID || mode == TRAVERSAL_MESH;
}

fn lane_sdf(mode: u32) -> bool {
    return mode == TRAVERSAL_HYBRID || mode == TRAVERSAL_SDF;
}

fn lane_terrain(mode: u32) -> bool {
    return (mode == TRAVERSAL_HYBRID || mode == TRAVERSAL_TERRAIN) && (terrain.mips.y & 1u) != 0u;
}

fn intersect_hybrid(ray: Ray) -> HybridHitResult {
    let mode = hybrid_uniforms.traversal_mode;
    var best = hybrid_no_hit(ray.tmax);
    if (lane_mesh(mode)) {
        best = intersect_mesh_lane(ray, best);
    }
    if (lane_sdf(mode)) {
        best = intersect_sdf_lane(ray, best);
    }
    if (lane_terrain(mode)) {
        let terrain_hit = intersect_terrain(ray, best.t, false, false);
        if (terrain_hit.hit != 0u && terrain_hit.t < best.t) {
            best = terrain_hit;
        }
    }
    return best;
}

// The albedo of a hit: terrain hits read the terrain's albedo, mesh and SDF
// hits are the kernel's neutral grey-blue.
fn get_surface_properties(hit: HybridHitResult) -> vec3f {
    if (hit.hit_type == HIT_TYPE_TERRAIN) {
        return terrain_albedo_at(hit.point);
    }
    return vec3f(0.7, 0.7, 0.8);
}

// The occlusion lanes: the closest mesh and SDF hits (stopping at one
// closer than the early-out distance), then terrain as an any-hit query.
fn occlusion_hybrid(ray: Ray, max_distance: f32, curvature: bool) -> HybridHitResult {
    let mode = hybrid_uniforms.traversal_mode;
    var best = hybrid_no_hit(min(ray.tmax, max_distance));
    if (lane_mesh(mode)) {
        best = intersect_mesh_lane(ray, best);
        if (best.hit != 0u && best.t < OCCLUSION_EARLY_OUT) {
            return best;
        }
    }
    if (lane_sdf(mode)) {
        best = intersect_sdf_lane(ray, best);
        if (best.hit != 0u && best.t < OCCLUSION_EARLY_OUT) {
            return best;
        }
    }
    if (lane_terrain(mode)) {
        let terrain_hit = intersect_terrain(ray, best.t, true, curvature);
        if (terrain_hit.hit != 0u && terrain_hit.t < best.t) {
            best = terrain_hit;
        }
    }
    return best;
}

// A sun shadow ray: terrain bends with the earth's curvature.
fn intersect_shadow_ray(ray: Ray, max_distance: f32) -> bool {
    let hit = occlusion_hybrid(ray, max_distance, true);
    return hit.hit != 0u && hit.t < max_distance;
}

// A lighting-occlusion ray: terrain is traced straight.
fn intersect_ibl_occlusion_ray(ray: Ray, max_distance: f32) -> bool {
    let hit = occlusion_hybrid(ray, max_distance, false);
    return hit.hit != 0u && hit.t < max_distance;
}
