#include "geo/scene_domain/cog_cache_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>

#include "foundation/util/private_files.hpp"

namespace qv::geo::scene_domain {

namespace {

// Why an existing level may not be used, or nothing when it may.
std::optional<std::string> unsafe_level(const std::filesystem::path& level) {
    struct stat status {};
    if (::lstat(level.c_str(), &status) != 0) return "'" + level.string() + "': " + std::strerror(errno);
    if (S_ISLNK(status.st_mode)) return "'" + level.string() + "' is a symbolic link";
    if (!S_ISDIR(status.st_mode)) return "'" + level.string() + "' is not a folder";
    if (status.st_uid != ::geteuid()) return "'" + level.string() + "' is not owned by the current user";
    // Named as it is: a folder of mode 0770 is open to the group, not to
    // every user, and the fix differs.
    if ((status.st_mode & S_IWOTH) != 0) return "'" + level.string() + "' is writable by other users";
    if ((status.st_mode & S_IWGRP) != 0) return "'" + level.string() + "' is writable by its group";
    return std::nullopt;
}

std::filesystem::path temporary_directory() {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    return error ? std::filesystem::path("/tmp") : folder;
}

}  // namespace

std::filesystem::path cog_cache_folder_path() {
    return temporary_directory() / ("quarvex-" + std::to_string(::geteuid())) / "cog_cache";
}

gis::GisResult<std::filesystem::path> prepare_cog_cache_folder() {
    const std::filesystem::path folder = cog_cache_folder_path();
    const auto refuse = [](const std::string& reason) {
        return gis::fail(gis::GisError::io("io: cannot create COG cache dir: " + reason));
    };
    // The user's level first: the cache level is only made inside a folder
    // already known to be this user's alone.
    for (const std::filesystem::path& level : {folder.parent_path(), folder}) {
        if (const auto failure = foundation::util::make_private_dirs(level, false)) {
            if (failure->code == ENOTDIR) {
                if (auto reason = unsafe_level(failure->path)) return refuse(*reason);
            }
            return refuse("cannot create '" + failure->path.string() + "': " + std::strerror(failure->code));
        }
        if (auto reason = unsafe_level(level)) return refuse(*reason);
    }
    return folder;
}

}  // namespace qv::geo::scene_domain
