// The folder remote COG downloads are cached in. It lives under the system
// temporary directory, which other local users share, so it is per user and
// private: "quarvex-<uid>/cog_cache", both levels made 0700, and an existing
// level is used only when it is a real folder (not a link) owned by this user
// and writable by nobody else. Otherwise another user could plant a file
// under a predictable name, or swap the folder for a link to somewhere else.
#pragma once

#include <filesystem>

#include "geo/gis/gis_error.hpp"

namespace qv::geo::scene_domain {

// The temporary directory (TMPDIR, else /tmp) joined with "quarvex-" and the
// effective user id, then "cog_cache".
std::filesystem::path cog_cache_folder_path();

// Makes the folder (both levels) when missing and checks each level as
// above; Io "io: cannot create COG cache dir: " and the reason otherwise.
// Nothing is written through a link or changed in a refused folder.
gis::GisResult<std::filesystem::path> prepare_cog_cache_folder();

}  // namespace qv::geo::scene_domain
