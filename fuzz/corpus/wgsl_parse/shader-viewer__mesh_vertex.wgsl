// The viewer mesh's vertex (40 bytes) as every mesh pass of the viewer reads
// it: position, normal, uv, then roughness and metallic.
struct VSIn {
    @location(0) pos: vec3<f32>,
    @location(1) nrm: vec3<f32>,
    @location(2) uv: vec2<f32>,
    @location(3) rough_metal: vec2<f32>,
};
