// The full terrain program: the shared terrain text plus cloud shadows
// (group 4) and planar reflections (group 5; the block and its look-up come
// from planar_reflection.wgsl, placed before this text).

@group(4) @binding(0) var cloud_shadow_tex: texture_2d<f32>;
@group(4) @binding(1) var cloud_shadow_samp: sampler;
@group(5) @binding(0) var<uniform> reflection: PlanarReflectionUniforms;
@group(5) @binding(1) var reflection_tex: texture_2d<f32>;
@group(5) @binding(2) var reflection_samp: sampler;
@group(5) @binding(3) var reflection_depth: texture_depth_2d;

// A reflection setting as the branches read it: the value itself, through a
// texture query the driver cannot fold. lavapipe recompiles a program at
// every draw, and keeps every copy, when the uniform values its branches
// depend on, put in as constants, cut away half of it; with reflections off
// they would cut away all of apply_reflection.
fn reflection_setting(value: u32) -> u32 {
    return select(value, 0u, textureNumLevels(reflection_tex) == 0u);
}

fn is_sentinel() -> bool {
    let size = textureDimensions(height_tex, 0);
    return size.x <= 1u && size.y <= 1u;
}

@vertex
fn vs_main(@location(0) pos_xy: vec2<f32>, @location(1) uv: vec2<f32>) -> VsOut {
    let uv_t = tile_uv(uv);
    var h = morphed_height(uv_t, height_at(uv_t));
    if (is_sentinel()) {
        h = h + analytic_height(pos_xy);
    }
    let mask = u32(globals._pad_tail.w + 0.5);
    if ((skirt_edges(uv) & mask) != 0u) {
        h = h - max(globals._pad_tail.z, 0.0);
    }
    var out: VsOut;
    out.clip = globals.proj * globals.view * world_of(pos_xy, h);
    out.uv = uv;
    out.height = h;
    out.xz = pos_xy;
    return out;
}

fn reflection_sample(uv: vec2<f32>) -> vec3<f32> {
    let centre = textureSampleLevel(reflection_tex, reflection_samp, uv, 0.0).rgb;
    if (reflection_setting(reflection.blur_kernel_size) <= 1u) {
        return centre;
    }
    let kernel = f32(reflection.blur_kernel_size);
    let offset = (reflection.max_blur_radius / max(reflection.reflection_resolution, 1.0)) * max(kernel / 2.0, 1.0);
    var sum = centre;
    let steps = array<vec2<f32>, 4>(vec2<f32>(offset, 0.0), vec2<f32>(-offset, 0.0), vec2<f32>(0.0, offset),
                                    vec2<f32>(0.0, -offset));
    for (var i = 0; i < 4; i = i + 1) {
        let at = clamp(uv + steps[i], vec2<f32>(0.0), vec2<f32>(1.0));
        sum += textureSampleLevel(reflection_tex, reflection_samp, at, 0.0).rgb;
    }
    return sum / 5.0;
}

// The inverse of `finish`'s tone curve: the linear colour whose finished
// value is `encoded`. A texel at full scale stands for unbounded light; it
// is held to the light that finishes within half a level of it.
fn frame_colour_to_linear(encoded: vec3<f32>) -> vec3<f32> {
    let toned = pow(clamp(encoded, vec3<f32>(0.0), vec3<f32>(1.0)), vec3<f32>(2.2));
    return toned / max(vec3<f32>(1.0) - toned, vec3<f32>(0.004));
}

