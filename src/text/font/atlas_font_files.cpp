#include "text/font/atlas_font_files.hpp"

#include <filesystem>
#include <system_error>

#include "text/font/font_file.hpp"

namespace qv::text::font {

namespace fs = std::filesystem;

namespace {

// A plain file name: one path component that names neither the folder
// itself nor its parent.
bool plain_file_name(const fs::path& name) {
    const std::string text = name.string();
    return !text.empty() && text != "." && text != ".." && text.find('/') == std::string::npos;
}

bool is_regular(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);  // follows links
}

}  // namespace

Result<std::vector<FontRequest>, std::string> atlas_font_requests(const std::vector<std::string>& sources,
                                                                  const std::string& base_directory) {
    std::vector<FontRequest> requests;
    requests.reserve(sources.size());
    const fs::path base(base_directory);
    for (const std::string& source : sources) {
        const fs::path written(source);
        std::vector<fs::path> candidates{written, written.is_absolute() ? written : base / written};
        if (plain_file_name(written.filename())) candidates.push_back(base / written.filename());
        bool found = false;
        for (const fs::path& candidate : candidates) {
            if (!is_regular(candidate)) continue;
            const std::string path = candidate.string();
            auto bytes = read_font_file(path);
            if (!bytes) return unexpected("Failed to read atlas font " + path + ": " + bytes.error().text);
            requests.push_back({path, std::move(bytes).value(), 0});
            found = true;
            break;
        }
        if (!found) return unexpected("Atlas font source is unavailable: " + source);
    }
    return requests;
}

Result<FontCollection, std::string> font_collection_from_metrics(const std::vector<std::string>& sources,
                                                                 const std::string& base_directory) {
    auto requests = atlas_font_requests(sources, base_directory);
    if (!requests) return unexpected(std::move(requests).error());
    auto collection = FontCollection::load(std::move(requests).value());
    if (!collection) return unexpected(collection.error().message());
    return std::move(collection).value();
}

}  // namespace qv::text::font
