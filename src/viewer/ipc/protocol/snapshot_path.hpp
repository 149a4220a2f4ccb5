// Where a remote snapshot may be written. A peer names the file, so the
// name is kept below the output folder the viewer was started with: an
// absolute name, one that climbs out through "..", or one that reaches out
// through a link is refused, and so is an existing file that is not a PNG
// image (the peer could otherwise overwrite anything the viewer may write).
#pragma once

#include <filesystem>
#include <string>

#include "foundation/core/result.hpp"

namespace qv::viewer::ipc::protocol {

// The absolute path to write for `path` below `output_dir` (itself taken as
// an absolute folder), or the refusal: "snapshot_rejected: path outside the
// output folder: {path}" or "snapshot_rejected: {path} exists and is not a
// PNG file" (the target's own entry is looked at, a link is not followed).
Result<std::string, std::string> confine_snapshot_path(const std::filesystem::path& output_dir,
                                                       const std::string& path);

}  // namespace qv::viewer::ipc::protocol
