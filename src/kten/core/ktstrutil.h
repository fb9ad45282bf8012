#pragma once
// String and number helpers behind the system object's messages. Indices are
// 0-based; texts are Windows-1252 byte strings.
#include <cstdint>
#include <string>
#include <string_view>

namespace kt {

// Position of the first occurrence of needle in text (case-sensitive), -1 when
// absent or when the needle is empty.
int32_t Pos(std::string_view needle, std::string_view text);
// Up to count characters from index; an index before the start counts from
// the start, one past the end (or a count <= 0) gives an empty text.
std::string Copy(std::string_view text, int32_t index, int32_t count);
// The text without up to count characters from index; an index outside the
// text or a count <= 0 deletes nothing.
std::string Delete(std::string_view text, int32_t index, int32_t count);
std::string ReplaceAll(std::string_view text, std::string_view oldText, std::string_view newText);
// Trimmed, every run of blanks reduced to one, lower case.
std::string NormalizeText(std::string_view text);

// The separator character named by a separator argument: a one-character text
// is that character, "$" and two hexadecimal digits name the character by its
// code (a bad code raises the integer conversion error), any other text
// means character code 0.
char FieldSeparator(std::string_view separator);
// Number of fields: separators + 1, 0 for an empty text.
int32_t FieldCount(std::string_view text, char separator);
// The field at index; empty when there is none.
std::string GetField(std::string_view text, char separator, int32_t index);
// The text with the field at index replaced by value; missing fields up to
// the index are added empty. A negative index leaves the text unchanged.
std::string SetField(std::string_view text, char separator, int32_t index, std::string_view value);

// Parses a decimal number with "." as decimal point (an exponent is allowed,
// blanks around it are ignored); false when the text is no number.
bool ParseDecimal(std::string_view text, double& value);
// value written with `decimals` places (0 to 18), the decimal point replaced
// by separator. Negative zero is written without a sign.
std::string FormatDecimal(double value, int32_t decimals, std::string_view separator);
// a x b or a / b of two decimal texts; empty when either does not parse.
// Division by zero raises EMwException "Floating point division by zero".
std::string MultiplyDecimal(std::string_view a, std::string_view b, int32_t decimals, std::string_view separator);
std::string DivideDecimal(std::string_view a, std::string_view b, int32_t decimals, std::string_view separator);

// Upper-case hexadecimal of the 32-bit pattern, at least `digits` digits.
std::string IntToHex(int32_t value, int32_t digits);
// Decimal with at least `digits` digits, the sign in front of the zeros.
std::string ZeroPadded(int64_t value, int32_t digits);
// Every integer from low to high once, in random order, zero-padded to width
// digits and joined by separator. Empty when high < low; a range of more than
// kMaxRandomSequence numbers raises EMwException.
inline constexpr int64_t kMaxRandomSequence = 1000000;
std::string RandomSequence(int32_t low, int32_t high, int32_t width, std::string_view separator);
// A random integer from 0 to range - 1 (0 when range <= 0).
int32_t Random(int32_t range);
// low + Random(high - low + 1), computed without overflow.
int32_t RandomRange(int32_t low, int32_t high);

// Groups the digits of a count in threes from the right with ".".
std::string GroupThousands(int64_t value);

}  // namespace kt
