#pragma once
// A stand-in for the Windows registry: keys holding named string and 32-bit
// values, kept in two text files in the format of registry export files
// ("REGEDIT4"):
//
//   [HKEY_CURRENT_USER\Software\Vendor\Program]
//   "Name"="text with \\ and \" escaped"
//   "Count"=dword:0000002a
//   @="the key's default value"
//
// HKEY_CURRENT_USER lives in the per-user file ($XDG_CONFIG_HOME/kten/registry.reg);
// HKEY_LOCAL_MACHINE and HKEY_USERS live in the machine-wide file
// (<machine directory>/registry.reg, the directory being the first of
// $XDG_CONFIG_DIRS + "/kten", /etc/xdg/kten by default, unless set).
// HKEY_CLASSES_ROOT reads Software\Classes of the current user, then of the
// machine. Key and value names are compared without regard to case.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class RegRoot { ClassesRoot, CurrentUser, LocalMachine, Users };

// "HKEY_LOCAL_MACHINE" and the others (any case).
std::optional<RegRoot> ParseRegRoot(std::string_view name);
const char* RegRootName(RegRoot root);

struct RegValue {
  enum class Type { String, Dword };
  Type type = Type::String;
  std::string text;      // String
  uint32_t number = 0;   // Dword
};

// One registry file: keys by full name (with the root), values by name ("" is
// the key's default value, written "@").
class RegStore {
public:
  RegStore() = default;
  // Reads the file; a missing file is an empty store. Lines that are not
  // understood raise EMwException naming the file and the line.
  static RegStore Load(const std::string& path);
  static RegStore Parse(std::string_view text, const std::string& fileName = "registry");
  std::string Serialize() const;
  // Written to a new file beside the old one and renamed over it; the
  // directory is created when missing.
  void Save(const std::string& path) const;

  const RegValue* Find(std::string_view key, std::string_view name) const;
  void Set(std::string_view key, std::string_view name, RegValue value);
  bool Delete(std::string_view key, std::string_view name);

  struct Entry {
    std::string key;
    std::string name;
    RegValue value;
  };
  // Every value, keys and names in the spelling first stored.
  std::vector<Entry> Entries() const;

private:
  struct Key {
    std::string spelling;
    std::map<std::string, std::pair<std::string, RegValue>> values;  // by lower-case name
  };
  std::map<std::string, Key> keys_;  // by lower-case key
};

// The files and the machine directory.
std::string UserRegistryFile();
std::string MachineRegistryDirectory();
void SetMachineRegistryDirectory(const std::string& directory);  // empty: back to the default
std::string MachineRegistryFile();

// Reads a value under root\keyPath; nothing when the key or value is missing,
// the value has the other type, or the store cannot be read. A value name
// "(default)" (any case) or "" is the key's default value. Never raises.
std::optional<std::string> RegistryReadString(RegRoot root, std::string_view keyPath, std::string_view valueName);
std::optional<uint32_t> RegistryReadInteger(RegRoot root, std::string_view keyPath, std::string_view valueName);
// Writes and deletes; raise EMwException naming the file when it cannot be
// written. HKEY_CLASSES_ROOT cannot be written (name the real key instead).
void RegistryWriteString(RegRoot root, std::string_view keyPath, std::string_view valueName, std::string_view text);
void RegistryWriteInteger(RegRoot root, std::string_view keyPath, std::string_view valueName, uint32_t value);
bool RegistryDeleteValue(RegRoot root, std::string_view keyPath, std::string_view valueName);

// The script's registry read: `key` is root + "\" + path. A key without
// backslash, an unknown root, a missing key or value, or any error gives the
// default.
std::string ReadRegistry(std::string_view key, std::string_view valueName, std::string_view def);

// The network workgroup that decides developer mode: the string value
// "Workgroup" of HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\VxD\VNETSUP,
// in lower case; empty when missing.
std::string NetworkWorkgroup();

}  // namespace platform