// The plane is the mirror: the terrain at or below it (under the water) is
// seen through it and shows the mirror image, while terrain above it, a
// hill rising out of the water, is seen directly and keeps its own colour.
// A point lies above the plane on the side its normal points to, the side
// the mirrored pass keeps; a camera not on that side sees no mirror.
fn apply_reflection(color: vec3<f32>, world: vec3<f32>) -> vec3<f32> {
    let plane = reflection.plane_equation;
    let eye = reflection.camera_position.xyz;
    let eye_height = dot(vec4<f32>(eye, 1.0), plane);
    let height = dot(vec4<f32>(world, 1.0), plane);
    // Terrain lying on the plane reaches it only up to rounding.
    let tolerance = 1e-4 * (1.0 + abs(plane.w));
    if (height > tolerance || eye_height <= tolerance) {
        return color;
    }
    // What the pixel sees in the mirror is reflected where its ray from the
    // eye crosses the plane, which for a point below the plane lies between
    // the two.
    let crossing = eye + (world - eye) * (eye_height / (eye_height - height));
    // Read in the row order the reflection was rendered; points the mirrored
    // camera does not see fall outside [0, 1].
    let uv = planar_reflection_uv(reflection, crossing);
    if (any(uv < vec2<f32>(0.0)) || any(uv > vec2<f32>(1.0))) {
        return color;
    }
    // The reflection texture holds finished frame colour (tone-mapped and
    // gamma-encoded by `finish`); blending that with the linear colour here
    // and finishing again would tone-map the mirror twice and wash it out.
    let mirrored = frame_colour_to_linear(reflection_sample(uv));
    let to_eye = normalize(eye - crossing);
    let fresnel = pow(max(0.0, 1.0 - dot(plane.xyz, to_eye)), reflection.fresnel_power);
    // How far below the plane the terrain lies: deeper ground fades out.
    let distance = abs(height);
    let fade_end = max(reflection.distance_fade_end, reflection.distance_fade_start + 0.001);
    let fade = clamp((fade_end - distance) / max(fade_end - reflection.distance_fade_start, 0.001), 0.0, 1.0);
    let intensity = clamp(reflection.reflection_intensity * fresnel * fade, 0.0, 1.0);
    switch (reflection_setting(reflection.debug_mode)) {
        case 1u: { return vec3<f32>(uv, 0.0); }
        case 2u: { return vec3<f32>(intensity); }
        case 3u: {
            let d = clamp(distance / fade_end, 0.0, 1.0);
            return vec3<f32>(d, 0.0, 1.0 - d);
        }
        case 4u: {
            let b = clamp(f32(reflection.blur_kernel_size) / 9.0, 0.0, 1.0);
            return vec3<f32>(b, 1.0 - b, 0.0);
        }
        default: { return mix(color, mirrored, intensity); }
    }
}

@fragment
fn fs_main(in: VsOut) -> FsOut {
    let spacing = max(globals.spacing_h_exag_pad.x, 1e-8);
    let exaggeration = globals.spacing_h_exag_pad.z;
    let uv_t = tile_uv(in.uv);
    let texel = 1.0 / max(height_size(), vec2<f32>(1.0));
    var left = height_at(uv_t - vec2<f32>(texel.x, 0.0));
    var right = height_at(uv_t + vec2<f32>(texel.x, 0.0));
    var down = height_at(uv_t - vec2<f32>(0.0, texel.y));
    var up = height_at(uv_t + vec2<f32>(0.0, texel.y));
    if (is_sentinel()) {
        left += analytic_height(in.xz - vec2<f32>(texel.x * spacing, 0.0));
        right += analytic_height(in.xz + vec2<f32>(texel.x * spacing, 0.0));
        down += analytic_height(in.xz - vec2<f32>(0.0, texel.y * spacing));
        up += analytic_height(in.xz + vec2<f32>(0.0, texel.y * spacing));
    }
    let normal = normal_from(left, right, down, up, texel);

    let sun_dir = normalize(globals.sun_exposure.xyz);
    let lambert = clamp(dot(normal, sun_dir), 0.0, 1.0);
    var sun = globals.sun_exposure.w * lambert;
    // The shadow texture spans the terrain once, as the height texture does:
    // the grid's texture coordinate runs from 0 to 1 across it (u with x, v
    // with z), whatever the terrain's size in world units.
    sun *= textureSampleLevel(cloud_shadow_tex, cloud_shadow_samp, in.uv, 0.0).r;
    let shade = mix(0.15, 1.0, clamp(sun, 0.0, 1.0));
    var color = base_color(in.height) * shade;

    let world = vec3<f32>(in.xz.x * spacing, in.height * exaggeration, in.xz.y * spacing);
    switch (reflection_setting(reflection.enable_reflections)) {
        case 0u: {}
        case 2u: {
            if (dot(vec4<f32>(world, 1.0), reflection.plane_equation) < 0.0) {
                discard;
            }
        }
        default: { color = apply_reflection(color, world); }
    }
    return finish(color, normal, vec4<f32>(world, 1.0));
}
