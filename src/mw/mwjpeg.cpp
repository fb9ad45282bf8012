// JPEG decoding with libjpeg. libjpeg reports fatal errors through a callback
// that must not return; it leaves through longjmp. The setjmp sits in a
// function whose frame holds only plain C data, and the only C++ code that
// runs between setjmp and the end (the row allocator) finishes before libjpeg
// is called again, so no longjmp ever skips a C++ destructor.
#include <csetjmp>
#include <cstdio>
#include <cstring>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "mw/mwexcept.h"
#include "mw/mwpicture.h"

namespace {

struct JpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX + 32];
};

extern "C" void JpegErrorExit(j_common_ptr cinfo) {
  auto* error = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, error->message);
  std::longjmp(error->jump, 1);
}

extern "C" void JpegSilent(j_common_ptr) {}

// Hostile progressive files can hold thousands of scans, each a full pass
// over the image; real pictures have a few dozen at most.
constexpr int kMaxScans = 400;

extern "C" void JpegProgress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxScans) {
    auto* error = reinterpret_cast<JpegError*>(cinfo->err);
    std::snprintf(error->message, sizeof error->message, "too many scans");
    std::longjmp(error->jump, 1);
  }
}

// Called once the size is known; answers the first row and the row stride,
// or nullptr to refuse.
using RowAllocator = unsigned char* (*)(void* context, int width, int height, int* stride);

struct DecodeResult {
  bool cmyk;
  bool adobeInverted;
  int rows;
};

// Plain C data only in this frame: see the note at the top.
int DecodeJpegRaw(const unsigned char* data, unsigned long size, RowAllocator allocate, void* context,
                  DecodeResult* result, char* message, size_t messageSize) {
  jpeg_decompress_struct cinfo;
  JpegError error;
  jpeg_progress_mgr progress;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&error.pub);
  error.pub.error_exit = JpegErrorExit;
  error.pub.output_message = JpegSilent;
  error.message[0] = '\0';
  progress.progress_monitor = JpegProgress;
  if (setjmp(error.jump)) {
    std::snprintf(message, messageSize, "%s", error.message);
    jpeg_destroy_decompress(&cinfo);
    return -1;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.progress = &progress;
  cinfo.mem->max_memory_to_use = 256L * 1024 * 1024;
  jpeg_mem_src(&cinfo, data, size);
  jpeg_read_header(&cinfo, TRUE);
  result->cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  result->adobeInverted = cinfo.saw_Adobe_marker;
  cinfo.out_color_space = result->cmyk ? JCS_CMYK : JCS_EXT_BGRA;
  if (static_cast<int64_t>(cinfo.image_width) * cinfo.image_height > kMwMaxPicturePixels) {
    std::snprintf(message, messageSize, "image too large (%ux%u)", cinfo.image_width, cinfo.image_height);
    jpeg_destroy_decompress(&cinfo);
    return -2;
  }
  jpeg_start_decompress(&cinfo);
  int stride = 0;
  unsigned char* rows = allocate(context, static_cast<int>(cinfo.output_width),
                                 static_cast<int>(cinfo.output_height), &stride);
  if (!rows) {
    std::snprintf(message, messageSize, "out of memory");
    jpeg_destroy_decompress(&cinfo);
    return -2;
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = rows + static_cast<size_t>(cinfo.output_scanline) * static_cast<size_t>(stride);
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
  }
  result->rows = static_cast<int>(cinfo.output_scanline);
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return 0;
}

unsigned char* AllocateImage(void* context, int width, int height, int* stride) {
  auto* image = static_cast<QImage*>(context);
  *image = QImage(width, height, QImage::Format_RGB32);
  if (image->isNull()) return nullptr;
  image->fill(Qt::black);
  *stride = static_cast<int>(image->bytesPerLine());
  return image->bits();
}

}  // namespace

QImage MwDecodeJpeg(const void* data, size_t size) {
  QImage image;
  DecodeResult result{};
  char message[JMSG_LENGTH_MAX + 64];
  int rc = DecodeJpegRaw(static_cast<const unsigned char*>(data), static_cast<unsigned long>(size), AllocateImage,
                         &image, &result, message, sizeof message);
  if (rc == -2) throw EMwException(std::string("JPEG ") + message);
  if (rc != 0) throw EMwException(std::string("JPEG error: ") + message);
  if (result.cmyk) {
    // Four bytes C, M, Y, K per pixel in place; Adobe files store them inverted.
    for (int y = 0; y < image.height(); ++y) {
      unsigned char* p = image.scanLine(y);
      for (int x = 0; x < image.width(); ++x, p += 4) {
        int c = p[0], m = p[1], ye = p[2], k = p[3];
        if (!result.adobeInverted) c = 255 - c, m = 255 - m, ye = 255 - ye, k = 255 - k;
        unsigned char r = static_cast<unsigned char>(c * k / 255), g = static_cast<unsigned char>(m * k / 255),
                      b = static_cast<unsigned char>(ye * k / 255);
        p[0] = b, p[1] = g, p[2] = r, p[3] = 0xFF;
      }
    }
  }
  return image;
}
