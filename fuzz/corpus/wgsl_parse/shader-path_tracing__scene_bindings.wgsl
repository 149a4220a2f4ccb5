// The scene group every stage but the spatial reuse kernel binds as group 1.
@group(1) @binding(0) var<storage, read> spheres: array<Sphere>;
@group(1) @binding(1) var<storage, read> atlas_vertices: array<Vertex>;
@group(1) @binding(2) var<storage, read> atlas_indices: array<u32>;
@group(1) @binding(3) var<storage, read> atlas_nodes: array<BvhNode>;
@group(1) @binding(4) var<storage, read> area_lights: array<AreaLight>;
@group(1) @binding(5) var<storage, read> dir_lights: array<DirectionalLight>;
@group(1) @binding(6) var<storage, read> object_importance: array<f32>;
@group(1) @binding(7) var<storage, read> final_reservoirs: array<Reservoir>;
@group(1) @binding(8) var<storage, read> diag_flags: array<u32>;
@group(1) @binding(9) var<storage, read> debug_aov: array<vec4<f32>>;
@group(1) @binding(10) var<storage, read_write> gbuf_nrm_rough: array<vec4<f32>>;
@group(1) @binding(11) var<storage, read_write> gbuf_pos: array<vec4<f32>>;
@group(1) @binding(12) var<uniform> settings: RestirSettings;
@group(1) @binding(13) var<storage, read_write> gbuf_mat: array<u32>;
@group(1) @binding(14) var<storage, read> instances: array<Instance>;
@group(1) @binding(15) var<storage, read> blas_descs: array<BlasDesc>;
@group(1) @binding(16) var<storage, read_write> aov_albedo: array<vec4<f32>>;
@group(1) @binding(17) var<storage, read_write> aov_depth: array<vec4<f32>>;
@group(1) @binding(18) var<storage, read_write> aov_normal: array<vec4<f32>>;
@group(1) @binding(19) var<uniform> medium: MediumParams;
@group(1) @binding(20) var<storage, read> hair_segments: array<HairSegment>;
@group(1) @binding(21) var<uniform> environment: ReferenceEnvironment;

// The environment lighting and bounced rays see in direction w.
fn env_color(w: vec3<f32>) -> vec3<f32> {
    return mix(environment.env_ground.rgb, environment.env_sky.rgb, 0.5 * (w.y + 1.0));
}
