// Whether a file could be written at a path as far as its folder goes:
// checked before the work that produces the file, so a destination whose
// folder is missing is refused before that work instead of after it. The
// write itself still reports its own failures (the folder may change in
// between; permissions are left to it).
#pragma once

#include <string>

namespace qv::foundation::util {

// 0 when the folder of `path` (the working folder for a bare name) is an
// existing folder, links followed; else the errno a create there would
// fail with: ENOENT for a missing one, ENOTDIR for a file in its place, or
// the code of the status call that failed.
int destination_folder_error(const std::string& path);

}  // namespace qv::foundation::util
