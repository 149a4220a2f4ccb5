// The render entry of every Python render that takes `certificate=`: the
// argument is checked before any work, the render runs inside a render
// capture, and the certificate handed to the package is that render's own.
//
//     pyb::object my_render(const pyb::object& size, const pyb::object& certificate) {
//         const std::uint32_t n = u32_argument(size, "size");   // arguments first
//         return certified_render({.label = "my_render"}, certificate, [&] {
//             ... the GPU work, raising on failure ...
//             return result_object;
//         });
//     }
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "repro/certificate/capture.hpp"

namespace qv::py {

namespace pyb = pybind11;

// What a render's `certificate=` argument asks for.
class CertificateRequest {
public:
    // None (or no argument) and False ask for nothing, True for the
    // certificate object, a str or an os.PathLike for the object written to
    // that path. Anything else is refused, before any work, with TypeError
    // "certificate must be None, a bool, a str or an os.PathLike, not int";
    // so is, before any work too, a path the write would refuse without
    // writing: an os.PathLike whose path is not a str (TypeError), a null
    // character in it (ValueError), a folder that is not there (the OSError
    // the write would raise: FileNotFoundError, NotADirectoryError).
    static CertificateRequest from_argument(const pyb::handle& certificate);

    bool wanted() const noexcept { return kind_ != Kind::Nothing; }

    // Asks the package for the certificate of this thread's last finished
    // capture (quarvex.diagnostics.render_certificate()) and, for a path,
    // to write it there (quarvex.certificate.write_certificate(certificate,
    // path)); their exceptions pass unchanged. When the package's
    // degradation sink could not be reached during the capture, the
    // certificate cannot vouch for the render's fallbacks: RuntimeError.
    void emit() const;

private:
    enum class Kind { Nothing, Build, Write };
    CertificateRequest(Kind kind, pyb::object destination) : kind_(kind), destination_(std::move(destination)) {}
    Kind kind_;
    pyb::object destination_;
};

struct CertifiedRender {
    std::string_view label;              // of the capture: the Python function's name
    std::vector<std::uint64_t> owners;   // at most one allocation owner whose live resources count
};

// Checks `certificate`, opens the render capture, runs `render`, finishes
// the capture and emits the certificate of this render; returns what
// `render` returned. An exception from `render` abandons the capture and no
// certificate is made. The capture's records, allocations included, are
// kept per thread, so the certificate is this render's own even though the
// interpreter lock passes to other threads' renders during the capture (in
// the degradation sink's Python calls and in log deliveries).
template <class Render>
auto certified_render(const CertifiedRender& spec, const pyb::handle& certificate, Render&& render) {
    const CertificateRequest request = CertificateRequest::from_argument(certificate);
    auto capture = repro::certificate::begin_render_capture_with_resources(spec.label, spec.owners);
    auto result = std::forward<Render>(render)();
    std::move(capture).finish();
    request.emit();
    return result;
}

}  // namespace qv::py
