// Conversions between engine strings and WGPUStringView, whose {NULL, STRLEN}
// means "no string" and {ptr, STRLEN} a NUL-terminated one.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "webgpu.h"

namespace qv::gpu {

inline WGPUStringView to_wgpu(std::string_view text) noexcept {
    return WGPUStringView{text.data(), text.size()};
}

// A label: an empty one is "no label" rather than the empty name.
inline WGPUStringView to_wgpu_label(std::string_view label) noexcept {
    return label.empty() ? WGPUStringView{nullptr, WGPU_STRLEN} : to_wgpu(label);
}

inline std::string_view from_wgpu(WGPUStringView view) noexcept {
    if (view.data == nullptr) return {};
    if (view.length == WGPU_STRLEN) return std::string_view(view.data);
    return std::string_view(view.data, view.length);
}

inline std::string to_string(WGPUStringView view) { return std::string(from_wgpu(view)); }

}  // namespace qv::gpu
