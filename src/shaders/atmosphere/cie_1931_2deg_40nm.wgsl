// The CIE 1931 2-degree colour-matching functions (x, y, z) at 380, 420, ...,
// 780 nm. Written by tools/colour_matching/make_cie_table.py from colour-science
// 0.4.7 (see NOTICE beside this file); do not edit by hand.
const VODUZA_REF_CIE: array<vec3<f32>, 11> = array<vec3<f32>, 11>(
    vec3<f32>(0.001368, 3.9e-05, 0.006450001),  // 380 nm
    vec3<f32>(0.13438, 0.004, 0.6456),  // 420 nm
    vec3<f32>(0.2908, 0.06, 1.6692),  // 460 nm
    vec3<f32>(0.0049, 0.323, 0.272),  // 500 nm
    vec3<f32>(0.2904, 0.954, 0.0203),  // 540 nm
    vec3<f32>(0.9163, 0.87, 0.001650001),  // 580 nm
    vec3<f32>(0.8544499, 0.381, 0.00019),  // 620 nm
    vec3<f32>(0.1649, 0.061, 0.0),  // 660 nm
    vec3<f32>(0.01135916, 0.004102, 0.0),  // 700 nm
    vec3<f32>(0.0006900786, 0.0002492, 0.0),  // 740 nm
    vec3<f32>(4.150994e-05, 1.499e-05, 0.0),  // 780 nm
);
