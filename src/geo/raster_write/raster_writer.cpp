/*
 * Takes a raster from request to verified file. Options and layout are settled first; then a
 * working file is created, written, closed, read back and compared with the request. Without
 * overwrite the working file is the target itself; with overwrite it is a temporary sibling,
 * renamed over the target once verified and then checked again under its final name. CreatedFile
 * owns the working file throughout, so any return before keep() removes it.
 */
#include "geo/raster_write/raster_writer.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "formats/files/output_file.hpp"
#include "geo/gis/raster_values.hpp"
#include "geo/raster_write/encoder_status.hpp"
#include "geo/raster_write/post_write.hpp"
#include "geo/raster_write/tiff_writer.hpp"
#include "geo/raster_write/write_checks.hpp"
#include "geo/tiff_metadata/raster_info_reader.hpp"

namespace qv::geo::raster_write {

namespace {

using gis::GisError;

// A file this call created, removed again unless kept.
class CreatedFile {
public:
    CreatedFile(formats::files::OutputFile file, std::filesystem::path path)
        : file_(std::move(file)), path_(std::move(path)) {}
    // Two copies would both unlink the same path. Deleting the copy operations also leaves the
    // class without a move, which is why it travels in a unique_ptr.
    CreatedFile(const CreatedFile&) = delete;
    CreatedFile& operator=(const CreatedFile&) = delete;
    ~CreatedFile() {
        (void)file_.close();
        // Best effort: the failure that led here is what the caller reports.
        if (!kept_) (void)::unlink(path_.c_str());
    }

    formats::files::OutputFile& file() noexcept { return file_; }
    const std::filesystem::path& path() const noexcept { return path_; }
    // To be called only when the file has passed its check or has been renamed away from path_.
    void keep() noexcept { kept_ = true; }

private:
    formats::files::OutputFile file_;
    std::filesystem::path path_;
    bool kept_ = false;
};

gis::GisResult<std::unique_ptr<CreatedFile>> create_working_file(const std::filesystem::path& target, bool overwrite) {
    if (!overwrite) {
        // Creation itself detects an existing target, so one that appears after the earlier path
        // check still ends as already_exists instead of being overwritten.
        auto file = formats::files::OutputFile::create_new(target.native());
        if (!file.ok()) {
            if (file.error().os_code() == EEXIST) return gis::fail(GisError::already_exists(target));
            return gis::fail(GisError::write_failed(file.error().message()));
        }
        return std::make_unique<CreatedFile>(std::move(file).value(), target);
    }
    const std::string pid = std::to_string(static_cast<long>(::getpid()));
    // Process id 77 and random value 42 give the unique part "77-0000002a"; the id keeps names of
    // concurrently running processes apart. The eight hex digits and their terminator fit the
    // 16-byte buffer.
    auto created = formats::files::create_unique([&](std::uint32_t random) {
        char token[16];
        std::snprintf(token, sizeof token, "%08x", static_cast<unsigned>(random));
        return temporary_sibling_path(target, pid + "-" + token).native();
    });
    if (!created.ok()) return gis::fail(GisError::write_failed(created.error().message()));
    auto& [file, name] = *created;
    return std::make_unique<CreatedFile>(std::move(file), std::filesystem::path(name));
}

// The reader's refusal of a written file is a failed verification.
gis::GisResult<gis::RasterInfo> read_back(const std::filesystem::path& path) {
    auto info = tiff_metadata::read_raster_info(path);
    if (!info.ok()) return gis::fail(GisError::post_write_validation_failed(info.error().display()));
    return info;
}

}  // namespace

gis::GisResult<gis::RasterInfo> write_raster(const std::filesystem::path& path, gis::RasterArray array,
                                             WriteRasterOptions options) {
    QV_TRY(validate_driver(options.driver));
    QV_TRY(validate_output_path(path, options.overwrite));
    // Runs ahead of the nodata and layout checks so that they judge the options as this step
    // leaves them.
    QV_TRY(apply_like_info(array, options));
    QV_TRY(validate_nodata(array, options.nodata));
    // The file declares the nodata its samples can hold: a float32 raster
    // written with -88.8888 stores the float32 nearest it, whose text every
    // reader then compares equal to the samples.
    options.nodata = gis::raster_values::nodata_keys(array.dtype(), options.nodata);
    // The last check before anything is created, so a layout refused here leaves no file behind.
    QV_TRY(check_tiff_layout(array, options));

    auto working = create_working_file(path, options.overwrite);
    QV_TRY(working);
    CreatedFile& file = **working;
    QV_TRY(write_tiff_to(file.file(), array, options));
    // Closed explicitly because the destructor ignores the result of close: a write error that
    // shows up only then must end the call, and the reader needs the complete file.
    QV_TRY(from_encoder(file.file().close()));

    auto written = read_back(file.path());
    QV_TRY(written);
    QV_TRY(validate_post_write(*written, array, options, file.path()));
    // The file already has its final name, so passing the check is all that was left before
    // keeping it.
    if (!options.overwrite) {
        file.keep();
        return written;
    }

    // The rename replaces the target in one step. Until then the old file is untouched, and a
    // failure here removes only the temporary one.
    if (::rename(file.path().c_str(), path.c_str()) != 0) {
        return gis::fail(GisError::write_failed(Error::from_os(errno).message()));
    }
    // The temporary name no longer exists, so there is nothing left to remove. An error from the
    // second check is reported with the new file already in the target's place.
    file.keep();
    auto replaced = read_back(path);
    QV_TRY(replaced);
    QV_TRY(validate_post_write(*replaced, array, options, path));
    return replaced;
}

}  // namespace qv::geo::raster_write
