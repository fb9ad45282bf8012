/*
 * Reads the course configuration "kten.cfg" into a TKtConfig and keeps one process-wide instance
 * of it. Text is split into lines by KtSplitLines; each key is then looked up by Parameter, and
 * ReadString, ReadBool and ReadSceneSize turn the result into a value, using the default when the
 * key is absent. LoadFromLines fills a fresh object and assigns it only when every key has been
 * read. Config() builds the instance from g_source on its first call, so SetConfigSource must come
 * before that call to have any effect, and ResetConfigForTests forces a rebuild.
 */
#include "kten/config/ktconfig.h"

#include <cstdio>
#include <memory>

#include "kten/content/ktresmgr.h"
#include "mw/mwstr.h"
#include "platform/dialogs.h"

namespace {

// Position n-1 holds installer text n, which is read from key setText01_nn. The order of the
// entries therefore fixes which key each text answers to.
const char* const kDefaultInstallerTexts[TKtConfig::kInstallerTextCount] = {
    "No install location(s) specified in ini-file; cannot install.",
    ("This part of %s is currently NOT installed.\\n\\nWould you like to install it now (requires Internet "
     "connection)?"),
    "Confirmation",
    "Installation can be done automatically (recommended) or manually.\\n\\nWhich install method to use?",
    "Automatic|Manual|Cancel",
    "After you have completed the manual installation, click OK to continue.",
    "Could not create a required temporary file to directory \"%s\".",
    "Starting download...",
    "Downloading (%d%% complete)...",
    "Downloading (%d KB copied)...",
    "Estimated time left:",
    "%d min %d sec (%d of %d KB copied)",
    "Transfer rate:",
    "%0.2f KB/sec",
    "Cancel",
    "Are you sure you want to cancel the download?",
    "Download from %s location \"%s\" failed.\\n\\nStatus Code = %d\\nReason = %s",
    "primary",
    "secondary",
    "Attempt to download from secondary location?",
    "Installing, please wait...",
    "Installation complete. This part of %s is now available.",
    "The file downloaded from location \"%s\" is corrupt.\\n\\nInstallation failed.",
    "Installation cancelled.",
    "Installation failed.",
};

// The stage is a window and off-screen pictures of this size; a size outside
// these bounds cannot be shown and would only exhaust memory.
constexpr int kMinSceneSize = 1;
constexpr int kMaxSceneSize = 8192;

// Finds the last line that starts with the key and one blank and returns its
// single parameter, or nothing when no line has the key.
std::optional<std::string> Parameter(const std::vector<std::string>& lines, const std::string& key, size_t& lineNo) {
  // The blank after the key keeps "setLogging" from matching a line such as "setLoggingX true". A
  // line holding only the key, with no blank, is treated as if the key were absent.
  const std::string lead = key + " ";
  // The scan runs from the last line up, so the last occurrence wins: "setSceneWidth 800" followed
  // later by "setSceneWidth 1024" gives 1024.
  for (size_t i = lines.size(); i-- > 0;) {
    if (lines[i].compare(0, lead.size(), lead) != 0) continue;
    std::vector<std::string> params = mw::SplitWords(std::string_view(lines[i]).substr(lead.size()));
    // The line number is 1-based. It is set before the check so that both the error below and
    // ReadSceneSize's range error can name the line.
    lineNo = i + 1;
    // A key followed by nothing but blanks has zero parameters and fails here too.
    if (params.size() != 1) {
      platform::ShowError("Error in kten.cfg line #" + std::to_string(lineNo) + ": Only one parameter allowed.");
      throw EMwException("Assertion failure (ktconfig, line " + std::to_string(lineNo) + ")");
    }
    return params[0];
  }
  return std::nullopt;
}

std::string ReadString(const std::vector<std::string>& lines, const std::string& key, const std::string& def) {
  size_t lineNo = 0;
  return Parameter(lines, key, lineNo).value_or(def);
}

// Here, too, the value must be exactly "true" or "false": "True" raises EKtConvertError.
bool ReadBool(const std::vector<std::string>& lines, const std::string& key, bool def) {
  // The default goes through the same rule as a configured value.
  return KtStrToBool(ReadString(lines, key, def ? "true" : "false"));
}

// Only a configured value is range-checked; `def` is returned as it is.
int ReadSceneSize(const std::vector<std::string>& lines, const std::string& key, int def) {
  size_t lineNo = 0;
  auto p = Parameter(lines, key, lineNo);
  if (!p) return def;
  int v = KtStrToInt(*p);
  // "0" and "9000" are rejected, while "$2000" (8192) is accepted.
  if (v < kMinSceneSize || v > kMaxSceneSize)
    throw EKtConvertError("Error in kten.cfg line #" + std::to_string(lineNo) + ": " + key + " must be between " +
                          std::to_string(kMinSceneSize) + " and " + std::to_string(kMaxSceneSize) + ".");
  return v;
}

}  // namespace

