/*
 * Runs one adjudication render inside certified_render and turns the native result into Python
 * objects. The body checks the sizes, fills a PairRequest, renders, shows the pair to the observer
 * if there is one, and only then copies the two images and builds the meta dictionary. Everything
 * from the size check on sits in the callback, so it runs under whatever certified_render sets up
 * for the given certificate.
 */
#include "py/path_tracing/adjudication_pair_call.hpp"

#include <pybind11/numpy.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "py/arguments.hpp"
#include "py/certified_render.hpp"
#include "py/exceptions.hpp"

namespace qv::py::path_tracing {

namespace {

namespace pair_call_body = trace::adjudication::adjudication_pair;

// Copies the pixels into a new array of shape (height, width, 4). The vector must hold exactly
// height * width * 4 bytes, because the copy length comes from the vector: a 3 wide, 2 high image
// needs 24.
pyb::array_t<std::uint8_t> pair_call_rgba8_array(const std::vector<std::uint8_t>& bytes, std::uint32_t width,
                                                  std::uint32_t height) {
    pyb::array_t<std::uint8_t> out({pyb::ssize_t(height), pyb::ssize_t(width), pyb::ssize_t(4)});
    // A new array_t is laid out in C order without gaps, so one flat copy puts every row in its
    // place.
    std::memcpy(out.mutable_data(), bytes.data(), bytes.size());
    return out;
}

// A name that occurs twice keeps its last value, since each entry is a plain dictionary
// assignment.
pyb::dict pair_call_parameters_dict(const std::vector<std::pair<std::string, double>>& parameters) {
    pyb::dict out;
    for (const auto& [name, value] : parameters) out[pyb::str(name)] = pyb::float_(value);
    return out;
}

pyb::dict pair_call_cache_dict(const repro::render_cache::CacheReport& report) {
    pyb::dict out;
    pyb::list hits;
    for (const std::string& label : report.hits) hits.append(pyb::str(label));
    pyb::list misses;
    for (const std::string& label : report.misses) misses.append(pyb::str(label));
    out["hits"] = hits;
    out["misses"] = misses;
    out["bytes_read"] = pyb::int_(report.bytes_read);
    out["bytes_written"] = pyb::int_(report.bytes_written);
    out["wall_ms_saved"] = pyb::float_(report.wall_ms_saved);
    return out;
}

}  // namespace

pyb::object adjudication_pair_call(std::uint32_t width, std::uint32_t height, std::uint32_t spp,
                                   const pyb::object& certificate, const pyb::object& cache,
                                   const AdjudicationPairObserver& observe) {
    return certified_render({.label = pair_call_body::kCaptureLabel}, certificate, [&]() -> pyb::object {
        if (width == 0 || height == 0 || spp == 0)
            raise_exception(PyExc_ValueError, "render_adjudication_pair requires width > 0, height > 0, spp > 0");
        // Width, height and spp are known to be nonzero from here on.
        pair_call_body::PairRequest request;
        request.width = width;
        request.height = height;
        request.spp = spp;
        // A certified render is computed, never restored: its cache argument
        // is not even looked at.
        request.certified = CertificateRequest::from_argument(certificate).wanted();
        if (!request.certified && !cache.is_none()) request.cache = path_argument(cache, "cache");
        auto pair = unwrap(pair_call_body::render_adjudication_pair(request));
        // An empty std::function tests false, so the default argument skips this step. The
        // observer gets the pair while its vectors are still intact and must copy what it wants to
        // keep, because the pair dies with this callback.
        if (observe) observe(pair);
        pyb::dict meta;
        // One scene source: both halves report the same parameters.
        meta["pt"] = pair_call_parameters_dict(pair.parameters);
        // Built a second time rather than shared, so that a caller who edits one dictionary does
        // not change the other.
        meta["raster"] = pair_call_parameters_dict(pair.parameters);
        meta["cache"] = pair_call_cache_dict(pair.cache);
        return pyb::make_tuple(pair_call_rgba8_array(pair.pt_rgba, width, height),
                               pair_call_rgba8_array(pair.raster_rgba, width, height), meta);
    });
}

}  // namespace qv::py::path_tracing
