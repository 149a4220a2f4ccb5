#include "vector/geos/geos_handles.hpp"

namespace qv::vector::geos {

namespace {

void keep_message(const char* message, void* text) {
    *static_cast<std::string*>(text) = message != nullptr ? message : "";
}

}  // namespace

Context::Context() : handle_(GEOS_init_r()) {
    if (handle_ != nullptr) GEOSContext_setErrorMessageHandler_r(handle_, &keep_message, &message_);
}

Context::~Context() {
    if (handle_ != nullptr) finishGEOS_r(handle_);
}

}  // namespace qv::vector::geos
