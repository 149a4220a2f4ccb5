// The file readers of the frame fixture. They live here, not in the header,
// so that the OpenEXR and libpng headers are parsed once rather than in every
// test that includes the fixture.
#include "support/frame_fixture.hpp"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <png.h>

namespace qv::render::frames::testing {

Png decode_png(const std::string& path) {
    Png out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << "libpng: " << image.message << " (" << path << ")";
        return out;
    }
    image.format = PNG_FORMAT_RGBA;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) ADD_FAILURE() << "libpng: " << image.message;
    out.width = image.width;
    out.height = image.height;
    return out;
}

std::map<std::string, ExrChannel> read_exr(const std::string& path) {
    std::map<std::string, ExrChannel> out;
    Imf::InputFile file(path.c_str());
    const Imath::Box2i window = file.header().dataWindow();
    const int width = window.max.x - window.min.x + 1;
    const int height = window.max.y - window.min.y + 1;
    Imf::FrameBuffer frame;
    for (auto it = file.header().channels().begin(); it != file.header().channels().end(); ++it) {
        ExrChannel& channel = out[it.name()];
        channel.linear = it.channel().pLinear;
        channel.samples.resize(static_cast<std::size_t>(width) * height);
        frame.insert(it.name(), Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(channel.samples.data()), sizeof(float),
                                           sizeof(float) * width));
    }
    file.setFrameBuffer(frame);
    file.readPixels(window.min.y, window.max.y);
    return out;
}

}  // namespace qv::render::frames::testing
