// src/shaders/pbr.wgsl
// PBR (Physically-Based Rendering) mesh shading: the metallic-roughness
// workflow lit by one directional light through the shared BRDF dispatch,
// cascaded-shadow visibility on the direct term, split-sum image-based
// lighting (or a flat ambient term), ambient occlusion on the indirect term,
// emissive light and an optional ground-plane radiance term for meshes that
// stand on a lit plane.
//
// Assembled behind the determinism, shadow (bind group 3 here), light-list,
// BRDF, lighting, image-based-lighting (bind group 2) and tone-mapping
// texts. Every entry point seeds the determinism helpers first.

struct Uniforms {
    model_matrix: mat4x4<f32>,
    view_matrix: mat4x4<f32>,
    projection_matrix: mat4x4<f32>,
    // Only the upper-left 3 x 3 is read.
    normal_matrix: mat4x4<f32>,
}

struct PbrLighting {
    // The direction the light travels.
    light_direction: vec3<f32>,
    _padding1: f32,
    light_color: vec3<f32>,
    light_intensity: f32,
    camera_position: vec3<f32>,
    _padding2: f32,
    // Image-based lighting is on above 0.
    ibl_intensity: f32,
    ibl_rotation: f32,
    exposure: f32,
    gamma: f32,
    // The flat ambient radiance the ground term takes away from below.
    ground_bounce: vec3<f32>,
    _padding3: f32,
    // Occluding spheres of the ground term (centre, radius; radius 0: none)
    // and the radiance leaving their dark side.
    gi_sph: array<vec4<f32>, 3>,
    gi_sph_exit: array<vec4<f32>, 3>,
}

struct PbrMaterial {
    base_color: vec4<f32>,
    metallic: f32,
    roughness: f32,
    normal_scale: f32,
    occlusion_strength: f32,
    emissive: vec3<f32>,
    alpha_cutoff: f32,
    texture_flags: u32,
    _pad0: u32,
    _pad1: u32,
    _pad2: u32,
}

@group(0) @binding(0) var<uniform> uniforms: Uniforms;
@group(0) @binding(1) var<uniform> lighting: PbrLighting;
@group(0) @binding(2) var<uniform> shading: ShadingParamsGPU;

@group(1) @binding(0) var<uniform> material: PbrMaterial;
@group(1) @binding(1) var base_color_texture: texture_2d<f32>;
@group(1) @binding(2) var metallic_roughness_texture: texture_2d<f32>;
@group(1) @binding(3) var normal_texture: texture_2d<f32>;
@group(1) @binding(4) var occlusion_texture: texture_2d<f32>;
@group(1) @binding(5) var emissive_texture: texture_2d<f32>;
@group(1) @binding(6) var material_sampler: sampler;

const FLAG_BASE_COLOR: u32 = 1u;
const FLAG_METALLIC_ROUGHNESS: u32 = 2u;
const FLAG_NORMAL: u32 = 4u;
const FLAG_OCCLUSION: u32 = 8u;
const FLAG_EMISSIVE: u32 = 16u;
const FLAG_GROUND_RADIANCE: u32 = 32u;

// Half the side of the square of ground y = 0 the emissive texture covers.
const GROUND_HALF_EXTENT: f32 = 16.0;
const GROUND_SAMPLES: u32 = 128u;
const GOLDEN_ANGLE: f32 = 2.3999632;

struct VertexInput {
    @location(0) position: vec3<f32>,
    @location(1) uv: vec2<f32>,
    @location(2) normal: vec3<f32>,
    @location(3) tangent: vec3<f32>,
    @location(4) bitangent: vec3<f32>,
}

struct InstancedVertexInput {
    @location(0) position: vec3<f32>,
    @location(1) normal: vec3<f32>,
    @location(2) model0: vec4<f32>,
    @location(3) model1: vec4<f32>,
    @location(4) model2: vec4<f32>,
    @location(5) model3: vec4<f32>,
}

