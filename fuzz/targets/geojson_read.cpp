// Local GeoJSON files read into features and their metadata record: the
// whole reader (file, text, layer, normalisation, CRS, box filter, limit,
// columns, summaries) and the record's JSON form, without and with every
// option. The input sits behind a link named x.geojson, since the reader
// chooses its driver by the extension.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "geo/vector_info/vector_info_json.hpp"
#include "geo/vector_read/read_vector.hpp"
#include "support/check.hpp"
#include "support/input_file.hpp"

namespace {

// A folder of its own holding the one link, removed when the process ends.
class LinkedInput {
public:
    LinkedInput() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quarvex-fuzz-geojson-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        folder_ = pattern;
        link_ = folder_ / "x.geojson";
    }
    ~LinkedInput() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    const std::filesystem::path& write(const std::uint8_t* data, std::size_t size) {
        const std::string& target = file_.write(data, size);
        if (!linked_) {
            std::filesystem::create_symlink(target, link_);
            linked_ = true;
        }
        return link_;
    }

private:
    qv::fuzz::InputFile file_;
    std::filesystem::path folder_;
    std::filesystem::path link_;
    bool linked_ = false;
};

void check_read(const qv::geo::gis::GisResult<qv::geo::vector_read::VectorReadResult>& read) {
    if (!read.ok()) return;
    const qv::geo::vector_info::VectorInfo& info = read->info;
    QV_FUZZ_CHECK(info.feature_count == read->features.size());
    QV_FUZZ_CHECK(info.warnings == read->warnings);
    for (const nlohmann::json& feature : read->features) {
        QV_FUZZ_CHECK(feature.is_object());
        QV_FUZZ_CHECK(feature.at("type") == "Feature");
        QV_FUZZ_CHECK(feature.at("properties").is_object());
        QV_FUZZ_CHECK(feature.contains("geometry"));
    }
    QV_FUZZ_CHECK(!read->features.empty() || (!info.bounds && info.geometry_type == "Empty"));
    (void)qv::geo::vector_info::vector_info_json(info).dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static LinkedInput input;
    const std::filesystem::path& path = input.write(data, size);
    check_read(qv::geo::vector_read::read_vector(path));
    qv::geo::vector_read::VectorReadOptions options;
    options.layer = "x";
    options.columns = std::vector<std::string>{"name", "id"};
    options.bbox = qv::geo::gis::Bounds{-10, -10, 10, 10};
    options.limit = 2;
    check_read(qv::geo::vector_read::read_vector(path, options));
    return 0;
}
