// A glTF asset (.gltf text with its buffers, or a binary .glb) read and
// checked before any of it is used: the document, the bytes of every buffer
// in buffer order, and the few facts the reader drops.
//
// Files are hostile until checked. The GLB header and chunk lengths and
// every buffer's byteLength are checked against the bytes that hold them
// before anything is allocated for them; buffers come only from data URIs,
// the GLB binary chunk, or relative URIs that stay inside the asset's folder
// (no scheme, no absolute path, no ".." step, no expansion; regular files
// only, opened without blocking). Image URIs are never opened and images are
// never decoded: nothing here uses them. After loading, every index the
// document holds and every accessor's reach into its buffer view is checked,
// so the readers of its data need no checks of their own.
//
// Every failure is an Io error whose message says what was wrong.
#pragma once

#include <tiny_gltf.h>

#include <string>
#include <vector>

#include "foundation/core/error.hpp"

namespace qv::mesh::import {

struct GltfDocument {
    tinygltf::Model model;
    // Per material, whether the file states a name and an alphaCutoff: the
    // document holds "" and 0.5 alike when it does not.
    std::vector<bool> material_named;
    std::vector<bool> material_states_alpha_cutoff;
};

Result<GltfDocument> read_gltf_document(const std::string& path);

}  // namespace qv::mesh::import
