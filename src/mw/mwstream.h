#pragma once
// A small stream family: the abstract stream with Read/Write/Seek, a file
// stream and a memory stream. Counts and positions are 64-bit; Read and Write
// may move fewer bytes than asked (a short read at the end of the data is not
// an error); ReadBuffer/WriteBuffer raise when the full count cannot be moved.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TMwStream {
public:
  enum Origin : int { soBeginning = 0, soCurrent = 1, soEnd = 2 };

  virtual ~TMwStream() = default;
  // Reads up to count bytes into buffer; answers the number read (0 at the end).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Writes up to count bytes; answers the number written.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Moves the position; answers the new position.
  virtual int64_t Seek(int64_t offset, int origin) = 0;

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t position) { Seek(position, soBeginning); }
  // Built on Seek: the end position, the current position restored.
  virtual int64_t Size();

  // Read/Write exactly count bytes or raise EMwException "Stream read error"
  // / "Stream write error".
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies count bytes from source's current position (count <= 0: the whole
  // source from position 0). Answers the number copied; raises on a short read.
  int64_t CopyFrom(TMwStream& source, int64_t count);
  // Reads the rest of the stream from the current position.
  std::string ReadAll();
};

// A file on disk. Open errors raise EMwException
// "Cannot open file "<path>". <reason>".
class TMwFileStream : public TMwStream {
public:
  enum Mode { fmOpenRead, fmOpenReadWrite, fmCreate };
  TMwFileStream(const std::string& path, Mode mode);
  ~TMwFileStream() override;
  TMwFileStream(const TMwFileStream&) = delete;
  TMwFileStream& operator=(const TMwFileStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, int origin) override;
  int64_t Size() override;
  const std::string& FileName() const { return path_; }

private:
  std::string path_;
  int fd_ = -1;
};

// Bytes in memory. Seeking beyond the end is allowed; a write there fills the
// gap with zeros.
class TMwMemoryStream : public TMwStream {
public:
  TMwMemoryStream() = default;
  explicit TMwMemoryStream(std::string data) : data_(std::move(data)) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, int origin) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }

  const std::string& Data() const { return data_; }
  std::string& Data() { return data_; }
  void Clear() { data_.clear(); position_ = 0; }

private:
  std::string data_;
  int64_t position_ = 0;
};

// Reads a whole file into memory; raises the file stream's errors.
std::string MwReadFile(const std::string& path);
// Writes a whole file (created or truncated).
void MwWriteFile(const std::string& path, const std::string& data);
