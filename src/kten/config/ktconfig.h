#pragma once
// The course configuration "kten.cfg": lines of a key, one blank and one
// parameter. `Config()` is the process-wide instance, built on first use from
// the text that the configuration source supplies. GUI thread only.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mw/mwexcept.h"

// A value that is not a valid integer or Boolean.
class EKtConvertError : public EMwException {
public:
  using EMwException::EMwException;
};

// Decimal, or hexadecimal after "$" (also "0x"), optionally signed, 32 bits.
// Raises EKtConvertError "'<text>' is not a valid integer value".
int32_t KtStrToInt(const std::string& text);
// The Boolean rule: exactly "true" or "false"; anything else raises
// EKtConvertError "Invalid Boolean value "<text>" (must be "true" or "false")".
bool KtStrToBool(const std::string& text);

// Splits text into lines as a string list reads it: CR LF, LF or a lone CR
// end a line; a last line without an ending counts; a leading UTF-8 byte-order
// mark is dropped.
std::vector<std::string> KtSplitLines(std::string_view text);

class TKtConfig {
public:
  static constexpr int kInstallerTextCount = 25;

  // All defaults.
  TKtConfig();

  // Reads the keys from the lines of "kten.cfg" (see the .cpp for the rules).
  // A line with other than one parameter shows the error "Error in kten.cfg
  // line #<n>: Only one parameter allowed." and raises an assertion error; bad
  // integers and Booleans raise EKtConvertError; an unclosed quote raises
  // "Quotation mismatch: <text>". On an error the object keeps its defaults.
  void LoadFromLines(const std::vector<std::string>& lines);
  void LoadFromText(std::string_view text) { LoadFromLines(KtSplitLines(text)); }

  bool Logging() const { return logging_; }
  const std::string& ProductName() const { return productName_; }
  bool RequireMediaDir() const { return requireMediaDir_; }
  int SceneHeight() const { return sceneHeight_; }
  int SceneWidth() const { return sceneWidth_; }
  // Installer text 1..25 (`setText01_01`..`setText01_25`) as configured, with
  // the two characters "\" "n" where a line break is wanted.
  const std::string& InstallerText(int number) const;
  static const char* DefaultInstallerText(int number);
  // The key of installer text 1..25, e.g. "setText01_07".
  static std::string InstallerTextKey(int number);

private:
  bool logging_ = false;
  std::string productName_;
  bool requireMediaDir_ = true;
  int sceneHeight_ = 480;
  int sceneWidth_ = 640;
  std::array<std::string, kInstallerTextCount> installerTexts_;
};

// Supplies the text of "kten.cfg", or nothing when the course has none.
using TKtConfigSource = std::function<std::optional<std::string>()>;

// Builds a configuration from a source (defaults when it supplies nothing).
TKtConfig LoadConfig(const TKtConfigSource& source);

// The process-wide configuration; the first call builds it from the
// configuration source. Errors of that build propagate to the caller and the
// next call tries again.
const TKtConfig& Config();
// The resource manager's "kten.cfg", when the content has one.
std::optional<std::string> ResourceConfigSource();
// Sets the source the first Config() call reads; an empty one restores the
// default, ResourceConfigSource.
void SetConfigSource(TKtConfigSource source);
// Drops the built configuration so that the next Config() builds it anew (tests).
void ResetConfigForTests();
