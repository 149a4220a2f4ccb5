// The per-user cache folder that every on-disk cache of the engine lives
// under, by the XDG base-directory rules: $XDG_CACHE_HOME when it is set to
// an absolute path, else $HOME/.cache.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv::foundation::util {

// "<user cache folder>/quarvex/<subfolder>", or nothing when neither
// variable names an absolute folder (a relative one would move with the
// working directory, so it is ignored as the XDG rules require). The
// environment is read at every call: a process may repoint it.
std::optional<std::filesystem::path> engine_cache_folder(std::string_view subfolder);

// Creates the folder and its missing parents, each new one readable by the
// owner only (0700), as a per-user cache folder must be, and checks that the
// result is a folder. Returns the reason on failure.
std::optional<std::string> prepare_private_folder(const std::filesystem::path& folder);

}  // namespace qv::foundation::util
