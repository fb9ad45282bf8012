// Decodes arbitrary bytes as a JPEG and as a Windows bitmap: bad data must end
// in the decoders' exceptions, never a crash, a hang or a giant allocation.
#include <cstddef>
#include <cstdint>

#include "mw/mwexcept.h"
#include "mw/mwpicture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    QImage image = MwDecodeJpeg(data, size);
    if (!image.isNull()) (void)image.pixel(0, 0);
  } catch (const EMwException&) {
  }
  try {
    QImage image = MwDecodeBmp(data, size);
    if (!image.isNull()) (void)image.pixel(image.width() - 1, image.height() - 1);
  } catch (const EMwException&) {
  }
  return 0;
}