struct VertexOutput {
    @builtin(position) clip_position: vec4<f32>,
    @location(0) world_position: vec3<f32>,
    @location(1) uv: vec2<f32>,
    @location(2) world_normal: vec3<f32>,
    @location(3) world_tangent: vec3<f32>,
    @location(4) world_bitangent: vec3<f32>,
}

// A setting as a branch reads it: the value itself, through a texture query
// the driver cannot fold. lavapipe recompiles a program at every draw, and
// keeps every copy, when the uniform values its branches depend on, put in
// as constants, cut away half of it, as textures or image-based lighting
// switched off would.
fn pbr_setting(value: u32) -> u32 {
    return select(value, 0u, textureNumLevels(base_color_texture) == 0u);
}

fn pbr_setting_f(value: f32) -> f32 {
    return select(value, 0.0, textureNumLevels(base_color_texture) == 0u);
}

fn has_flag(flag: u32) -> bool {
    return (pbr_setting(material.texture_flags) & flag) != 0u;
}

fn pbr_scale3(v: vec3<f32>, s: f32) -> vec3<f32> {
    return det_barrier3(det_barrier3(v) * det_barrier(s));
}

fn pbr_mul3(a: vec3<f32>, b: vec3<f32>) -> vec3<f32> {
    return det_barrier3(det_barrier3(a) * det_barrier3(b));
}

fn pbr_mat3_mul(m: mat3x3<f32>, v: vec3<f32>) -> vec3<f32> {
    var r = pbr_scale3(m[0], v.x);
    r = det_barrier3(r + pbr_scale3(m[1], v.y));
    return det_barrier3(r + pbr_scale3(m[2], v.z));
}

// projection x view first, then applied to the world position.
fn pbr_clip_position(world: vec4<f32>) -> vec4<f32> {
    let p = uniforms.projection_matrix;
    let v = uniforms.view_matrix;
    let view_projection = mat4x4<f32>(det_mat4_mul_vec4(p, v[0]), det_mat4_mul_vec4(p, v[1]),
                                      det_mat4_mul_vec4(p, v[2]), det_mat4_mul_vec4(p, v[3]));
    return det_mat4_mul_vec4(view_projection, world);
}

@vertex
fn vs_main(in: VertexInput) -> VertexOutput {
    _ = det_seed(in.position.x);
    var out: VertexOutput;
    let world = det_mat4_mul_vec4(uniforms.model_matrix, vec4<f32>(in.position, 1.0));
    out.clip_position = pbr_clip_position(world);
    out.world_position = world.xyz;
    out.uv = in.uv;
    let nm = mat3x3<f32>(uniforms.normal_matrix[0].xyz, uniforms.normal_matrix[1].xyz, uniforms.normal_matrix[2].xyz);
    out.world_normal = det_normalize3(pbr_mat3_mul(nm, in.normal));
    out.world_tangent = det_normalize3(pbr_mat3_mul(nm, in.tangent));
    out.world_bitangent = det_normalize3(pbr_mat3_mul(nm, in.bitangent));
    return out;
}

@vertex
fn vs_instanced(in: InstancedVertexInput) -> VertexOutput {
    _ = det_seed(in.position.x);
    var out: VertexOutput;
    let model = mat4x4<f32>(in.model0, in.model1, in.model2, in.model3);
    // The inverse transpose of the upper 3 x 3 (columns b x c, c x a, a x b
    // over the determinant), so non-uniform scales keep normals
    // perpendicular to their surfaces.
    let a = in.model0.xyz;
    let b = in.model1.xyz;
    let c = in.model2.xyz;
    let bc = det_cross3(b, c);
    let s = det_div(1.0, det_dot3(a, bc));
    let normal_matrix = mat3x3<f32>(pbr_scale3(bc, s), pbr_scale3(det_cross3(c, a), s), pbr_scale3(det_cross3(a, b), s));
    let world = det_mat4_mul_vec4(model, vec4<f32>(in.position, 1.0));
    out.clip_position = pbr_clip_position(world);
    out.world_position = world.xyz;
    let n = det_normalize3(pbr_mat3_mul(normal_matrix, in.normal));
    let frame = build_orthonormal_basis(n);
    out.world_normal = n;
    out.world_tangent = frame[0];
    out.world_bitangent = frame[1];
    // Instanced meshes carry no texture coordinates: textures are read in
    // the mesh's own ground plane.
    out.uv = in.position.xz;
    return out;
}

