// src/shaders/vector/polygon_fill.wgsl
//
// Filled polygons: triangles from the CPU fill, each vertex carrying its
// polygon's colour, drawn with alpha blending in upload order. Colours are
// linear and pass through unchanged (no transfer curve here). Only the
// transform of the uniform is read; the other fields travel with it.

struct PolygonUniform {
    transform: mat4x4<f32>,
    fill_color: vec4<f32>,
    stroke_color: vec4<f32>,
    stroke_width: f32,
    _pad0: f32,
    _pad1: f32,
    _pad2: f32,
}

@group(0) @binding(0) var<uniform> polygon: PolygonUniform;

struct VertexIn {
    @location(0) position: vec2<f32>,
    @location(1) uv: vec2<f32>,
    @location(2) color: vec4<f32>,
}

struct VertexOut {
    @builtin(position) clip: vec4<f32>,
    @location(0) position: vec2<f32>,
    @location(1) uv: vec2<f32>,
    @location(2) color: vec4<f32>,
}

@vertex
fn vs_main(v: VertexIn) -> VertexOut {
    var out: VertexOut;
    out.clip = polygon.transform * vec4<f32>(v.position, 0.0, 1.0);
    out.position = v.position;
    out.uv = v.uv;
    out.color = v.color;
    return out;
}

@fragment
fn fs_main(v: VertexOut) -> @location(0) vec4<f32> {
    return v.color;
}