// Leading blanks are skipped but trailing ones are not, so "12 " fails. The sign comes before the
// "$" or "0x" prefix, as in "-$10".
int32_t KtStrToInt(const std::string& text) {
  auto fail = [&text]() -> int32_t { throw EKtConvertError("'" + text + "' is not a valid integer value"); };
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // Input with no digits fails: "", "-", "$" and "0x".
  if (i >= text.size()) return fail();
  uint64_t v = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return fail();
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    // This check runs after each digit, so v stays within 32 bits and the next multiplication by
    // at most 16 cannot overflow 64 bits.
    if (v > 0xFFFFFFFFull) return fail();
  }
  if (base == 16) {
    // Hexadecimal gives the 32-bit pattern.
    uint32_t bits = static_cast<uint32_t>(v);
    // A minus sign takes the two's complement of the pattern: "-$10" gives 0xFFFFFFF0, which is
    // -16. "$FFFFFFFF" without a sign gives -1.
    if (negative) bits = 0u - bits;
    return static_cast<int32_t>(bits);
  }
  // Decimal is limited to the int32 range: "-2147483648" is accepted, while "2147483648" fails.
  if (negative ? v > 0x80000000ull : v > 0x7FFFFFFFull) return fail();
  // The negation is done in 64 bits so that 0x80000000 becomes INT32_MIN without overflowing.
  return negative ? static_cast<int32_t>(-static_cast<int64_t>(v)) : static_cast<int32_t>(v);
}

bool KtStrToBool(const std::string& text) {
  if (text == "true") return true;
  if (text == "false") return false;
  throw EKtConvertError("Invalid Boolean value \"" + text + "\" (must be \"true\" or \"false\")");
}

std::vector<std::string> KtSplitLines(std::string_view text) {
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.remove_prefix(3);
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    // Either a CR or an LF ends a line.
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(pos));
      break;
    }
    lines.emplace_back(text.substr(pos, end - pos));
    pos = end + 1;
    // CR LF is consumed as a single ending, so "a\r\n\nb" gives "a", "", "b". Because the loop
    // stops at the end of the text, a trailing line ending adds no empty last line, and empty text
    // gives no lines at all.
    if (text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
  }
  return lines;
}

TKtConfig::TKtConfig() {
  for (int i = 0; i < kInstallerTextCount; ++i) installerTexts_[static_cast<size_t>(i)] = kDefaultInstallerTexts[i];
}

void TKtConfig::LoadFromLines(const std::vector<std::string>& lines) {
  // Everything is read into a copy first, so that an error leaves this
  // configuration as it was.
  TKtConfig c;
  // `c` starts from the built-in defaults, not from this object. A key missing from the new lines
  // therefore reverts to its default rather than keeping an earlier loaded value.
  c.logging_ = ReadBool(lines, "setLogging", false);
  c.productName_ = ReadString(lines, "setProductName", "");
  c.requireMediaDir_ = ReadBool(lines, "setRequireMediaDir", true);
  c.sceneHeight_ = ReadSceneSize(lines, "setSceneHeight", 480);
  c.sceneWidth_ = ReadSceneSize(lines, "setSceneWidth", 640);
  // Loop indices are 1-based to match the text numbers: i = 1 reads "setText01_01" into slot 0.
  for (int i = 1; i <= kInstallerTextCount; ++i)
    c.installerTexts_[static_cast<size_t>(i - 1)] = ReadString(lines, InstallerTextKey(i), DefaultInstallerText(i));
  *this = std::move(c);
}

// `number` is 1-based, with 1..25 valid.
const std::string& TKtConfig::InstallerText(int number) const {
  if (number < 1 || number > kInstallerTextCount)
    throw EMwException("Installer text number " + std::to_string(number) + " out of range");
  return installerTexts_[static_cast<size_t>(number - 1)];
}

const char* TKtConfig::DefaultInstallerText(int number) {
  if (number < 1 || number > kInstallerTextCount)
    throw EMwException("Installer text number " + std::to_string(number) + " out of range");
  return kDefaultInstallerTexts[number - 1];
}

std::string TKtConfig::InstallerTextKey(int number) {
  char key[16];
  // %02d pads the number to two digits, so 7 becomes "setText01_07".
  std::snprintf(key, sizeof key, "setText01_%02d", number);
  return key;
}

// An empty source function, or a source that supplies nothing, yields all defaults. Errors raised
// while parsing supplied text propagate to the caller.
TKtConfig LoadConfig(const TKtConfigSource& source) {
  TKtConfig config;
  if (source) {
    if (std::optional<std::string> text = source()) config.LoadFromText(*text);
  }
  return config;
}

// The configuration belongs to the GUI thread (no lock: building it may show
// the line-error dialog, whose message loop must not find a held lock).
namespace {

// Stays null until the first successful Config() call.
std::unique_ptr<TKtConfig> g_config;
TKtConfigSource g_source = ResourceConfigSource;

}  // namespace

std::optional<std::string> ResourceConfigSource() {
  TKtResManager& resources = ResManager();
  std::string name = resources.ResolveName("kten.cfg");
  // An empty resolved name means the content has no "kten.cfg", which is answered as no
  // configuration.
  if (name.empty()) return std::nullopt;
  return resources.OpenStream(name)->ReadAll();
}

const TKtConfig& Config() {
  // If LoadConfig throws, g_config stays null, so the next call tries again.
  if (!g_config) g_config = std::make_unique<TKtConfig>(LoadConfig(g_source));
  return *g_config;
}

// An empty function is replaced by the default, so Config() always has a callable source.
void SetConfigSource(TKtConfigSource source) { g_source = source ? std::move(source) : ResourceConfigSource; }

void ResetConfigForTests() { g_config.reset(); }