fn sample_normal_map(uv: vec2<f32>, t: vec3<f32>, b: vec3<f32>, n: vec3<f32>) -> vec3<f32> {
    if (!has_flag(FLAG_NORMAL)) {
        return det_normalize3(n);
    }
    let texel = textureSample(normal_texture, material_sampler, uv).xyz;
    let mapped = det_barrier3(det_barrier3(texel * 2.0) - vec3<f32>(1.0));
    let scaled = vec3<f32>(det_barrier(mapped.x * material.normal_scale), det_barrier(mapped.y * material.normal_scale), mapped.z);
    let local = det_normalize3(scaled);
    return det_normalize3(pbr_mat3_mul(mat3x3<f32>(t, b, n), local));
}

struct SurfaceInputs {
    n: vec3<f32>,
    base: vec4<f32>,
    metallic: f32,
    roughness: f32,
    occlusion: f32,
    emissive: vec3<f32>,
}

// The material at this fragment; roughness is not clamped here.
fn read_surface(in: VertexOutput) -> SurfaceInputs {
    var s: SurfaceInputs;
    let t = det_normalize3(in.world_tangent);
    let b = det_normalize3(in.world_bitangent);
    let n = det_normalize3(in.world_normal);
    s.n = sample_normal_map(in.uv, t, b, n);
    s.base = material.base_color;
    if (has_flag(FLAG_BASE_COLOR)) {
        s.base = det_barrier4(det_barrier4(s.base) * textureSample(base_color_texture, material_sampler, in.uv));
    }
    s.metallic = material.metallic;
    s.roughness = material.roughness;
    if (has_flag(FLAG_METALLIC_ROUGHNESS)) {
        let mr = textureSample(metallic_roughness_texture, material_sampler, in.uv);
        s.metallic = det_barrier(s.metallic * mr.b);
        s.roughness = det_barrier(s.roughness * mr.g);
    }
    s.occlusion = 1.0;
    if (has_flag(FLAG_OCCLUSION)) {
        let ao = textureSample(occlusion_texture, material_sampler, in.uv).r;
        s.occlusion = det_mix(1.0, ao, material.occlusion_strength);
    }
    s.emissive = material.emissive;
    if (has_flag(FLAG_EMISSIVE)) {
        s.emissive = pbr_mul3(s.emissive, textureSample(emissive_texture, material_sampler, in.uv).rgb);
    }
    return s;
}

// The directional light reflected towards the viewer, shadowed; zero when
// the light arrives from below the surface (and then no shadow lookup).
fn direct_light(world_position: vec3<f32>, n: vec3<f32>, v: vec3<f32>, base: vec3<f32>, metallic: f32,
                roughness: f32) -> vec3<f32> {
    let l = det_normalize3(-lighting.light_direction);
    let n_dot_l = max(det_dot3(n, l), 0.0);
    if (n_dot_l <= 0.0) {
        return vec3<f32>(0.0);
    }
    var params = shading;
    params.brdf = pbr_setting(shading.brdf);
    params.metallic = metallic;
    params.roughness = roughness;
    if (params.brdf == BRDF_COOK_TORRANCE_GGX || params.brdf == BRDF_COOK_TORRANCE_BECKMANN) {
        params.roughness = det_barrier(roughness * roughness);
    }
    let f = eval_brdf(n, v, l, base, params);
    let radiance = pbr_scale3(lighting.light_color, lighting.light_intensity);
    let view_depth = -det_mat4_mul_vec4(uniforms.view_matrix, vec4<f32>(world_position, 1.0)).z;
    let visibility = calculate_shadow(world_position, view_depth, n);
    return pbr_scale3(pbr_scale3(pbr_mul3(f, radiance), n_dot_l), visibility);
}

