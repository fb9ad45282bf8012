#pragma once
// Exceptions shared by every part of the program. Strings are 8-bit
// Windows-1252 byte strings, as the course files hold them.
#include <cstdint>
#include <stdexcept>
#include <string>

// A failed operation with an English message; shown by the default error box
// when it leaves a script run.
class EMwException : public std::runtime_error {
public:
  explicit EMwException(const std::string& message) : std::runtime_error(message) {}
};

// An exception carrying a 32-bit code; its message is "Error code = <code>".
class EMwCodeException : public EMwException {
public:
  explicit EMwCodeException(int32_t code)
      : EMwException("Error code = " + std::to_string(code)), code_(code) {}
  EMwCodeException(int32_t code, const std::string& message) : EMwException(message), code_(code) {}
  int32_t Code() const { return code_; }

private:
  int32_t code_;
};
