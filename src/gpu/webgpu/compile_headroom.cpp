/*
 * Compares the address space left to the process with a fixed reserve before a pipeline compile.
 */
#include "gpu/webgpu/compile_headroom.hpp"

#include <optional>
#include <string>

#include "gpu/webgpu/address_space.hpp"
#include "gpu/webgpu/native_errors.hpp"

namespace qv::gpu {

Result<void> check_compile_headroom(std::string_view object) {
    const std::optional<std::uint64_t> room = address_space_room();
    // Unknown room passes, as does exactly 64 MiB (64 << 20 = 67108864 bytes); 40 MiB gives the
    // error.
    if (!room || *room >= kPipelineCompileHeadroom) return {};
    return unexpected(device_out_of_memory("no room left to compile " + std::string(object) + ": " + mib(*room) +
                                           " of address space remain below the process's limit, a compile takes "
                                           "up to " + mib(kPipelineCompileHeadroom)));
}

}  // namespace qv::gpu
