#pragma once
// The compiled script image (KTBC): a header of five 32-bit little-endian
// words followed by the body. Only the two entry points are used; the magic,
// the reserved word and the recorded body size are read and ignored, and the
// body is whatever follows the header in the stream.
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "mw/mwexcept.h"

class TKtProcessor;

// A script image that cannot be read; the message names the image and the problem.
class EKtImage : public EMwException {
public:
  using EMwException::EMwException;
};

namespace ktimage {

inline constexpr int kHeaderSize = 20;
// "KTBC" read as a little-endian word.
inline constexpr uint32_t kMagic = 0x4342544Bu;

struct Header {
  uint32_t magic = kMagic;
  uint32_t reserved = 0;
  int32_t mainEntry = 0;  // body offset of the main routine
  int32_t stopEntry = 0;  // body offset of the routine run on `stop`
  uint32_t bodySize = 0;  // as recorded; the loader takes the stream's length
};

struct Image {
  Header header;
  std::vector<uint8_t> body;
  // Header and body as one byte string, the header exactly as recorded.
  std::vector<uint8_t> Bytes() const;
};

// Reads the five header words from the stream's position. A stream that ends
// earlier raises EKtImage "Stream read error: ..." naming `name`.
Header ReadHeader(std::istream& stream, const std::string& name);
// Header and body (everything after the header).
Image ReadImage(std::istream& stream, const std::string& name);
Image ReadImageFile(const std::string& path);
// An image from bytes in memory, e.g. one that a tool just built.
Image ParseImage(const std::vector<uint8_t>& bytes, const std::string& name);

struct Entries {
  int32_t mainEntry = 0;
  int32_t stopEntry = 0;
};

// The start-up load: reads the header, hands the rest of the stream to the
// processor as its body and returns the two entry points. Nothing else is
// checked: a malformed body shows itself when it runs.
Entries LoadImage(std::istream& stream, TKtProcessor& processor, const std::string& name);

void WriteImage(std::ostream& stream, const Image& image);
void WriteImageFile(const std::string& path, const Image& image);

}  // namespace ktimage
