/*
 * Turns a requested thread count into a usable one, falling back to 1 where hardware concurrency
 * is unknown.
 */
#include "render/atmosphere/parallel.hpp"

#include <thread>

namespace qv::render::atmosphere {

unsigned resolve_thread_count(unsigned requested) noexcept {
    if (requested != 0) return requested;
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware == 0 ? 1 : hardware;
}

}  // namespace qv::render::atmosphere