// Radiance from the ground plane y = 0 (the emissive texture's exit
// radiance over [-16, 16]^2) and the occluding spheres, over a fixed
// spiral of 128 cosine-weighted directions, minus the flat ambient that
// the lower hemisphere would otherwise have received.
fn ground_term(world_position: vec3<f32>, n: vec3<f32>, base: vec3<f32>) -> vec3<f32> {
    var up = vec3<f32>(0.0, 1.0, 0.0);
    if (abs(n.y) > 0.95) {
        up = vec3<f32>(1.0, 0.0, 0.0);
    }
    let t = det_normalize3(det_cross3(up, n));
    let b = det_cross3(n, t);
    var e = vec3<f32>(0.0);
    for (var k = 0u; k < GROUND_SAMPLES; k = k + 1u) {
        let ct = det_barrier(1.0 - det_div(det_barrier(f32(k) + 0.5), f32(GROUND_SAMPLES)));
        let phi = det_barrier(f32(k) * GOLDEN_ANGLE);
        let st = det_sqrt(max(0.0, det_barrier(1.0 - det_barrier(ct * ct))));
        let d = det_barrier3(det_barrier3(pbr_scale3(t, det_barrier(st * det_cos(phi))) + pbr_scale3(b, det_barrier(st * det_sin(phi))))
                             + pbr_scale3(n, ct));
        if (d.y < -0.0001) {
            let t_plane = det_div(world_position.y, -d.y);
            var nearest = t_plane;
            var radiance = vec3<f32>(0.0);
            var hit_sphere = false;
            for (var i = 0u; i < 3u; i = i + 1u) {
                let sphere = lighting.gi_sph[i];
                if (pbr_setting_f(sphere.w) > 0.0) {
                    let oc = det_barrier3(world_position - sphere.xyz);
                    let bb = det_dot3(oc, d);
                    let disc = det_barrier(det_barrier(bb * bb) - det_barrier(det_dot3(oc, oc) - det_barrier(sphere.w * sphere.w)));
                    if (disc > 0.0) {
                        let hit = det_barrier(-bb - det_sqrt(disc));
                        if (hit > 0.001 && hit < nearest) {
                            nearest = hit;
                            radiance = lighting.gi_sph_exit[i].rgb;
                            hit_sphere = true;
                        }
                    }
                }
            }
            if (!hit_sphere) {
                let p = det_fma2(d.xz, vec2<f32>(t_plane), world_position.xz);
                let uv = det_div2(det_barrier2(p + vec2<f32>(GROUND_HALF_EXTENT)), vec2<f32>(2.0 * GROUND_HALF_EXTENT));
                radiance = textureSampleLevel(emissive_texture, material_sampler, uv, 0.0).rgb;
            }
            e = det_barrier3(e + pbr_scale3(radiance, ct));
        }
    }
    let gathered = pbr_scale3(e, 2.0 / f32(GROUND_SAMPLES));
    let below = det_barrier(0.5 - det_barrier(0.5 * n.y));
    let ambient_loss = pbr_scale3(pbr_scale3(lighting.ground_bounce, below), 0.85);
    return pbr_mul3(base, det_barrier3(gathered - ambient_loss));
}

fn shade_pbr(in: VertexOutput) -> vec4<f32> {
    let s = read_surface(in);
    let roughness = clamp(s.roughness, 0.04, 1.0);
    if (s.base.a < material.alpha_cutoff) {
        discard;
    }
    let base = s.base.rgb;
    let v = det_normalize3(det_barrier3(lighting.camera_position - in.world_position));
    let f0 = det_barrier3(vec3<f32>(0.04) + pbr_scale3(det_barrier3(base - vec3<f32>(0.04)), s.metallic));
    let direct = direct_light(in.world_position, s.n, v, base, s.metallic, roughness);

    var indirect = pbr_scale3(base, 0.03);
    if (pbr_setting_f(lighting.ibl_intensity) > 0.0) {
        if (has_flag(FLAG_GROUND_RADIANCE)) {
            let f = fresnel_schlick_roughness(clamp(det_dot3(s.n, v), 0.0, 1.0), f0, clamp(roughness, 0.0, 1.0));
            let kd = pbr_scale3(det_barrier3(vec3<f32>(1.0) - f), det_barrier(1.0 - s.metallic));
            indirect = pbr_scale3(pbr_mul3(pbr_mul3(kd, base), ibl_irradiance(s.n)), lighting.ibl_intensity);
        } else {
            indirect = pbr_scale3(eval_ibl(s.n, v, base, s.metallic, roughness, f0), lighting.ibl_intensity);
        }
    }
    indirect = pbr_scale3(indirect, s.occlusion);

    var ground = vec3<f32>(0.0);
    if (has_flag(FLAG_GROUND_RADIANCE)) {
        ground = ground_term(in.world_position, s.n, base);
    }
    let color = det_barrier3(det_barrier3(det_barrier3(direct + indirect) + s.emissive) + ground);
    return vec4<f32>(color, s.base.a);
}

