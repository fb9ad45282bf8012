// ktregedit: sets, deletes and lists values of the player's registry stand-in.
//
//   ktregedit [--machine-dir DIR] list [KEY]
//   ktregedit [--machine-dir DIR] get KEY NAME
//   ktregedit [--machine-dir DIR] set KEY NAME TEXT
//   ktregedit [--machine-dir DIR] set-dword KEY NAME NUMBER
//   ktregedit [--machine-dir DIR] delete KEY NAME
//
// KEY starts with its root: HKEY_CURRENT_USER\... goes to the per-user file,
// HKEY_LOCAL_MACHINE\... and HKEY_USERS\... to the machine-wide one. NAME
// "(default)" is the key's default value. Texts are taken and shown as UTF-8
// and stored in Windows-1252, as courses read them.
#include <QString>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mw/mwexcept.h"
#include "mw/mwstr.h"
#include "platform/registry.h"

namespace {

// Returns 2, which main uses as the exit status for malformed commands.
int Usage() {
  std::fprintf(stderr,
               "usage: ktregedit [--machine-dir DIR] list [KEY]\n"
               "       ktregedit [--machine-dir DIR] get KEY NAME\n"
               "       ktregedit [--machine-dir DIR] set KEY NAME TEXT\n"
               "       ktregedit [--machine-dir DIR] set-dword KEY NAME NUMBER\n"
               "       ktregedit [--machine-dir DIR] delete KEY NAME\n"
               "KEY begins with HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE or HKEY_USERS.\n");
  return 2;
}

// In converts a UTF-8 argument to Windows-1252 for storage, and Out converts back for display.
std::string In(const char* utf8) { return mw::ToCp1252(QString::fromUtf8(utf8)); }
std::string Out(const std::string& cp1252) { return mw::FromCp1252(cp1252).toUtf8().toStdString(); }

struct Key {
  platform::RegRoot root;
  std::string path;
};

// Splits at the first backslash: "HKEY_USERS\A\B" gives root HKEY_USERS and path "A\B". Without a
// backslash the whole text is the root and the path is empty. An unknown root throws, and main
// reports it.
Key SplitKey(const std::string& key) {
  size_t slash = key.find('\\');
  auto root = platform::ParseRegRoot(key.substr(0, slash));
  if (!root) throw EMwException("Unknown root key in \"" + key + "\".");
  return {*root, slash == std::string::npos ? std::string() : key.substr(slash + 1)};
}

std::string Show(const platform::RegValue& v) {
  if (v.type == platform::RegValue::Type::Dword) {
    char buf[48];
    // Shows the DWORD both in hex and as signed: 0xFFFFFFFF prints "dword:ffffffff (-1)".
    std::snprintf(buf, sizeof buf, "dword:%08x (%d)", v.number, static_cast<int32_t>(v.number));
    return buf;
  }
  return "\"" + Out(v.text) + "\"";
}

void List(const std::string& file, const std::string& filter) {
  platform::RegStore store = platform::RegStore::Load(file);
  for (const auto& e : store.Entries()) {
    // A prefix test of the key using mw::SameText, so the filter "Soft" also matches "Software". A
    // value with an empty name is printed as (default).
    if (!filter.empty() && !mw::SameText(e.key.substr(0, filter.size()), filter)) continue;
    std::printf("%s\t%s\t%s\n", Out(e.key).c_str(), e.name.empty() ? "(default)" : Out(e.name).c_str(),
                Show(e.value).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    // --machine-dir is recognised only before the command and is consumed with its argument.
    if (args.size() >= 2 && args[0] == "--machine-dir") {
      platform::SetMachineRegistryDirectory(args[1]);
      args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) return Usage();
    const std::string& cmd = args[0];
    if (cmd == "list" && args.size() <= 2) {
      std::string filter = args.size() == 2 ? In(args[1].c_str()) : "";
      // The user file is listed first and then the machine file, each under a "# path" header
      // line.
      std::printf("# %s\n", platform::UserRegistryFile().c_str());
      List(platform::UserRegistryFile(), filter);
      std::printf("# %s\n", platform::MachineRegistryFile().c_str());
      List(platform::MachineRegistryFile(), filter);
      return 0;
    }
    // Every remaining command needs at least KEY and NAME.
    if (args.size() < 3) return Usage();
    Key key = SplitKey(In(args[1].c_str()));
    std::string name = In(args[2].c_str());
    if (cmd == "get" && args.size() == 3) {
      // A text value is tried first and then a number. A number is printed as signed, so
      // 4294967295 shows as -1.
      if (auto s = platform::RegistryReadString(key.root, key.path, name)) {
        std::printf("%s\n", Out(*s).c_str());
        return 0;
      }
      if (auto n = platform::RegistryReadInteger(key.root, key.path, name)) {
        std::printf("%d\n", static_cast<int32_t>(*n));
        return 0;
      }
      std::fprintf(stderr, "ktregedit: no value \"%s\" under \"%s\"\n", args[2].c_str(), args[1].c_str());
      return 1;
    }
    if (cmd == "set" && args.size() == 4) {
      platform::RegistryWriteString(key.root, key.path, name, In(args[3].c_str()));
      return 0;
    }
    if (cmd == "set-dword" && args.size() == 4) {
      char* end = nullptr;
      // Base 0 accepts "0x10" and also leading-zero octal, so "010" is 8.
      long long n = std::strtoll(args[3].c_str(), &end, 0);
      // The empty check is needed because "" parses as 0 with end pointing at the terminator.
      // Trailing text is rejected. The range lets -1 through, and it is stored as 0xFFFFFFFF.
      if (args[3].empty() || *end || n < INT32_MIN || n > UINT32_MAX) {
        std::fprintf(stderr, "ktregedit: \"%s\" is not a 32-bit number\n", args[3].c_str());
        return 2;
      }
      platform::RegistryWriteInteger(key.root, key.path, name, static_cast<uint32_t>(n));
      return 0;
    }
    if (cmd == "delete" && args.size() == 3) {
      // A false result means no value existed, so the exit status is 1.
      if (platform::RegistryDeleteValue(key.root, key.path, name)) return 0;
      std::fprintf(stderr, "ktregedit: no value \"%s\" under \"%s\"\n", args[2].c_str(), args[1].c_str());
      return 1;
    }
    return Usage();
  } catch (const std::exception& e) {
    // The exception text is converted with Out as though it were Windows-1252.
    std::fprintf(stderr, "ktregedit: %s\n", Out(e.what()).c_str());
    return 1;
  }
}
