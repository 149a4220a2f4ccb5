// Signed-distance primitives of the hybrid kernel, field for field and
// formula for formula as the CPU scene model evaluates them.

struct SdfPrimitive {
    primitive_type: u32,
    material_id: u32,
    reserved: vec2u,
    params: array<f32, 16>,
}

const SDF_SPHERE: u32 = 0u;
const SDF_BOX: u32 = 1u;
const SDF_CYLINDER: u32 = 2u;
const SDF_PLANE: u32 = 3u;
const SDF_TORUS: u32 = 4u;
const SDF_CAPSULE: u32 = 5u;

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
