// src/shaders/includes/hosek_wilkie.wgsl
//
// One colour channel of the Hosek-Wilkie sky model from its nine fitted
// coefficients A..I and the channel's zenith radiance (the fit of
// src/terrain/sky), towards a direction at cos_theta from the zenith and
// gamma (cos_gamma) from the sun. The published tables order the nine
// coefficients so that the ninth (I) shapes the Mie lobe and the eighth (H)
// weighs the zenith term. Every sky program takes the model from here.
// Assembled after the determinism include.

fn hosek_wilkie_channel(a_to_d: vec4<f32>, e_to_h: vec4<f32>, i: f32, radiance: f32, cos_theta: f32, gamma: f32,
                        cos_gamma: f32) -> f32 {
    let chi = det_div(1.0 + cos_gamma * cos_gamma, det_pow(max(1.0 + i * i - 2.0 * i * cos_gamma, 1e-4), 1.5));
    let f = (1.0 + a_to_d.x * det_exp(det_div(a_to_d.y, cos_theta + 0.01))) *
        (a_to_d.z + a_to_d.w * det_exp(e_to_h.x * gamma) + e_to_h.y * cos_gamma * cos_gamma + e_to_h.z * chi +
         e_to_h.w * det_sqrt(max(cos_theta, 0.0)));
    return max(f * radiance, 0.0);
}
