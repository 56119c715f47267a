/*
 * Recognises HEIF files and decodes their primary picture into a QImage that owns its pixels.
 * decode first calls isHeif, then goes from context to image handle to decoded image, returning a
 * null image at the first failure. Each libheif object is held by a unique_ptr with its own
 * deleter, so every early return releases what was acquired so far.
 */
#include "media/HeifImage.h"

#include <QFile>
#include <algorithm>
#include <libheif/heif.h>
#include <memory>

namespace brimvale {

namespace {

struct ContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleRelease {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageRelease {
    void operator()(heif_image* image) const { heif_image_release(image); }
};

} // namespace

bool HeifImage::isHeif(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The file type is marked near the start, so 64 bytes are enough and the rest stays unread.
    // Answers of "unsupported" or "maybe" count as no.
    const QByteArray head = file.read(64);
    const auto result = heif_check_filetype(reinterpret_cast<const uint8_t*>(head.constData()),
                                            static_cast<int>(head.size()));
    return result == heif_filetype_yes_supported;
}

QImage HeifImage::decode(const QString& path, int longest) {
    if (!isHeif(path))
        return {};
    std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    if (!context ||
        heif_context_read_from_file(context.get(), QFile::encodeName(path).constData(), nullptr).code !=
            heif_error_Ok)
        return {};
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok)
        return {};
    // Ownership is taken after the call has succeeded, so the deleter never sees a handle from a
    // failed one.
    std::unique_ptr<heif_image_handle, HandleRelease> handle(rawHandle);
    heif_image* rawImage = nullptr;
    // Interleaved RGBA puts four bytes per pixel in one plane, matching Format_RGBA8888 below.
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr)
            .code != heif_error_Ok)
        return {};
    std::unique_ptr<heif_image, ImageRelease> image(rawImage);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    // Rows may be padded beyond width * 4 bytes, so the stride is passed on to QImage.
    int stride = 0;
    const uint8_t* pixels = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!pixels || width <= 0 || height <= 0)
        return {};
    // A copy, since the pixels belong to the libheif image released on the way out.
    QImage out = QImage(pixels, width, height, stride, QImage::Format_RGBA8888).copy();
    // With longest 512, a 4032 by 3024 picture becomes 512 by 384; smaller pictures are not
    // enlarged.
    if (longest > 0 && std::max(width, height) > longest)
        out = out.scaled(longest, longest, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return out;
}

} // namespace brimvale
