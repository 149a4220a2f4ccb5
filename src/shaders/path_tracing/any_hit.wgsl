// Any-hit traversal of the mesh atlas for shadow rays: the walks of the
// closest-hit traversal, returning at the first triangle strictly inside
// (tmin, tmax); instanced meshes take the ray into object space first.

fn triangle_blocks(o: vec3<f32>, d: vec3<f32>, tmin: f32, tmax: f32, tri: u32, vtx_offset: u32) -> bool {
    if (3u * tri + 2u >= arrayLength(&atlas_indices)) {
        return false;
    }
    let i0 = atlas_indices[3u * tri] + vtx_offset;
    let i1 = atlas_indices[3u * tri + 1u] + vtx_offset;
    let i2 = atlas_indices[3u * tri + 2u] + vtx_offset;
    if (max(i0, max(i1, i2)) >= arrayLength(&atlas_vertices)) {
        return false;
    }
    return triangle_any_hit(o, d, tmin, tmax, atlas_vertices[i0].position, atlas_vertices[i1].position,
                            atlas_vertices[i2].position);
}

fn mesh_any_hit(o: vec3<f32>, d: vec3<f32>, tmin: f32, tmax: f32) -> bool {
    let node_count = arrayLength(&atlas_nodes);
    if (node_count == 0u) {
        return false;
    }
    let triangle_count = arrayLength(&atlas_indices) / 3u;
    var stack = node_stack_from(0u);
    var index = 0u;
    while (node_stack_pop(&stack, node_count, &index)) {
        if (index >= node_count) {
            continue;
        }
        let node = atlas_nodes[index];
        if (!ray_aabb_intersect(o, d, tmin, tmax, node.aabb_min, node.aabb_max)) {
            continue;
        }
        if ((node.flags & 1u) != 0u) {
            let first = min(node.left, triangle_count);
            let count = min(node.right, triangle_count - first);
            for (var k = 0u; k < count; k = k + 1u) {
                if (triangle_blocks(o, d, tmin, tmax, first + k, 0u)) {
                    return true;
                }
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
    return false;
}

fn mesh_any_hit_desc(desc_index: u32, o: vec3<f32>, d: vec3<f32>, tmin: f32, tmax: f32) -> bool {
    if (desc_index >= arrayLength(&blas_descs)) {
        return false;
    }
    let desc = blas_descs[desc_index];
    if (desc.node_count == 0u) {
        return false;
    }
    let node_end = desc.node_offset + desc.node_count;
    let tri_end = desc.tri_offset + desc.tri_count;
    var stack = node_stack_from(desc.node_offset);
    var index = 0u;
    while (node_stack_pop(&stack, desc.node_count, &index)) {
        if (index < desc.node_offset || index >= node_end || index >= arrayLength(&atlas_nodes)) {
            continue;
        }
        let node = atlas_nodes[index];
        if (!ray_aabb_intersect(o, d, tmin, tmax, node.aabb_min, node.aabb_max)) {
            continue;
        }
        if ((node.flags & 1u) != 0u) {
            let first = desc.tri_offset + min(node.left, desc.tri_count);
            let count = min(node.right, tri_end - first);
            for (var k = 0u; k < count; k = k + 1u) {
                if (triangle_blocks(o, d, tmin, tmax, first + k, desc.vtx_offset)) {
                    return true;
                }
            }
        } else {
            let right = node.right + desc.node_offset;
            let left = node.left + desc.node_offset;
            if (node.right < desc.node_count) {
                node_stack_push(&stack, right);
            }
            if (node.left < desc.node_count) {
                node_stack_push(&stack, left);
            }
        }
    }
    return false;
}

// Whether anything of the scene but hair lies strictly between the shadow
// ray's tmin and tmax.
fn shadow_ray_occluded(o: vec3<f32>, d: vec3<f32>, tmin: f32, tmax: f32) -> bool {
    let sphere_count = arrayLength(&spheres);
    for (var i = 0u; i < sphere_count; i = i + 1u) {
        if (sphere_occludes(o, d, tmin, tmax, spheres[i].center, spheres[i].radius)) {
            return true;
        }
    }
    let instance_count = arrayLength(&instances);
    if (instance_count == 0u) {
        return mesh_any_hit(o, d, tmin, tmax);
    }
    for (var k = 0u; k < instance_count; k = k + 1u) {
        let inst = instances[k];
        let oo = transform_point(inst.world_to_object, o);
        let od = transform_direction(inst.world_to_object, d);
        if (mesh_any_hit_desc(inst.blas_index, oo, od, tmin, tmax)) {
            return true;
        }
    }
    return false;
}
