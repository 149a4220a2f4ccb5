// Identity of the build, generated at build time (engine_constants.cmake).
#pragma once

#include <string_view>

namespace qv::repro::render_cache::build_constants {

std::string_view module_version() noexcept;
std::string_view git_sha() noexcept;
std::string_view shader_translator_version() noexcept;
std::string_view wgsl_tree_sha256() noexcept;

}  // namespace qv::repro::render_cache::build_constants
