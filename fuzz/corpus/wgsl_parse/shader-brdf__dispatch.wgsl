// src/shaders/brdf/dispatch.wgsl
// The one entry into the BRDF family: the value of the model selected by
// params.brdf, without the cosine factor (the caller multiplies by the
// incident radiance and n.l). Blinn-Phong shares the Phong model, the
// subsurface model the Disney principled one, hair the Ashikhmin-Shirley
// one, and an unknown code falls back to Lambert.

fn eval_brdf(n: vec3<f32>, v: vec3<f32>, l: vec3<f32>, base_color: vec3<f32>, params: ShadingParamsGPU) -> vec3<f32> {
    switch (params.brdf) {
        case 0u: {
            return brdf_lambert(base_color);
        }
        case 1u, 2u: {
            return brdf_phong(n, v, l, base_color, params.metallic, params.roughness);
        }
        case 3u: {
            return brdf_oren_nayar(n, v, l, base_color, params.roughness);
        }
        case 4u: {
            return brdf_cook_torrance(n, v, l, base_color, params.metallic, params.roughness, false);
        }
        case 5u: {
            return brdf_cook_torrance(n, v, l, base_color, params.metallic, params.roughness, true);
        }
        case 6u, 11u: {
            return brdf_disney_principled(n, v, l, base_color, params);
        }
        case 7u, 12u: {
            return brdf_ashikhmin_shirley(n, v, l, base_color, params);
        }
        case 8u: {
            return brdf_ward(n, v, l, base_color, params);
        }
        case 9u: {
            return brdf_toon(n, v, l, base_color, params.roughness);
        }
        case 10u: {
            return brdf_minnaert(n, v, l, base_color, params.roughness);
        }
        default: {
            return brdf_lambert(base_color);
        }
    }
}
