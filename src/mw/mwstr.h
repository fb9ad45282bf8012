#pragma once
// Helpers for the engine's 8-bit Windows-1252 strings.
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mw {

// Windows-1252 bytes to Unicode and back. Characters that Windows-1252 cannot
// hold become '?'.
QString FromCp1252(std::string_view text);
std::string ToCp1252(const QString& text);

// Case mapping of Windows-1252 text as the Windows ANSI functions do it
// (letters of ASCII and of the Latin-1 range, plus the 0x8A/0x9A, 0x8C/0x9C,
// 0x8E/0x9E and 0x9F/0xFF pairs).
char UpperChar(char c);
char LowerChar(char c);
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);

// Case-insensitive comparison of Windows-1252 text: negative, 0 or positive.
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);

std::string Trim(std::string_view text);

// Splits a text at blanks; a word that begins with a double quote or a back
// quote runs to the next identical quote and loses its quotes. An unclosed
// quote raises EMwException "Quotation mismatch: " + the whole text.
std::vector<std::string> SplitWords(std::string_view text);

// The standard reflected CRC-32 (polynomial 0xEDB88320).
uint32_t Crc32(const void* data, size_t size, uint32_t crc = 0);

}  // namespace mw
