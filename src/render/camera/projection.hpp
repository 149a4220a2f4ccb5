// Projection matrices: right-handed, the camera looking along -Z, in one of
// two clip-space conventions. WebGPU maps depth to [0, 1] ("webgpu", the
// default), OpenGL to [-1, 1] ("gl"); the WebGPU matrix is the OpenGL one
// with z' = 0.5 z + 0.5 w applied after it.
#pragma once

#include <string_view>

#include "render/camera/mat4.hpp"
#include "foundation/core/error.hpp"

namespace qv::render::camera {

enum class ClipSpace { WebGpu, Gl };

inline constexpr std::string_view kWebGpuClipSpaceName = "webgpu";
inline constexpr std::string_view kGlClipSpaceName = "gl";

// Exactly "webgpu" or "gl" (letter case matters, nothing is trimmed).
Result<ClipSpace> clip_space_from_name(std::string_view name);

// The matrix taking OpenGL clip space to WebGPU clip space.
Mat4 depth_correction() noexcept;

// Checks, in order: fovy_deg finite in (0, 180), aspect, znear finite and
// > 0, zfar finite and > znear, then the clip-space name.
Result<Mat4> checked_perspective(float fovy_deg, float aspect, float znear, float zfar,
                                       std::string_view clip_space = kWebGpuClipSpaceName);
// Checks, in order: left < right, bottom < top (all finite), znear finite
// and > 0, zfar finite and > znear, then the clip-space name.
Result<Mat4> orthographic(float left, float right, float bottom, float top, float znear, float zfar,
                                        std::string_view clip_space = kWebGpuClipSpaceName);

}  // namespace qv::render::camera
