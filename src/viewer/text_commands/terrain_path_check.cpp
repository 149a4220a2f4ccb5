/*
 * Keeps one process-wide path test behind a mutex: installing swaps a shared pointer, checking
 * copies that pointer and calls the test after unlocking.
 */
#include "viewer/text_commands/terrain_path_check.hpp"

#include <memory>
#include <mutex>

namespace qv::viewer::text_commands {

namespace {

std::optional<std::string> refuse(const std::string& path) {
    return "cannot load terrain raster '" + path + "': this build has no viewer terrain scene";
}

std::mutex g_mutex;
std::shared_ptr<const TerrainPathCheck> g_check;

}  // namespace

void set_terrain_path_check(TerrainPathCheck check) {
    auto installed = check ? std::make_shared<const TerrainPathCheck>(std::move(check)) : nullptr;
    std::lock_guard lock(g_mutex);
    g_check = std::move(installed);
}

std::optional<std::string> check_terrain_path(const std::string& path) {
    std::shared_ptr<const TerrainPathCheck> check;
    {
        // The copy keeps the test alive once the lock is gone, so a slow raster holds up no
        // installer.
        std::lock_guard lock(g_mutex);
        check = g_check;
    }
    return check ? (*check)(path) : refuse(path);
}

}  // namespace qv::viewer::text_commands
