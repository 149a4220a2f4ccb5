/*
 * Serialises the finish of command encoders behind one process-wide mutex, so finishes on
 * different devices also wait for each other.
 */
#include "gpu/work/exclusive_finish.hpp"

#include <mutex>

#include "gpu/webgpu/sync.hpp"
#include "foundation/util/engine_lock.hpp"

namespace qv::gpu::work {

Result<gpu::CommandBuffer> finish_exclusively(const gpu::Device& device, const gpu::CommandEncoder& encoder) {
    static std::mutex turn;
    foundation::util::EngineLock lock(turn);
    return gpu::finish_commands(device, encoder);
}

}  // namespace qv::gpu::work
