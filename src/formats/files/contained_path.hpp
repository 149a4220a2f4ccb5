// Names that a file gives for other files (an OBJ's material library, a
// glTF's buffers) come from the file, not from the caller: they may lead only
// to files inside the naming file's folder. The check follows symbolic links,
// so a link inside the folder pointing out of it leads nowhere either.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv::formats::files {

// Whether `name` is a plain relative name: not empty, not absolute, no ".."
// component, no NUL byte.
bool is_plain_relative_name(std::string_view name);

enum class ContainedPathKind {
    Inside,   // resolves to a file or folder inside `folder`
    Missing,  // names nothing that exists (or the folder does not exist)
    Outside,  // not a plain relative name, or resolves outside `folder`
};

struct ContainedPath {
    ContainedPathKind kind = ContainedPathKind::Missing;
    // The resolved path when Inside.
    std::string resolved;
};

// `name` looked up in `folder` ("" is the current folder), links resolved.
ContainedPath resolve_inside_folder(std::string_view folder, std::string_view name);

}  // namespace qv::formats::files
