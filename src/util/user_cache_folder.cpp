/*
 * Works out the cache folder from the environment and, as a separate step, creates a folder with
 * its parents. The first step only reads variables and leaves the disk alone; the second returns a
 * message on failure and an empty optional on success.
 */
#include "util/user_cache_folder.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qv::util {
namespace {

std::optional<std::filesystem::path> absolute_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    std::filesystem::path path(value);
    // A relative value would make the folder depend on the working directory, so it counts as
    // unset.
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
    return *base / "quarvex" / std::filesystem::path(subfolder);
}

std::optional<std::string> prepare_private_folder(const std::filesystem::path& folder) {
    std::filesystem::path prefix;
    for (const auto& part : folder) {
        prefix /= part;
        struct stat existing {};
        if (::stat(prefix.c_str(), &existing) == 0) continue;
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            return "cannot create '" + prefix.string() + "': " + std::strerror(errno);
    }
    struct stat info {};
    // The loop passes over a prefix that exists, so a plain file in the last place is caught only
    // below.
    if (::stat(folder.c_str(), &info) != 0) return "cannot reach '" + folder.string() + "': " + std::strerror(errno);
    if (!S_ISDIR(info.st_mode)) return "'" + folder.string() + "' is not a folder";
    return std::nullopt;
}

}  // namespace qv::util
