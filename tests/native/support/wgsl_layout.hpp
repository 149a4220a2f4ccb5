// WGSL's memory layout of a struct, computed from the shader text, so tests
// can hold host records against the blocks that shaders read. Covers the
// types host-written blocks use: i32, u32, f32 and f16, their vectors
// (vec3<f32> and the vec3f shorthands), f32 matrices, fixed-size arrays and
// structs declared in the same text. Anything else (@align, @size, runtime
// arrays, atomics, unknown names) in the struct asked for, or in one it
// holds, throws std::invalid_argument; other structs of the text (a
// shader's stage inputs and outputs with their @location members) may hold
// what they like.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv::testing {

struct WgslMember {
    std::string name;
    std::string type;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t align = 0;
};

struct WgslStructLayout {
    std::string name;
    std::vector<WgslMember> members;
    std::uint64_t size = 0;
    std::uint64_t align = 0;
};

// The layout of struct `name` declared in `wgsl` (comments ignored).
WgslStructLayout wgsl_struct_layout(std::string_view wgsl, std::string_view name);

}  // namespace qv::testing
