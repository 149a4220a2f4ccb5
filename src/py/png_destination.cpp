#include "py/png_destination.hpp"

#include "py/arguments.hpp"
#include "terrain/spike/png_file.hpp"

namespace qv::py {

std::string png_destination_argument(const pyb::handle& value, const char* name, ErrorText text) {
    std::string path = path_argument(value, name);
    if (auto usable = qv::terrain::spike::check_png_destination(path); !usable) {
        raise_as(PyExc_RuntimeError, usable.error(), text);
    }
    return path;
}

}  // namespace qv::py
