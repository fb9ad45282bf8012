/*
 * Reads and writes KTBC script images. The five header words are read and written as little-endian
 * 32-bit values, and the body is whatever follows the header in the stream, regardless of the
 * recorded bodySize. ReadImage, ReadImageFile and ParseImage all run ReadHeader and then ReadRest.
 * LoadImage does the same but hands the body straight to the processor instead of keeping it.
 */
#include "kten/script/ktimage.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "kten/script/ktprocessor.h"

namespace ktimage {
namespace {

// Builds the word byte by byte, so the result does not depend on the host's byte order.
uint32_t Word(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutWord(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Reads 64 KiB chunks until the stream fails, keeping the short last chunk through gcount.
// Reaching the end sets eofbit and failbit, which ends the loop normally; only badbit is reported
// as a read error.
std::vector<uint8_t> ReadRest(std::istream& stream, const std::string& name) {
  std::vector<uint8_t> body;
  char chunk[65536];
  for (;;) {
    stream.read(chunk, sizeof chunk);
    body.insert(body.end(), chunk, chunk + stream.gcount());
    if (!stream) break;
  }
  if (stream.bad()) throw EKtImage("Stream read error: the body of the script image \"" + name + "\" cannot be read");
  return body;
}

}  // namespace

std::vector<uint8_t> Image::Bytes() const {
  std::vector<uint8_t> out;
  out.reserve(kHeaderSize + body.size());
  PutWord(out, header.magic);
  PutWord(out, header.reserved);
  PutWord(out, uint32_t(header.mainEntry));
  PutWord(out, uint32_t(header.stopEntry));
  PutWord(out, header.bodySize);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Header ReadHeader(std::istream& stream, const std::string& name) {
  uint8_t raw[kHeaderSize];
  stream.read(reinterpret_cast<char*>(raw), kHeaderSize);
  std::streamsize got = stream.gcount();
  if (got != kHeaderSize)
    throw EKtImage("Stream read error: the script image \"" + name + "\" holds " + std::to_string(got) +
                   " bytes, too few for its " + std::to_string(kHeaderSize) + "-byte header");
  Header h;
  h.magic = Word(raw);
  h.reserved = Word(raw + 4);
  h.mainEntry = int32_t(Word(raw + 8));
  h.stopEntry = int32_t(Word(raw + 12));
  h.bodySize = Word(raw + 16);
  return h;
}

Image ReadImage(std::istream& stream, const std::string& name) {
  Image image;
  image.header = ReadHeader(stream, name);
  image.body = ReadRest(stream, name);
  return image;
}

Image ReadImageFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw EKtImage("Cannot open the script image \"" + path + "\"");
  return ReadImage(file, path);
}

Image ParseImage(const std::vector<uint8_t>& bytes, const std::string& name) {
  std::istringstream stream(std::string(bytes.begin(), bytes.end()));
  return ReadImage(stream, name);
}

Entries LoadImage(std::istream& stream, TKtProcessor& processor, const std::string& name) {
  Header h = ReadHeader(stream, name);
  processor.LoadFromBytes(ReadRest(stream, name));
  return {h.mainEntry, h.stopEntry};
}

void WriteImage(std::ostream& stream, const Image& image) {
  std::vector<uint8_t> bytes = image.Bytes();
  stream.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The state is checked after close, so a failed open, a failed write and a failed flush on close
// all raise EKtImage.
void WriteImageFile(const std::string& path, const Image& image) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (file) WriteImage(file, image);
  file.close();
  if (!file) throw EKtImage("Cannot write the script image \"" + path + "\"");
}

}  // namespace ktimage