@fragment
fn fs_main(in: VertexOutput) -> @location(0) vec4<f32> {
    _ = det_seed(in.clip_position.x);
    let c = shade_pbr(in);
    return vec4<f32>(tonemap_reinhard(pbr_scale3(c.rgb, lighting.exposure)), c.a);
}

// Linear radiance for floating-point targets.
@fragment
fn fs_hdr(in: VertexOutput) -> @location(0) vec4<f32> {
    _ = det_seed(in.clip_position.x);
    return shade_pbr(in);
}

// Without image-based lighting, occlusion or ground radiance.
@fragment
fn fs_pbr_simple(in: VertexOutput) -> @location(0) vec4<f32> {
    _ = det_seed(in.clip_position.x);
    let t = det_normalize3(in.world_tangent);
    let b = det_normalize3(in.world_bitangent);
    let n = sample_normal_map(in.uv, t, b, det_normalize3(in.world_normal));
    var base = material.base_color;
    if (has_flag(FLAG_BASE_COLOR)) {
        base = det_barrier4(det_barrier4(base) * textureSample(base_color_texture, material_sampler, in.uv));
    }
    var metallic = material.metallic;
    var roughness = clamp(material.roughness, 0.04, 1.0);
    if (has_flag(FLAG_METALLIC_ROUGHNESS)) {
        let mr = textureSample(metallic_roughness_texture, material_sampler, in.uv);
        metallic = det_barrier(metallic * mr.b);
        roughness = det_barrier(roughness * mr.g);
    }
    roughness = clamp(roughness, 0.04, 1.0);
    var emissive = material.emissive;
    if (has_flag(FLAG_EMISSIVE)) {
        emissive = pbr_mul3(emissive, textureSample(emissive_texture, material_sampler, in.uv).rgb);
    }
    if (base.a < material.alpha_cutoff) {
        discard;
    }
    let v = det_normalize3(det_barrier3(lighting.camera_position - in.world_position));
    let direct = direct_light(in.world_position, n, v, base.rgb, metallic, roughness);
    let color = det_barrier3(det_barrier3(direct + pbr_scale3(base.rgb, 0.03)) + emissive);
    return vec4<f32>(tonemap_reinhard(pbr_scale3(color, lighting.exposure)), base.a);
}

@fragment
fn fs_debug_normals(in: VertexOutput) -> @location(0) vec4<f32> {
    _ = det_seed(in.clip_position.x);
    let n = sample_normal_map(in.uv, det_normalize3(in.world_tangent), det_normalize3(in.world_bitangent),
                              det_normalize3(in.world_normal));
    return vec4<f32>(det_fma(n.x, 0.5, 0.5), det_fma(n.y, 0.5, 0.5), det_fma(n.z, 0.5, 0.5), 1.0);
}

@fragment
fn fs_debug_metallic_roughness(in: VertexOutput) -> @location(0) vec4<f32> {
    _ = det_seed(in.clip_position.x);
    let s = read_surface(in);
    return vec4<f32>(s.roughness, s.metallic, 0.0, 1.0);
}

@fragment
fn fs_debug_base_color(in: VertexOutput) -> @location(0) vec4<f32> {
    _ = det_seed(in.clip_position.x);
    let s = read_surface(in);
    return vec4<f32>(s.base.rgb, 1.0);
}
