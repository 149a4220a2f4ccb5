// Group 0 of the viewer's G-buffer and object-overlay passes: the camera
// (the mesh's model folded into `view`) and the albedo with its sampler.
struct Camera {
    view: mat4x4<f32>,
    proj: mat4x4<f32>,
};

@group(0) @binding(0) var<uniform> uCam: Camera;
@group(0) @binding(1) var tAlbedo: texture_2d<f32>;
@group(0) @binding(2) var sAlbedo: sampler;
