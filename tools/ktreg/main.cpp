// ktreg: looks into and edits a learner's data file (".ktr").
//
//   ktreg dump FILE                       every item: [type] name='value'
//   ktreg get FILE NAME [TYPE]            the value (type S unless given)
//   ktreg set FILE NAME TYPE VALUE        TYPE S (text) or B (1, 0, true, false)
//   ktreg delete FILE NAME                one item
//   ktreg delete-matching FILE PREFIX SUFFIX
//   ktreg check FILE                      reports whether the file reads, and oddities
//
// Changes take the learner's lock ("<name>.lck" beside the file) for their
// duration, so a file that a running player holds is not changed under it;
// --no-lock skips that. Texts are shown and taken as UTF-8 and stored in
// Windows-1252.
#include <QString>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kten/users/ktlock.h"
#include "kten/users/ktreg.h"
#include "mw/mwexcept.h"
#include "mw/mwstr.h"
#include "platform/coursefiles.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: ktreg dump FILE\n"
               "       ktreg get FILE NAME [S|B]\n"
               "       ktreg [--no-lock] set FILE NAME S|B VALUE\n"
               "       ktreg [--no-lock] delete FILE NAME\n"
               "       ktreg [--no-lock] delete-matching FILE PREFIX SUFFIX\n"
               "       ktreg check FILE\n");
  return 2;
}

std::string In(const std::string& utf8) { return mw::ToCp1252(QString::fromUtf8(utf8.c_str())); }

// Windows-1252 text as UTF-8, with control characters written as \xNN.
std::string Out(const std::string& cp1252) {
  std::string escaped;
  for (unsigned char c : cp1252) {
    if (c < 0x20 || c == 0x7F || c == '\\') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      escaped += buf;
    } else {
      escaped += static_cast<char>(c);
    }
  }
  return mw::FromCp1252(escaped).toUtf8().toStdString();
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EMwException("Cannot open user data file \"" + path + "\".");
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::unique_ptr<TKtLock> LockFor(const std::string& file, bool lock) {
  if (!lock) return nullptr;
  try {
    return std::make_unique<TKtLock>(platform::ChangeFileExt(file, ".lck"));
  } catch (const EMwException& e) {
    throw EMwException(std::string(e.what()) + " (Is the learner open in a player? Close it, or use --no-lock.)");
  }
}

int Check(const std::string& file) {
  std::string bytes = ReadAll(file);
  TKtRegParseInfo info;
  TKtRegItems items;
  try {
    items = TKtReg::Parse(bytes, &info);
  } catch (const EMwException& e) {
    std::printf("%s: CORRUPT: %s\n", file.c_str(), e.what());
    return 1;
  }
  std::printf("%s: OK: %zu items, %zu bytes\n", file.c_str(), items.Count(), bytes.size());
  if (info.declaredCount < 0) std::printf("note: negative item count %d (read as none)\n", info.declaredCount);
  if (!info.inOrder) std::printf("note: items are not stored in name order (they are sorted when read)\n");
  if (info.uniqueItems != info.itemsRead)
    std::printf("note: %zu items repeat a name (the later one counts)\n", info.itemsRead - info.uniqueItems);
  if (info.trailingBytes) std::printf("note: %zu bytes after the last item are ignored\n", info.trailingBytes);
  for (const auto& item : items.Items()) {
    if (item.type != "S" && item.type != "B")
      std::printf("note: item '%s' has the unknown type '%s'\n", Out(item.name).c_str(), Out(item.type).c_str());
    else if (item.type == "B" && item.value != "0" && item.value != "1")
      std::printf("note: Boolean item '%s' holds '%s' (read as the default)\n", Out(item.name).c_str(),
                  Out(item.value).c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool lock = true;
  if (!args.empty() && args[0] == "--no-lock") {
    lock = false;
    args.erase(args.begin());
  }
  if (args.size() < 2) return Usage();
  const std::string& cmd = args[0];
  const std::string& file = args[1];
  try {
    if (cmd == "check" && args.size() == 2) return Check(file);
    if (cmd == "dump" && args.size() == 2) {
      TKtRegItems items = TKtReg::Parse(ReadAll(file));
      if (items.Count() == 0) std::printf("(None)\n");
      for (const auto& item : items.Items())
        std::printf("[%s] %s='%s'\n", Out(item.type).c_str(), Out(item.name).c_str(), Out(item.value).c_str());
      return 0;
    }
    if (cmd == "get" && (args.size() == 3 || args.size() == 4)) {
      TKtRegItems items = TKtReg::Parse(ReadAll(file));
      std::string type = args.size() == 4 ? args[3] : "S";
      size_t pos;
      if (!items.Find(In(args[2]), pos) || items[pos].type != type) {
        std::fprintf(stderr, "ktreg: no item '%s' of type %s in %s\n", args[2].c_str(), type.c_str(), file.c_str());
        return 1;
      }
      std::printf("%s\n", Out(items[pos].value).c_str());
      return 0;
    }
    if (cmd == "set" && args.size() == 5) {
      const std::string& type = args[3];
      std::string value = In(args[4]);
      if (type == "B") {
        if (value == "true") value = "1";
        if (value == "false") value = "0";
        if (value != "1" && value != "0") {
          std::fprintf(stderr, "ktreg: a Boolean value is 1, 0, true or false\n");
          return 2;
        }
      } else if (type != "S") {
        std::fprintf(stderr, "ktreg: the type is S (text) or B (Boolean)\n");
        return 2;
      }
      auto held = LockFor(file, lock);
      TKtReg store(file);
      store.Put(In(args[2]), type, value);
      return 0;
    }
    if (cmd == "delete" && args.size() == 3) {
      auto held = LockFor(file, lock);
      TKtReg store(file);
      if (!store.Delete(In(args[2]))) {
        std::fprintf(stderr, "ktreg: no item '%s' in %s\n", args[2].c_str(), file.c_str());
        return 1;
      }
      return 0;
    }
    if (cmd == "delete-matching" && args.size() == 4) {
      auto held = LockFor(file, lock);
      TKtReg store(file);
      store.DeleteMatching(In(args[2]), In(args[3]));
      return 0;
    }
    return Usage();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ktreg: %s\n", Out(e.what()).c_str());
    return 1;
  }
}
