// Prisms of many polygons at once: one invocation per polygon writes its
// bottom cap, top cap and walls, with normals, uvs and triangle indices, at
// the polygon's offsets in the shared outputs. The record order is the CPU
// prism's exactly, so both give the same mesh.

struct PolygonMeta {
    base_vertex_offset: u32,
    base_vertex_count: u32,
    base_index_offset: u32,
    base_index_count: u32,
    ring_offset: u32,
    ring_count: u32,
    output_vertex_offset: u32,
    output_index_offset: u32,
    bbox_min: vec2<f32>,
    bbox_scale: vec2<f32>,
}

struct RingVertex {
    position: vec2<f32>,
    u_coord: f32,
    pad: f32,
}

struct ExtrusionParams {
    height: f32,
}

@group(0) @binding(0) var<storage, read> metas: array<PolygonMeta>;
@group(0) @binding(1) var<storage, read> base_vertices: array<vec2<f32>>;
@group(0) @binding(2) var<storage, read> base_indices: array<u32>;
@group(0) @binding(3) var<storage, read> ring_vertices: array<RingVertex>;
@group(0) @binding(4) var<storage, read_write> out_positions: array<vec4<f32>>;
@group(0) @binding(5) var<storage, read_write> out_indices: array<u32>;
@group(0) @binding(6) var<storage, read_write> out_normals: array<vec4<f32>>;
@group(0) @binding(7) var<storage, read_write> out_uvs: array<vec2<f32>>;
@group(0) @binding(8) var<uniform> params: ExtrusionParams;

// An edge shorter than this has no direction: its wall gets a zero normal.
const SHORTEST_EDGE: f32 = 1e-6;

@compute @workgroup_size(64)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
    let p = id.x;
    if (p >= arrayLength(&metas)) {
        return;
    }
    let m = metas[p];
    let height = params.height;
    let nv = m.base_vertex_count;
    let bottom = m.output_vertex_offset;
    let top = bottom + nv;
    var wall_vertex = top + nv;
    let bottom_index = m.output_index_offset;
    let top_index = bottom_index + m.base_index_count;
    var wall_index = top_index + m.base_index_count;

    for (var i = 0u; i < nv; i = i + 1u) {
        let v = base_vertices[m.base_vertex_offset + i];
        // A flat axis has scale 0 and keeps u or v at 0.
        let uv = vec2<f32>(select(0.0, (v.x - m.bbox_min.x) * m.bbox_scale.x, m.bbox_scale.x != 0.0),
                           select(0.0, (v.y - m.bbox_min.y) * m.bbox_scale.y, m.bbox_scale.y != 0.0));
        out_positions[bottom + i] = vec4<f32>(v.x, 0.0, v.y, 1.0);
        out_normals[bottom + i] = vec4<f32>(0.0, -1.0, 0.0, 0.0);
        out_uvs[bottom + i] = uv;
        out_positions[top + i] = vec4<f32>(v.x, height, v.y, 1.0);
        out_normals[top + i] = vec4<f32>(0.0, 1.0, 0.0, 0.0);
        out_uvs[top + i] = uv;
    }

    // The base triangles face up: the top keeps their order, the bottom
    // reverses it.
    let triangles = m.base_index_count / 3u;
    for (var t = 0u; t < triangles; t = t + 1u) {
        let i0 = base_indices[m.base_index_offset + 3u * t];
        let i1 = base_indices[m.base_index_offset + 3u * t + 1u];
        let i2 = base_indices[m.base_index_offset + 3u * t + 2u];
        out_indices[bottom_index + 3u * t] = bottom + i0;
        out_indices[bottom_index + 3u * t + 1u] = bottom + i2;
        out_indices[bottom_index + 3u * t + 2u] = bottom + i1;
        out_indices[top_index + 3u * t] = top + i0;
        out_indices[top_index + 3u * t + 1u] = top + i1;
        out_indices[top_index + 3u * t + 2u] = top + i2;
    }

    let nr = m.ring_count;
    for (var i = 0u; i < nr; i = i + 1u) {
        let next_i = (i + 1u) % nr;
        let current = ring_vertices[m.ring_offset + i];
        let next = ring_vertices[m.ring_offset + next_i];
        let edge = next.position - current.position;
        let edge_length = sqrt(edge.x * edge.x + edge.y * edge.y);
        var normal = vec4<f32>(0.0, 0.0, 0.0, 0.0);
        if (edge_length > SHORTEST_EDGE) {
            normal = vec4<f32>(edge.y / edge_length, 0.0, -edge.x / edge_length, 0.0);
        }
        let u = current.u_coord;
        var u_next = next.u_coord;
        if (next_i == 0u || u_next < u) {
            u_next = 1.0;
        }
        let c = wall_vertex;
        out_positions[c] = vec4<f32>(current.position.x, 0.0, current.position.y, 1.0);
        out_positions[c + 1u] = vec4<f32>(next.position.x, 0.0, next.position.y, 1.0);
        out_positions[c + 2u] = vec4<f32>(current.position.x, height, current.position.y, 1.0);
        out_positions[c + 3u] = vec4<f32>(next.position.x, height, next.position.y, 1.0);
        out_uvs[c] = vec2<f32>(u, 0.0);
        out_uvs[c + 1u] = vec2<f32>(u_next, 0.0);
        out_uvs[c + 2u] = vec2<f32>(u, 1.0);
        out_uvs[c + 3u] = vec2<f32>(u_next, 1.0);
        for (var k = 0u; k < 4u; k = k + 1u) {
            out_normals[c + k] = normal;
        }
        out_indices[wall_index] = c;
        out_indices[wall_index + 1u] = c + 2u;
        out_indices[wall_index + 2u] = c + 1u;
        out_indices[wall_index + 3u] = c + 2u;
        out_indices[wall_index + 4u] = c + 3u;
        out_indices[wall_index + 5u] = c + 1u;
        wall_vertex = wall_vertex + 4u;
        wall_index = wall_index + 6u;
    }
}
