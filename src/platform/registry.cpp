/*
 * Emulates the Windows registry with text files in the REGEDIT4 format. RegStore keeps keys and
 * values under lowercased names while remembering the first spelling of each, and it parses,
 * serializes and saves such files by replacing them whole. Each public read or write maps a root
 * and key path through Places onto the user file or the machine-wide file. It loads the store anew
 * each time and saves it back after a write, so no state outlives a call except the
 * machine-directory override. HKEY_CLASSES_ROOT reads try the user's Software\Classes before the
 * machine's; writes to it are refused.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "mw/mwexcept.h"
#include "mw/mwstr.h"
#include "platform/xdg.h"

namespace platform {

namespace {

// The array index is the RegRoot value both ways (ParseRegRoot casts to it, RegRootName indexes by
// it), so this order must follow the enum's.
const char* const kRootNames[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS"};

// A key as stored: backslashes at either end dropped, runs of them made one.
std::string CleanKey(std::string_view key) {
  std::string s;
  for (char c : key) {
    // Leading and doubled backslashes are skipped while copying, e.g. "\\A\\\\B\\" becomes "A\\B"
    // once the trailing one is trimmed.
    if (c == '\\' && (s.empty() || s.back() == '\\')) continue;
    s += c;
  }
  while (!s.empty() && s.back() == '\\') s.pop_back();
  return s;
}

std::string ValueNameOf(std::string_view name) {
  // "(default)" in any letter case names the unnamed value, just as the empty name does; it is
  // written as "@".
  if (mw::SameText(name, "(default)")) return {};
  return std::string(name);
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    // Unquote undoes this escaping, so a value holding a quote or backslash survives a save and
    // load unchanged.
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Reads a quoted string at `pos` (on the opening quote); returns it and moves
// `pos` past the closing quote.
std::optional<std::string> Unquote(std::string_view line, size_t& pos) {
  if (pos >= line.size() || line[pos] != '"') return std::nullopt;
  std::string out;
  for (size_t i = pos + 1; i < line.size(); ++i) {
    // A backslash as the very last character has nothing to escape; it is kept, and the missing
    // closing quote then gives nullopt.
    if (line[i] == '\\' && i + 1 < line.size()) {
      out += line[++i];
    } else if (line[i] == '"') {
      pos = i + 1;
      return out;
    } else {
      out += line[i];
    }
  }
  return std::nullopt;
}

std::mutex g_mutex;
std::string g_machineDirectory;

}  // namespace

std::optional<RegRoot> ParseRegRoot(std::string_view name) {
  for (int i = 0; i < 4; ++i)
    if (mw::SameText(name, kRootNames[i])) return static_cast<RegRoot>(i);
  return std::nullopt;
}

const char* RegRootName(RegRoot root) { return kRootNames[static_cast<int>(root)]; }

RegStore RegStore::Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return Parse(buffer.str(), path);
}

RegStore RegStore::Parse(std::string_view text, const std::string& fileName) {
  RegStore store;
  std::string key;
  size_t lineNo = 0, pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string line = mw::Trim(text.substr(pos, end - pos));
    pos = end + 1;
    ++lineNo;
    // Any error throws with the file name and 1-based line number, so a damaged file loads as
    // nothing, never as a partial store.
    auto bad = [&](const char* what) {
      throw EMwException(std::string("Error in registry file \"") + fileName + "\" line " + std::to_string(lineNo) +
                         ": " + what + ".");
    };
    if (line.empty() || line[0] == ';' || line == "REGEDIT4" || line.rfind("Windows Registry Editor", 0) == 0)
      continue;
    if (line[0] == '[') {
      if (line.back() != ']') bad("missing \"]\"");
      // The key is cleaned as lookups clean it, so "[A\\\\B\\]" is stored as A\B.
      key = CleanKey(std::string_view(line).substr(1, line.size() - 2));
      if (key.empty()) bad("empty key");
      continue;
    }
    if (key.empty()) bad("value outside a key");
    std::string name;
    size_t p = 0;
    if (line[0] == '@') {
      p = 1;
    } else {
      auto n = Unquote(line, p);
      if (!n) bad("value name not in double quotes");
      name = *n;
    }
    if (p >= line.size() || line[p] != '=') bad("missing \"=\"");
    ++p;
    RegValue v;
    if (line.compare(p, 6, "dword:") == 0) {
      std::string hex = line.substr(p + 6);
      if (hex.empty() || hex.size() > 8 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        bad("dword value not 1 to 8 hexadecimal digits");
      v.type = RegValue::Type::Dword;
      v.number = static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
    } else {
      auto s = Unquote(line, p);
      // The quoted string must end the line; anything after the closing quote is an error.
      if (!s || p != line.size()) bad("value neither a quoted string nor dword:<hex>");
      v.text = *s;
    }
    // A name repeated in the file takes its later value but keeps its first spelling.
    store.Set(key, name, v);
  }
  return store;
}

std::string RegStore::Serialize() const {
  std::string out = "REGEDIT4\n";
  for (const auto& [lower, k] : keys_) {
    // Keys without values are not written.
    if (k.values.empty()) continue;
    out += "\n[" + k.spelling + "]\n";
    for (const auto& [lowerName, entry] : k.values) {
      out += entry.first.empty() ? std::string("@") : Quote(entry.first);
      out += '=';
      if (entry.second.type == RegValue::Type::Dword) {
        char hex[16];
        // %08x always gives eight lowercase digits: 255 is written as dword:000000ff.
        std::snprintf(hex, sizeof hex, "dword:%08x", entry.second.number);
        out += hex;
      } else {
        out += Quote(entry.second.text);
      }
      out += '\n';
    }
  }
  return out;
}

void RegStore::Save(const std::string& path) const {
  size_t slash = path.find_last_of('/');
  // The user's own folders are private (the XDG rule); a machine-wide one is readable by all.
  if (slash != std::string::npos && slash > 0)
    MakeDirectories(path.substr(0, slash), path == UserRegistryFile() ? 0700 : 0755);
  std::string data = Serialize();
  // Writing to path + ".new", syncing it and then renaming it replaces the file in one step, so a
  // reader sees either the old content or the new.
  std::string temp = path + ".new";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw EMwException("Cannot create file \"" + temp + "\". " + std::strerror(errno));
  bool ok = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size()) && ::fsync(fd) == 0;
  // errno is saved before close, which could change it.
  int err = errno;
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    // When writing and closing succeeded, the failure is rename's, so its errno replaces the saved
    // one; the temporary file is removed either way.
    if (ok) err = errno;
    ::unlink(temp.c_str());
    throw EMwException("Cannot write file \"" + path + "\". " + std::strerror(err));
  }
}

const RegValue* RegStore::Find(std::string_view key, std::string_view name) const {
  // Lookups clean and lowercase the key as Set does, so "Software\\\\X\\" and "software\\x" find
  // the same key.
  auto k = keys_.find(mw::LowerCase(CleanKey(key)));
  if (k == keys_.end()) return nullptr;
  auto v = k->second.values.find(mw::LowerCase(ValueNameOf(name)));
  return v == k->second.values.end() ? nullptr : &v->second.second;
}

void RegStore::Set(std::string_view key, std::string_view name, RegValue value) {
  std::string clean = CleanKey(key);
  Key& k = keys_[mw::LowerCase(clean)];
  // Only the first spelling of a key or value name is kept; a later write in another letter case
  // changes just the value.
  if (k.spelling.empty()) k.spelling = clean;
  std::string n = ValueNameOf(name);
  auto& slot = k.values[mw::LowerCase(n)];
  if (slot.first.empty()) slot.first = n;
  slot.second = std::move(value);
}

bool RegStore::Delete(std::string_view key, std::string_view name) {
  auto k = keys_.find(mw::LowerCase(CleanKey(key)));
  if (k == keys_.end()) return false;
  bool removed = k->second.values.erase(mw::LowerCase(ValueNameOf(name))) > 0;
  // A key emptied by the delete is dropped at once.
  if (k->second.values.empty()) keys_.erase(k);
  return removed;
}

std::vector<RegStore::Entry> RegStore::Entries() const {
  std::vector<Entry> out;
  for (const auto& [lower, k] : keys_)
    for (const auto& [lowerName, entry] : k.values) out.push_back({k.spelling, entry.first, entry.second});
  return out;
}

std::string UserRegistryFile() { return ProgramConfigDir() + "/registry.reg"; }

std::string MachineRegistryDirectory() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // A set override wins; otherwise the directory is derived from the first XDG config directory
  // and the program name on every call.
  if (!g_machineDirectory.empty()) return g_machineDirectory;
  return XdgConfigDirs().front() + "/" + kProgramName;
}

void SetMachineRegistryDirectory(const std::string& directory) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_machineDirectory = directory;
}

std::string MachineRegistryFile() { return MachineRegistryDirectory() + "/registry.reg"; }

namespace {

// The file and the full key (with its root) under which root\path is kept.
std::vector<std::pair<std::string, std::string>> Places(RegRoot root, std::string_view keyPath) {
  std::string path = CleanKey(keyPath);
  auto join = [&path](const char* rootName, const char* below) {
    std::string k = std::string(rootName) + below;
    // The root name, any part below it, then the path: Users with "S\\Soft" gives
    // "HKEY_USERS\\S\\Soft", and ClassesRoot with "txt" gives
    // "HKEY_CURRENT_USER\\Software\\Classes\\txt" first.
    return path.empty() ? k : k + "\\" + path;
  };
  switch (root) {
    case RegRoot::CurrentUser: return {{UserRegistryFile(), join("HKEY_CURRENT_USER", "")}};
    case RegRoot::LocalMachine: return {{MachineRegistryFile(), join("HKEY_LOCAL_MACHINE", "")}};
    case RegRoot::Users: return {{MachineRegistryFile(), join("HKEY_USERS", "")}};
    case RegRoot::ClassesRoot:
      return {{UserRegistryFile(), join("HKEY_CURRENT_USER", "\\Software\\Classes")},
              {MachineRegistryFile(), join("HKEY_LOCAL_MACHINE", "\\Software\\Classes")}};
  }
  return {};
}

std::optional<RegValue> Read(RegRoot root, std::string_view keyPath, std::string_view valueName) {
  try {
    // The first place holding the value answers, so a user value hides a machine value under the
    // same class key.
    for (const auto& [file, key] : Places(root, keyPath)) {
      RegStore store = RegStore::Load(file);
      if (const RegValue* v = store.Find(key, valueName)) return *v;
    }
  } catch (const std::exception&) {
    // An unreadable store reads as missing values.
  }
  return std::nullopt;
}

void Write(RegRoot root, std::string_view keyPath, std::string_view valueName, const RegValue* value,
           bool* removed) {
  if (root == RegRoot::ClassesRoot)
    throw EMwException("HKEY_CLASSES_ROOT cannot be written; write below HKEY_CURRENT_USER\\Software\\Classes or "
                       "HKEY_LOCAL_MACHINE\\Software\\Classes instead.");
  // Roots other than ClassesRoot have exactly one place, which front takes.
  auto [file, key] = Places(root, keyPath).front();
  RegStore store = RegStore::Load(file);
  if (value) {
    store.Set(key, valueName, *value);
  } else {
    *removed = store.Delete(key, valueName);
    // Deleting a value that is not there leaves the file untouched; only this delete path writes
    // through removed, and RegistryDeleteValue always passes one.
    if (!*removed) return;
  }
  // Every change rewrites the whole file from the freshly loaded store.
  store.Save(file);
}

}  // namespace

std::optional<std::string> RegistryReadString(RegRoot root, std::string_view keyPath, std::string_view valueName) {
  auto v = Read(root, keyPath, valueName);
  // A value of the other type reads as missing, so a dword asked for as a string gives nullopt.
  if (!v || v->type != RegValue::Type::String) return std::nullopt;
  return v->text;
}

std::optional<uint32_t> RegistryReadInteger(RegRoot root, std::string_view keyPath, std::string_view valueName) {
  auto v = Read(root, keyPath, valueName);
  if (!v || v->type != RegValue::Type::Dword) return std::nullopt;
  return v->number;
}

void RegistryWriteString(RegRoot root, std::string_view keyPath, std::string_view valueName, std::string_view text) {
  RegValue v;
  v.text = std::string(text);
  Write(root, keyPath, valueName, &v, nullptr);
}

void RegistryWriteInteger(RegRoot root, std::string_view keyPath, std::string_view valueName, uint32_t value) {
  RegValue v;
  v.type = RegValue::Type::Dword;
  v.number = value;
  Write(root, keyPath, valueName, &v, nullptr);
}

bool RegistryDeleteValue(RegRoot root, std::string_view keyPath, std::string_view valueName) {
  bool removed = false;
  Write(root, keyPath, valueName, nullptr, &removed);
  return removed;
}

std::string ReadRegistry(std::string_view key, std::string_view valueName, std::string_view def) {
  size_t slash = key.find('\\');
  // The root ends at the first backslash: "HKEY_CURRENT_USER\\Software\\X" splits into the root
  // and "Software\\X", while a bare root name or an unknown root gives def.
  if (slash == std::string_view::npos) return std::string(def);
  auto root = ParseRegRoot(key.substr(0, slash));
  if (!root) return std::string(def);
  return RegistryReadString(*root, key.substr(slash + 1), valueName).value_or(std::string(def));
}

std::string NetworkWorkgroup() {
  // The result is lowercased, and a missing value gives the empty string.
  return mw::LowerCase(
      RegistryReadString(RegRoot::LocalMachine, "System\\CurrentControlSet\\Services\\VxD\\VNETSUP", "Workgroup")
          .value_or(""));
}

}  // namespace platform
