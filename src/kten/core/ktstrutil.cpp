/*
 * Implements the text, field, decimal, hexadecimal and random helpers of the header as free
 * functions that take views and return new strings, leaving their inputs untouched. GetField and
 * SetField both split through the local Fields helper, so their field numbering agrees with
 * FieldCount. MultiplyDecimal and DivideDecimal parse with ParseDecimal and write with
 * FormatDecimal. The random functions share one generator, seeded once from std::random_device on
 * first use.
 */
#include "kten/core/ktstrutil.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "kten/config/ktconfig.h"
#include "mw/mwexcept.h"
#include "mw/mwstr.h"

namespace kt {

// Offsets are bytes from the start of text; a needle longer than the text is simply not found.
int32_t Pos(std::string_view needle, std::string_view text) {
  if (needle.empty()) return -1;
  size_t p = text.find(needle);
  return p == std::string_view::npos ? -1 : static_cast<int32_t>(p);
}

// Index and count are clamped into the text in 64 bits, so index + count cannot overflow and a
// negative index keeps the full count from the start: Copy("abcdef", -2, 3) gives "abc".
std::string Copy(std::string_view text, int32_t index, int32_t count) {
  int64_t len = static_cast<int64_t>(text.size());
  int64_t from = std::clamp<int64_t>(index, 0, len);
  int64_t n = std::clamp<int64_t>(count, 0, len - from);
  return std::string(text.substr(static_cast<size_t>(from), static_cast<size_t>(n)));
}

// A count running past the end is cut at the end: Delete("abcdef", 4, 10) gives "abcd".
std::string Delete(std::string_view text, int32_t index, int32_t count) {
  int64_t len = static_cast<int64_t>(text.size());
  if (index < 0 || index >= len || count <= 0) return std::string(text);
  int64_t n = std::min<int64_t>(count, len - index);
  std::string out(text);
  out.erase(static_cast<size_t>(index), static_cast<size_t>(n));
  return out;
}

// Replaces left to right without overlap, the search resuming after each match, so "aaa" with "aa"
// to "b" gives "ba", and a newText containing oldText is never replaced again. An empty oldText
// would match everywhere and leaves the text unchanged.
std::string ReplaceAll(std::string_view text, std::string_view oldText, std::string_view newText) {
  if (oldText.empty()) return std::string(text);
  std::string out;
  size_t start = 0;
  for (;;) {
    size_t p = text.find(oldText, start);
    if (p == std::string_view::npos) break;
    out.append(text.substr(start, p - start));
    out.append(newText);
    start = p + oldText.size();
  }
  out.append(text.substr(start));
  return out;
}

std::string NormalizeText(std::string_view text) {
  std::string trimmed = mw::Trim(text);
  std::string out;
  out.reserve(trimmed.size());
  for (char c : trimmed) {
    // Only the blank ' ' is collapsed; tabs and other whitespace inside the text are kept.
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  return mw::LowerCase(out);
}

char FieldSeparator(std::string_view separator) {
  if (separator.size() == 1) return separator[0];
  // The three characters go to KtStrToInt whole, "$" included; only the low byte of the result
  // becomes the separator.
  if (separator.size() == 3 && separator[0] == '$') return static_cast<char>(KtStrToInt(std::string(separator)) & 0xFF);
  return '\0';
}

int32_t FieldCount(std::string_view text, char separator) {
  if (text.empty()) return 0;
  // Each separator adds one field, empty ones included: "a,,b" has 3 fields and "," has 2,
  // matching what Fields splits.
  return static_cast<int32_t>(std::count(text.begin(), text.end(), separator)) + 1;
}

namespace {
// Splits on every separator; a text ending in a separator yields a final empty field, while an
// empty text yields no fields at all rather than one empty field.
std::vector<std::string> Fields(std::string_view text, char separator) {
  std::vector<std::string> fields;
  if (text.empty()) return fields;
  size_t start = 0;
  for (;;) {
    size_t p = text.find(separator, start);
    if (p == std::string_view::npos) {
      fields.emplace_back(text.substr(start));
      return fields;
    }
    fields.emplace_back(text.substr(start, p - start));
    start = p + 1;
  }
}
}  // namespace

std::string GetField(std::string_view text, char separator, int32_t index) {
  if (index < 0) return std::string();
  std::vector<std::string> fields = Fields(text, separator);
  return static_cast<size_t>(index) < fields.size() ? fields[static_cast<size_t>(index)] : std::string();
}

std::string SetField(std::string_view text, char separator, int32_t index, std::string_view value) {
  if (index < 0) return std::string(text);
  std::vector<std::string> fields = Fields(text, separator);
  // Example: "a,b" with index 3 and value "x" grows to a, b, "", x and is joined as "a,b,,x"; an
  // empty text with index 0 gives just "x".
  if (fields.size() <= static_cast<size_t>(index)) {
    // The new fields make the text longer by one separator each: refuse a
    // text that would not fit in memory rather than fail half-way.
    if (static_cast<size_t>(index) > 10000000) throw EMwException("setField: field index too large");
    fields.resize(static_cast<size_t>(index) + 1);
  }
  fields[static_cast<size_t>(index)] = std::string(value);
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out += separator;
    out += fields[i];
  }
  return out;
}

bool ParseDecimal(std::string_view text, double& value) {
  std::string t = mw::Trim(text);
  if (t.empty()) return false;
  // Only plain decimal notation: sign, digits, one point, optional exponent.
  size_t i = 0;
  // Digits on either side of the point count together, so ".5" and "5." parse while "." alone does
  // not; "inf", "nan" and hexadecimal forms fail this scan before strtod sees them.
  if (t[i] == '+' || t[i] == '-') ++i;
  size_t digits = 0;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  if (i != t.size()) return false;
  // strtod follows the C locale's decimal point, which the program keeps at ".".
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(t.c_str(), &end);
  // An exponent beyond the double range, such as "1e400", gives infinity and is refused, leaving
  // value as it was.
  if (end != t.c_str() + t.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

std::string FormatDecimal(double value, int32_t decimals, std::string_view separator) {
  if (!std::isfinite(value)) throw EMwException("Floating point overflow");
  // Places outside 0 to 18 are clamped, so a negative count writes no separator and no fraction.
  const int places = std::clamp(decimals, 0, 18);
  // The value as 15 significant decimal digits (what a double holds), then
  // rounded in decimal, halves away from zero, so 0.125 with 2 places gives
  // 0.13 although its binary value lies a little below.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.14e", std::fabs(value));
  std::string mantissa;
  const char* p = buffer;
  for (; *p && *p != 'e'; ++p)
    if (*p != '.') mantissa += *p;
  // Example for 0.125: the buffer holds "1.25000000000000e-01", so the mantissa is the 15 digits
  // "125000000000000" and the exponent is -1.
  int exponent = std::atoi(p + 1);
  // Digits before the point: exponent + 1; pad so both sides exist.
  int intDigits = exponent + 1;
  std::string digits = mantissa;
  if (intDigits <= 0) {
    // Continuing the example: intDigits 0 prepends one zero, giving "0125..." with one integer
    // digit.
    digits.insert(0, static_cast<size_t>(1 - intDigits), '0');
    intDigits = 1;
  }
  if (static_cast<int>(digits.size()) < intDigits + places + 1)
    digits.append(static_cast<size_t>(intDigits + places + 1) - digits.size(), '0');
  // The digit just after the last kept place decides; with 2 places it is digits[3], the '5' of
  // "0125", so "012" becomes "013" and the text "0.13".
  const bool roundUp = digits[static_cast<size_t>(intDigits + places)] >= '5';
  digits.resize(static_cast<size_t>(intDigits + places));
  if (roundUp) {
    int i = static_cast<int>(digits.size()) - 1;
    for (; i >= 0; --i) {
      if (digits[static_cast<size_t>(i)] == '9') {
        digits[static_cast<size_t>(i)] = '0';
      } else {
        ++digits[static_cast<size_t>(i)];
        break;
      }
    }
    // A carry through all nines adds a leading digit: 9.996 with 2 places rounds "999" to "000",
    // then "1000" with two integer digits, written "10.00".
    if (i < 0) {
      digits.insert(digits.begin(), '1');
      ++intDigits;
    }
  }
  std::string integer = digits.substr(0, static_cast<size_t>(intDigits));
  size_t firstNonZero = integer.find_first_not_of('0');
  // Leading zeros from the padding are dropped, keeping one "0" for values below one.
  integer = firstNonZero == std::string::npos ? "0" : integer.substr(firstNonZero);
  std::string text = integer;
  if (places > 0) {
    text.append(separator);
    text.append(digits.substr(static_cast<size_t>(intDigits)));
  }
  // The sign is tested on the rounded digits, so -0.001 with 2 places is written "0.00".
  const bool zero = digits.find_first_not_of('0') == std::string::npos;
  if (value < 0 && !zero) text.insert(0, 1, '-');
  return text;
}

std::string MultiplyDecimal(std::string_view a, std::string_view b, int32_t decimals, std::string_view separator) {
  double x, y;
  if (!ParseDecimal(a, x) || !ParseDecimal(b, y)) return std::string();
  return FormatDecimal(x * y, decimals, separator);
}

std::string DivideDecimal(std::string_view a, std::string_view b, int32_t decimals, std::string_view separator) {
  double x, y;
  if (!ParseDecimal(a, x) || !ParseDecimal(b, y)) return std::string();
  // Only an exact zero divisor is refused here; a tiny divisor whose quotient overflows raises the
  // overflow error of FormatDecimal instead.
  if (y == 0) throw EMwException("Floating point division by zero");
  return FormatDecimal(x / y, decimals, separator);
}

std::string IntToHex(int32_t value, int32_t digits) {
  char buffer[16];
  // Negative values show their two's-complement pattern: -1 gives "FFFFFFFF".
  std::snprintf(buffer, sizeof buffer, "%X", static_cast<uint32_t>(value));
  std::string text(buffer);
  // The width is capped at 64; a smaller or negative digit count leaves the text at its natural
  // length.
  int32_t width = std::min(digits, 64);
  if (static_cast<int32_t>(text.size()) < width) text.insert(0, static_cast<size_t>(width) - text.size(), '0');
  return text;
}

std::string ZeroPadded(int64_t value, int32_t digits) {
  std::string text = std::to_string(value < 0 ? -value : value);
  int32_t width = std::min(digits, 64);
  if (static_cast<int32_t>(text.size()) < width) text.insert(0, static_cast<size_t>(width) - text.size(), '0');
  // The sign goes in front of the padding: -5 with 3 digits gives "-005".
  if (value < 0) text.insert(0, 1, '-');
  return text;
}

namespace {
std::mt19937& Generator() {
  // A function-local static, so the generator is created and seeded once, on the first call from
  // any random helper, and then shared by all of them.
  static std::mt19937 generator{std::random_device{}()};
  return generator;
}
}  // namespace

int32_t Random(int32_t range) {
  if (range <= 0) return 0;
  // The distribution's bounds are inclusive, hence range - 1: Random(6) yields 0 to 5.
  return std::uniform_int_distribution<int32_t>(0, range - 1)(Generator());
}

int32_t RandomRange(int32_t low, int32_t high) {
  // Computed in 64 bits so the full int32 range fits: INT32_MIN to INT32_MAX gives a span of 2^32.
  int64_t span = static_cast<int64_t>(high) - low + 1;
  if (span <= 0) return low;
  int64_t offset = std::uniform_int_distribution<int64_t>(0, span - 1)(Generator());
  return static_cast<int32_t>(static_cast<int64_t>(low) + offset);
}

std::string RandomSequence(int32_t low, int32_t high, int32_t width, std::string_view separator) {
  if (high < low) return std::string();
  int64_t count = static_cast<int64_t>(high) - low + 1;
  if (count > kMaxRandomSequence)
    throw EMwException("randomSequence: range of " + std::to_string(count) + " numbers is too large");
  std::vector<int64_t> numbers(static_cast<size_t>(count));
  // Filled in 64 bits so low + i cannot overflow when high is INT32_MAX.
  for (int64_t i = 0; i < count; ++i) numbers[static_cast<size_t>(i)] = low + i;
  std::shuffle(numbers.begin(), numbers.end(), Generator());
  std::string out;
  for (size_t i = 0; i < numbers.size(); ++i) {
    if (i) out.append(separator);
    out += ZeroPadded(numbers[i], width);
  }
  return out;
}

std::string GroupThousands(int64_t value) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  std::string out;
  int n = 0;
  for (size_t i = digits.size(); i-- > 0;) {
    // Walks from the last digit and puts a point before every third, so 1234567 gives "1.234.567"
    // and 123 gets none.
    if (n && n % 3 == 0) out.insert(out.begin(), '.');
    out.insert(out.begin(), digits[i]);
    ++n;
  }
  if (value < 0) out.insert(out.begin(), '-');
  return out;
}

}  // namespace kt
