#pragma once

namespace qv::py {

// Lets the GPU layer find the wgpu-native library of the installed wgpu
// wheel when QUARVEX_WEBGPU_LIBRARY does not name one. Only installs the
// lookup; nothing is searched or opened until the first GPU use.
void install_gpu_library_locator();

}  // namespace qv::py
