// device_probe(): the first adapter of a backend set, as a dictionary.
#include "gpu/diagnostics/device_probe.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"

namespace qv::py::diagnostics {

namespace {

// Turns an optional backend name into a probe request, runs the probe and maps its outcome to one
// of two dictionaries. Finding no adapter is a normal result, reported through status, whereas an
// unknown backend name or a failed probe raises. Callers should read status first, since it is the
// only key the two dictionaries share.
gpu::diagnostics::ProbeRequest probe_request_from(const pyb::object& backend) {
    gpu::diagnostics::ProbeRequest request;
    const std::optional<std::string> given = optional_text_argument(backend, "backend");
    // None returns the default request, with neither backend nor as_written set here.
    if (!given) return request;
    const std::string& text = *given;
    request.backend = unwrap(gpu::diagnostics::parse_probe_backend(text));
    // Keeps the caller's own spelling beside the parsed backend, and is reached only once parsing
    // has succeeded.
    request.as_written = text;
    return request;
}

pyb::dict found_dict(const gpu::diagnostics::ProbeFound& found) {
    const auto& a = found.adapter;
    pyb::dict d;
    d["status"] = "ok";
    d["name"] = a.name;
    d["vendor"] = a.vendor;
    d["device"] = a.device;
    d["device_type"] = std::string(gpu::display_name(a.device_type));
    d["backend"] = std::string(gpu::display_name(a.backend));
    d["driver"] = a.driver;
    d["driver_info"] = a.driver_info;
    d["software_fallback"] = found.software_fallback;
    return d;
}

pyb::dict no_adapter_dict(const gpu::diagnostics::ProbeNoAdapter& none) {
    pyb::dict d;
    d["status"] = "no_adapter";
    d["reason"] = none.reason;
    d["remediation"] = none.remediation;
    return d;
}

pyb::dict device_probe(const pyb::object& backend) {
    const auto request = probe_request_from(backend);
    auto outcome = unwrap(gpu::diagnostics::probe_devices(request));
    if (const auto* found = std::get_if<gpu::diagnostics::ProbeFound>(&outcome)) return found_dict(*found);
    // Whatever is not ProbeFound is taken to be ProbeNoAdapter. std::get throws on any other
    // alternative, so a new outcome type needs its own branch above.
    return no_adapter_dict(std::get<gpu::diagnostics::ProbeNoAdapter>(outcome));
}

}  // namespace

void contribute_device_probe(BindingCatalog& catalog) {
    catalog.add_function("device_probe", [](pyb::module_& m) {
        return pyb::cpp_function(&device_probe, pyb::name("device_probe"), pyb::scope(m),
                                 pyb::arg("backend") = pyb::none(),
                                 pyb::doc(signature_doc("device_probe", "backend=None").c_str()));
    });
}

}  // namespace qv::py::diagnostics
