/*
 * Decodes JPEG bytes into an RGB888 QImage with libjpeg. The library's fatal error exit is
 * replaced by OnError, which longjmps back to the setjmp in DecodeJpeg. There the decompressor and
 * the pixel buffer are released and a null image is returned, and library messages are dropped.
 */
#include "app/JpegImage.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace talvena {
namespace {

// libjpeg's default error handler ends the process; ours jumps back instead.
struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

// The cast holds because info->err points at errors.base, the first member of an ErrorManager.
[[noreturn]] void OnError(j_common_ptr info) {
  auto* manager = reinterpret_cast<ErrorManager*>(info->err);
  std::longjmp(manager->jump, 1);
}

void OnMessage(j_common_ptr) {}

}  // namespace

QImage DecodeJpeg(const QByteArray& data) {
  if (data.isEmpty()) return {};
  jpeg_decompress_struct info{};
  ErrorManager errors{};
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = OnError;
  errors.base.output_message = OnMessage;
  // Only plain memory lives across the jump; the QImage is made after decoding succeeded.
  unsigned char* volatile pixels = nullptr;
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&info);
    std::free(pixels);
    return {};
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.constData()),
               static_cast<unsigned long>(data.size()));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&info);
    return {};
  }
  // Asks for three bytes per pixel whatever the file holds, to match Format_RGB888 below.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  // For example, an image 163 pixels wide gives rows of 489 bytes with no padding, and the QImage
  // below is told that stride.
  const size_t stride = static_cast<size_t>(info.output_width) * 3;
  pixels = static_cast<unsigned char*>(std::malloc(stride * info.output_height));
  if (pixels == nullptr) {
    jpeg_destroy_decompress(&info);
    return {};
  }
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = pixels + stride * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  QImage image(pixels, static_cast<int>(info.output_width), static_cast<int>(info.output_height),
               static_cast<qsizetype>(stride), QImage::Format_RGB888);
  // The QImage above only wraps pixels; copy() takes data of its own before the buffer is freed.
  QImage copy = image.copy();
  jpeg_destroy_decompress(&info);
  std::free(pixels);
  return copy;
}

}  // namespace talvena
