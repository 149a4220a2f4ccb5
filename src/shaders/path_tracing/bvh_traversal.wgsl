// Closest-hit traversal of the mesh atlas (scene bindings 1 to 3 and 15):
// the whole atlas as one mesh, or one mesh of it through its descriptor.
// The walk keeps its nodes on the shared node stack (`bvh_stack.wgsl`), the
// left child visited first; the visit bound is the nodes a tree can have.

struct MeshHit {
    hit: bool,
    t: f32,
    n: vec3<f32>,
}

// Triangle `tri` of the index array with `vtx_offset` added to its vertex
// indices, against the best distance so far; nothing for a triangle whose
// indices or vertices lie beyond the arrays.
fn closest_triangle(o: vec3<f32>, d: vec3<f32>, tmin: f32, best: ptr<function, MeshHit>, tri: u32, vtx_offset: u32) {
    if (3u * tri + 2u >= arrayLength(&atlas_indices)) {
        return;
    }
    let i0 = atlas_indices[3u * tri] + vtx_offset;
    let i1 = atlas_indices[3u * tri + 1u] + vtx_offset;
    let i2 = atlas_indices[3u * tri + 2u] + vtx_offset;
    if (max(i0, max(i1, i2)) >= arrayLength(&atlas_vertices)) {
        return;
    }
    let h = ray_triangle_intersect(o, d, tmin, (*best).t, atlas_vertices[i0].position, atlas_vertices[i1].position,
                                   atlas_vertices[i2].position);
    if (h.hit && h.t < (*best).t) {
        (*best).hit = true;
        (*best).t = h.t;
        (*best).n = h.n;
    }
}

fn bvh_intersect_mesh(o: vec3<f32>, d: vec3<f32>, tmin: f32, tmax: f32) -> MeshHit {
    var best: MeshHit;
    best.hit = false;
    best.t = tmax;
    let node_count = arrayLength(&atlas_nodes);
    if (node_count == 0u) {
        return best;
    }
    let triangle_count = arrayLength(&atlas_indices) / 3u;
    var stack = node_stack_from(0u);
    var index = 0u;
    while (node_stack_pop(&stack, node_count, &index)) {
        if (index >= node_count) {
            continue;
        }
        let node = atlas_nodes[index];
        if (!ray_aabb_intersect(o, d, tmin, best.t, node.aabb_min, node.aabb_max)) {
            continue;
        }
        if ((node.flags & 1u) != 0u) {
            let first = min(node.left, triangle_count);
            let count = min(node.right, triangle_count - first);
            for (var k = 0u; k < count; k = k + 1u) {
                closest_triangle(o, d, tmin, &best, first + k, 0u);
            }
        } else {
            if (node.right < node_count) {
                node_stack_push(&stack, node.right);
            }
            if (node.left < node_count) {
                node_stack_push(&stack, node.left);
            }
        }
    }
    return best;
}

fn bvh_intersect_mesh_desc(desc_index: u32, o: vec3<f32>, d: vec3<f32>, tmin: f32, tmax: f32) -> MeshHit {
    var best: MeshHit;
    best.hit = false;
    best.t = tmax;
    if (desc_index >= arrayLength(&blas_descs)) {
        return best;
    }
    let desc = blas_descs[desc_index];
    if (desc.node_count == 0u) {
        return best;
    }
    let node_end = desc.node_offset + desc.node_count;
    let tri_end = desc.tri_offset + desc.tri_count;
    var stack = node_stack_from(desc.node_offset);
    var index = 0u;
    while (node_stack_pop(&stack, 2u * desc.node_count, &index)) {
        if (index < desc.node_offset || index >= node_end || index >= arrayLength(&atlas_nodes)) {
            continue;
        }
        let node = atlas_nodes[index];
        if (!ray_aabb_intersect(o, d, tmin, best.t, node.aabb_min, node.aabb_max)) {
            continue;
        }
        if ((node.flags & 1u) != 0u) {
            let first = desc.tri_offset + min(node.left, desc.tri_count);
            let count = min(node.right, tri_end - first);
            for (var k = 0u; k < count; k = k + 1u) {
                closest_triangle(o, d, tmin, &best, first + k, desc.vtx_offset);
            }
        } else {
            node_stack_push(&stack, node.right + desc.node_offset);
            node_stack_push(&stack, node.left + desc.node_offset);
        }
    }
    return best;
}
