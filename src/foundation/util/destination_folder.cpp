/*
 * Cuts the last component off the path by text alone, then lets stat judge the folder that is
 * left.
 */
#include "foundation/util/destination_folder.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace qv::foundation::util {

int destination_folder_error(const std::string& path) {
    const std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos) return 0;
    // "/x" lives in the root; "a//b" in "a".
    std::string::size_type end = slash;
    while (end > 0 && path[end - 1] == '/') --end;
    // For "/x" `end` is 0, and the empty substring would make stat fail with ENOENT.
    const std::string folder = end == 0 ? std::string("/") : path.substr(0, end);
    struct stat status{};
    if (::stat(folder.c_str(), &status) != 0) return errno;
    return S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
}

}  // namespace qv::foundation::util
