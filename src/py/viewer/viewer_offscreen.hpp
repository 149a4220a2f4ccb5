// Test builds only: the viewer on an offscreen colour target as pytest
// drives it (`_OffscreenViewer`), with its methods registered by family,
// each family in a file of its own (viewer_offscreen_*.cpp).
#pragma once

#ifdef QUARVEX_TEST_HOOKS

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/math/vector.hpp"
#include "viewer/core/cornell_scene.hpp"
#include "viewer/core/presentation.hpp"
#include "viewer/core/viewer.hpp"

namespace qv::py::viewer {

// The viewer with its offscreen presentation, and the kinds of the
// captures whose test procedures ran, in order.
struct OffscreenViewer {
    std::unique_ptr<qv::viewer::Viewer> viewer;
    qv::viewer::OffscreenPresentation* presentation = nullptr;
    std::shared_ptr<std::vector<int>> capture_runs = std::make_shared<std::vector<int>>();
    // What the box scene took out of the viewer, until it is put back.
    std::optional<qv::viewer::P51CornellSceneState> cornell;
};

using OffscreenClass = pybind11::class_<OffscreenViewer, std::shared_ptr<OffscreenViewer>>;

// Shared by the families: an optional count, vectors as tuples and back,
// and tight RGBA8 rows as an h x w x 4 array.
std::optional<std::uint32_t> optional_u32(const pybind11::object& value, const char* name);
pybind11::tuple vec3(const foundation::math::DVec3& v);
pybind11::tuple vec3f(const foundation::math::Vec3& v);
foundation::math::DVec3 vec3d_argument(const pybind11::handle& value, const char* name);
pybind11::array_t<std::uint8_t> rgba_array(const std::vector<std::uint8_t>& bytes, std::uint32_t w, std::uint32_t h);

// The families, registered in this order.
void add_offscreen_frame_methods(OffscreenClass& cls);
void add_offscreen_camera_methods(OffscreenClass& cls);
void add_offscreen_command_methods(OffscreenClass& cls);
void add_offscreen_scene_methods(OffscreenClass& cls);
void add_offscreen_effect_methods(OffscreenClass& cls);
void add_offscreen_capture_methods(OffscreenClass& cls);
void add_offscreen_gi_methods(OffscreenClass& cls);

}  // namespace qv::py::viewer

#endif
