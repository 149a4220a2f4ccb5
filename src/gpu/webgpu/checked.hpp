// Creation of a WebGPU object inside a validation scope, so that what the
// device refuses comes back as an error value instead of an invalid object
// that fails later; private to the GPU layer.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/webgpu/sync.hpp"

namespace qv::gpu {

// "texture 'sky'", or just "texture" without a label.
inline std::string object_name(std::string_view what, std::string_view label) {
    std::string name(what);
    if (!label.empty()) name += " '" + std::string(label) + "'";
    return name;
}

// Runs `create` (which returns an owning handle) inside a validation scope:
// a caught validation error or a null handle is a Render error naming the
// object, with the device's own text; the device running out of memory
// stays out of memory, with the object named before it.
template <class Create>
auto create_checked(const Device& device, std::string_view what, std::string_view label, Create&& create)
    -> Result<decltype(create())> {
    ValidationScope scope(device);
    auto object = std::forward<Create>(create)();
    auto verdict = scope.close();
    if (!verdict)
        return unexpected(std::move(verdict).error().with_context("creating " + object_name(what, label) + " failed"));
    if (*verdict) return unexpected(Error::render("creating " + object_name(what, label) + " failed: " + **verdict));
    if (!object) return unexpected(Error::render("creating " + object_name(what, label) + " failed"));
    return object;
}

}  // namespace qv::gpu
