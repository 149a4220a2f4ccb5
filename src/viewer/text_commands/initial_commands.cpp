/*
 * Keeps two independent write-once cells, each a plain value guarded by an atomic flag. Writers
 * take the shared mutex, check the flag, store the value and then raise the flag; readers look at
 * the flag alone.
 */
#include "viewer/text_commands/initial_commands.hpp"

#include <atomic>
#include <mutex>

namespace qv::viewer::text_commands {

namespace {

std::mutex g_write;
std::vector<std::string> g_texts;
// Published once, after the texts are in place; never cleared, so a reader
// needs no lock.
std::atomic<bool> g_set{false};

RendererConfig g_terrain_config;
std::atomic<bool> g_terrain_set{false};

}  // namespace

bool set_initial_commands(std::vector<std::string> texts) {
    // An empty list leaves the cell open for a later call.
    if (texts.empty()) return false;
    std::lock_guard lock(g_write);
    if (g_set.load(std::memory_order_relaxed)) return false;
    g_texts = std::move(texts);
    // The release store pairs with the acquire load in the getter: a reader that sees true also
    // sees the finished texts, so it must stay after the assignment.
    g_set.store(true, std::memory_order_release);
    return true;
}

const std::vector<std::string>* initial_commands() noexcept {
    return g_set.load(std::memory_order_acquire) ? &g_texts : nullptr;
}

bool set_initial_terrain_config(RendererConfig config) {
    std::lock_guard lock(g_write);
    if (g_terrain_set.load(std::memory_order_relaxed)) return false;
    g_terrain_config = config;
    g_terrain_set.store(true, std::memory_order_release);
    return true;
}

const RendererConfig* initial_terrain_config() noexcept {
    return g_terrain_set.load(std::memory_order_acquire) ? &g_terrain_config : nullptr;
}

}  // namespace qv::viewer::text_commands
