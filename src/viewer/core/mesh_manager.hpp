// The viewer's mesh state: the uploaded mesh with its CPU copy, the albedo
// picture the geometry passes sample, the geometry bind group over them
// (dropped whenever the mesh or the albedo changes, remade on the next
// frame), and the object transform the mesh is drawn under with its
// revision count.
#pragma once

#include <cstdint>
#include <optional>

#include "gpu/webgpu/handles.hpp"
#include "viewer/core/mesh_state.hpp"

namespace qv::viewer {

class MeshManager {
public:
    ViewerMesh& mesh() { return mesh_; }
    const ViewerMesh& mesh() const { return mesh_; }

    GeometryAlbedo& albedo() { return albedo_; }
    const GeometryAlbedo& albedo() const { return albedo_; }

    // The geometry passes' group 0 over the albedo (none until a frame
    // makes it).
    std::optional<gpu::BindGroup>& bind_group() { return bind_group_; }
    const std::optional<gpu::BindGroup>& bind_group() const { return bind_group_; }

    ObjectTransform& object_transform() { return object_; }
    const ObjectTransform& object_transform() const { return object_; }
    // Installs a transform and counts one more revision.
    void commit_object_transform(const ObjectTransform& transform) {
        object_ = transform;
        ++transform_revision_;
    }
    std::uint64_t transform_revision() const { return transform_revision_; }

    // The GPU objects released (the bind group first), before the device
    // goes.
    void release() {
        bind_group_.reset();
        albedo_ = GeometryAlbedo{};
        mesh_ = ViewerMesh{};
    }

private:
    ViewerMesh mesh_;
    std::optional<gpu::BindGroup> bind_group_;
    GeometryAlbedo albedo_;
    ObjectTransform object_;
    std::uint64_t transform_revision_ = 0;
};

}  // namespace qv::viewer
