// Test builds only: a record of every WGSL text the device accepted through
// the shader registry, so the tests can run the engine's own front end over
// exactly the texts the renderers create (their written-in blocks included).
// With QUARVEX_SHADER_TEXT_DIR naming a folder, each accepted text is written
// there once as "<digest>.wgsl" beside "<digest>.label" (the label it was
// first created under); every process of a test run may share the folder.
// Without the variable, or in a release build, nothing is written. A text
// that cannot be written is skipped: the record never changes what a
// renderer gets.
#pragma once

#include <string_view>

namespace qv::gpu::resources::shader_registry {

void record_accepted_shader_text(std::string_view label, std::string_view digest,
                                 std::string_view normalized_source);

}  // namespace qv::gpu::resources::shader_registry
