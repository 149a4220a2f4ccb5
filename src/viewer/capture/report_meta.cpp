#include "viewer/capture/report_meta.hpp"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <span>
#include <system_error>
#include <utility>

#include "foundation/crypto/sha256.hpp"
#include "foundation/json/json_reader.hpp"
#include "foundation/json/object_edit.hpp"
#include "foundation/json/pretty_writer.hpp"
#include "foundation/util/console_lines.hpp"
#include "formats/files/regular_file.hpp"
#include "shaders/library.hpp"
#include "viewer/capture/report_files.hpp"

namespace qv::viewer::capture {

namespace {

// The report's names of the shaders and the texts the engine runs under
// them. The report keeps its historical names; a name without a text here
// is written as null, never as the digest of nothing.
struct ShaderName {
    std::string_view report;
    std::string_view embedded;  // empty: not a shader of this engine
};
constexpr std::array<ShaderName, 10> kShaderNames = {{
    {"ssao/common.wgsl", "src/shaders/screen_space/ao_common.wgsl"},
    {"ssao/ssao.wgsl", "src/shaders/screen_space/ssao_kernel.wgsl"},
    {"ssao/gtao.wgsl", "src/shaders/screen_space/gtao_kernel.wgsl"},
    {"ssao/composite.wgsl", "src/shaders/screen_space/ao_composite.wgsl"},
    {"filters/bilateral_separable.wgsl", "src/shaders/screen_space/ao_blur.wgsl"},
    {"temporal/resolve_ao.wgsl", "src/shaders/screen_space/ao_temporal.wgsl"},
    {"hzb_build", "src/shaders/screen_space/hzb_build.wgsl"},
    {"ssao", "src/shaders/screen_space/ssao_kernel.wgsl"},
    // The viewer's geometry pass packs the G-buffer in one program; there
    // is no separate common part.
    {"gbuffer_common", ""},
    {"gbuffer_pack", "src/shaders/viewer/gbuffer_geometry.wgsl"},
}};
constexpr std::size_t kAmbientOcclusionShaderCount = 6;

std::string folder_path(std::string_view folder, std::string_view name) {
    return (std::filesystem::path(std::string(folder)) / std::string(name)).string();
}

Result<void> make_folder(std::string_view folder) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(std::string(folder)), ec);
    if (ec) return unexpected(Error::from_os(ec.value()));
    return {};
}

// The record to merge into: the file's object, or an empty one when there
// is no file. A file that is not an object is moved aside first.
Result<json::Value> read_record(std::string_view folder, const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return json::make_object();
    auto text = formats::read_regular_file(path, kMaxReportMetaBytes, "report file");
    if (!text) return unexpected(Error::io("read " + path).caused_by(std::move(text).error()));
    auto parsed = json::parse(*text);
    if (parsed && parsed->kind == json::Kind::Object) return std::move(*parsed);
    const std::string bad = folder_path(folder, kReportMetaBadName);
    std::error_code ec;
    std::filesystem::rename(path, bad, ec);
    if (ec)
        util::print_line_err("[P5] Warning: " + path + " is not a JSON object and could not be kept as " + bad +
                             " (" + std::system_category().message(ec.value()) + "); it is replaced");
    else
        util::print_line_err("[P5] Warning: " + path + " is not a JSON object; kept as " + bad);
    return json::make_object();
}

Result<void> write_record(const std::string& path, const json::Value& record) {
    auto written = replace_file_text(path, json::pretty_sorted_text(record));
    if (!written) return unexpected(Error::io("create " + path).caused_by(std::move(written).error()));
    return {};
}

}  // namespace

json::Value metric_value(double value) {
    if (!std::isfinite(value)) return json::Value{};
    return json::make_double(value);
}

json::Value metric_value(float value) { return metric_value(static_cast<double>(value)); }

std::optional<std::string> report_shader_hash(std::string_view report_name) {
    for (const ShaderName& name : kShaderNames) {
        if (name.report != report_name) continue;
        if (name.embedded.empty()) return std::nullopt;
        const std::optional<std::string_view> text = shaders::library_text(name.embedded);
        if (!text) return std::nullopt;
        const crypto::Sha256Digest digest = crypto::sha256(*text);
        return crypto::to_hex(digest);
    }
    return std::nullopt;
}

json::Value ambient_occlusion_shader_hashes() {
    json::Value hashes = json::make_object();
    for (std::size_t i = 0; i < kAmbientOcclusionShaderCount; ++i) {
        const std::optional<std::string> hash = report_shader_hash(kShaderNames[i].report);
        json::set_member(hashes, kShaderNames[i].report, hash ? json::make_string(*hash) : json::Value{});
    }
    return hashes;
}

Result<void> write_report_meta(std::string_view folder, const ReportUpdate& update,
                               const ReflectionReportRules& rules) {
    QV_TRY(make_folder(folder));
    const std::string path = folder_path(folder, kReportMetaName);
    auto record = read_record(folder, path);
    if (!record) return unexpected(std::move(record).error());
    json::set_member(*record, "hashes", ambient_occlusion_shader_hashes());
    if (update) update(*record);
    if (record->kind != json::Kind::Object) *record = json::make_object();
    if (rules.complete) rules.complete(*record);
    const std::string status = rules.status ? rules.status(*record) : std::string("FAIL: trace_stats_unavailable");
    if (json::Value* ssr = json::find_member(*record, "ssr"); ssr && ssr->kind == json::Kind::Object)
        json::set_member(*ssr, "status", json::make_string(status));
    json::set_member(*record, "ssr_status", json::make_string(status));
    json::set_member(*record, "status", json::make_string(status));
    QV_TRY(write_record(path, *record));
    util::print_line_out("[P5] Wrote " + path);
    return {};
}

Result<void> write_p5_meta(const ReportUpdate& update) {
    return write_report_meta(kReportDirectory, update, reflection_report_rules());
}

}  // namespace qv::viewer::capture
