/*
 * Derives the cache path from environment variables without touching the disk, and separately
 * creates a folder, turning a failure into text for the user.
 */
#include "foundation/util/user_cache_folder.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "foundation/util/private_files.hpp"

namespace qv::foundation::util {
namespace {

std::optional<std::filesystem::path> absolute_variable(const char* name) {
    const char* value = std::getenv(name);
    // A variable set to the empty string counts as unset.
    if (value == nullptr || *value == '\0') return std::nullopt;
    std::filesystem::path path(value);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

}  // namespace

std::optional<std::filesystem::path> engine_cache_folder(std::string_view subfolder) {
    std::optional<std::filesystem::path> base = absolute_variable("XDG_CACHE_HOME");
    if (!base) {
        const auto home = absolute_variable("HOME");
        if (!home) return std::nullopt;
        base = *home / ".cache";
    }
    // The subfolder must be relative: path's operator/ drops the left side when the right one is
    // absolute.
    return *base / "quarvex" / std::filesystem::path(subfolder);
}

std::optional<std::string> prepare_private_folder(const std::filesystem::path& folder) {
    const std::optional<DirFailure> failed = make_private_dirs(folder, true);
    if (!failed) return std::nullopt;
    struct stat info {};
    // A non-folder already at the target gets its own wording; failures at a parent keep the
    // system's text.
    if (failed->path == folder && ::stat(folder.c_str(), &info) == 0 && !S_ISDIR(info.st_mode))
        return "'" + folder.string() + "' is not a folder";
    return "cannot create '" + failed->path.string() + "': " + std::strerror(failed->code);
}

}  // namespace qv::foundation::util
