/*
 * Implements the ktark command-line tool as plain functions. Run reads the arguments, calls one of
 * Pack, List, Extract, Cat or Verify, and turns any exception into one error line and exit code 1.
 * Pack gathers files, walking folders recursively in sorted order, into a temporary archive
 * through TMwArkWriter and then renames it into place. The other commands open the archive through
 * TMwArkReader. Extract checks every item name with SafeRelativePath before writing anything, then
 * creates parent folders with MakeParents and opens each target without following a symbolic link
 * in its last component.
 */
#include "mw/mwarktool.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "mw/mwexcept.h"
#include "mw/mwstr.h"

namespace ktark {
namespace {

// One input file: path is where it is read from, and name is the item name it gets in the archive,
// with "\" between folders.
struct FileToPack {
  std::string path;
  std::string name;
};

// Appends the regular files below folder, recursively, with their names prefixed by prefix.
// Entries are sorted so the same tree always packs in the same order. Entries whose stat fails are
// skipped, as are those that are neither folder nor regular file. stat follows links, so a link to
// a folder is descended into. Example: folder "pics" holding "a/b.jpg" adds path "pics/a/b.jpg"
// under the name "a\b.jpg".
void CollectFolder(const std::string& folder, const std::string& prefix, std::vector<FileToPack>& files) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) throw EMwException("Cannot read folder \"" + folder + "\". " + std::strerror(errno));
  std::vector<std::string> entries;
  while (dirent* e = ::readdir(d)) {
    std::string entry = e->d_name;
    if (entry != "." && entry != "..") entries.push_back(entry);
  }
  ::closedir(d);
  std::sort(entries.begin(), entries.end());
  for (const auto& entry : entries) {
    std::string path = folder + "/" + entry;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      CollectFolder(path, prefix + entry + "\\", files);
    else if (S_ISREG(st.st_mode))
      files.push_back({path, prefix + entry});
  }
}

// True only when both paths exist and name the same device and inode. A missing archive path
// therefore never matches, while a hard link or another spelling of the same file does.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Drops trailing slashes, then keeps the part after the last slash: "a/b//" gives "b", and a name
// without a slash is returned whole.
std::string BaseName(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Accepts exactly one digit from 0 to 3, so "02" and "4" both throw.
uint8_t ParseCipher(const std::string& text) {
  if (text.size() == 1 && text[0] >= '0' && text[0] <= '3') return static_cast<uint8_t>(text[0] - '0');
  throw EMwException("Cipher type must be 0, 1, 2 or 3, not \"" + text + "\"");
}

// Creates the folders of `relative` below `root`, refusing symbolic links on the way.
void MakeParents(const std::string& root, const std::string& relative) {
  size_t pos = 0;
  // Each '/' in relative ends one folder to check: for "a/b/c.jpg" it handles root/a, then
  // root/a/b, and never the file itself. lstat does not follow links, so an existing link in place
  // of a folder is refused rather than traversed.
  while ((pos = relative.find('/', pos)) != std::string::npos) {
    std::string dir = root + "/" + relative.substr(0, pos);
    struct stat st {};
    if (::lstat(dir.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) throw EMwException("Not a folder (or a link): \"" + dir + "\"");
    } else if (::mkdir(dir.c_str(), 0777) != 0) {
      throw EMwException("Cannot create folder \"" + dir + "\". " + std::strerror(errno));
    }
    // Steps past the slash so the next find moves on to the following one.
    ++pos;
  }
}

}  // namespace

// Backslashes become slashes first, so "a\.\b.jpg" splits into "a", "." and "b.jpg" and yields
// "a/b.jpg". Empty and "." parts are dropped, so "a//b" gives "a/b". A name left with no parts at
// all also returns "", which callers treat as unsafe.
std::string SafeRelativePath(const std::string& itemName) {
  std::string name = itemName;
  std::replace(name.begin(), name.end(), '\\', '/');
  if (name.empty() || name[0] == '/') return "";
  // Any name whose second character is ':' is refused, so "a:b" counts as well as "C:x".
  if (name.size() >= 2 && name[1] == ':') return "";  // drive letter
  std::string out;
  size_t pos = 0;
  // Runs while pos <= size so the part after the final slash is read. A trailing slash leaves an
  // empty part that is skipped, and pos then passes the end.
  while (pos <= name.size()) {
    size_t next = name.find('/', pos);
    if (next == std::string::npos) next = name.size();
    std::string part = name.substr(pos, next - pos);
    pos = next + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return "";
    out += (out.empty() ? "" : "/") + part;
  }
  return out;
}

int Pack(const std::string& archive, const std::vector<std::string>& inputs, uint8_t cipherType) {
  // The type is checked before any file is touched, so a bad type leaves no temporary file behind.
  if (cipherType > 3) throw EMwException("Error #2719");
  std::vector<FileToPack> files;
  for (const auto& input : inputs) {
    struct stat st {};
    if (::stat(input.c_str(), &st) != 0) throw EMwException("Cannot open \"" + input + "\". " + std::strerror(errno));
    if (S_ISDIR(st.st_mode))
      CollectFolder(input, "", files);
    else
      files.push_back({input, BaseName(input)});
  }
  // Checked after collecting, so packing a folder that contains the archive itself is refused
  // before the temporary file exists.
  for (const auto& f : files)
    if (SameFile(f.path, archive)) throw EMwException("Refusing to overwrite the input \"" + f.path + "\"");
  // Writing goes to a sibling temporary file; the existing archive is replaced only by the rename
  // once everything has succeeded.
  std::string temp = archive + ".tmp-ktark";
  try {
    {
      // The inner block ends the lifetimes of writer and out before the rename, after Finish has
      // completed the archive.
      TMwFileStream out(temp, TMwFileStream::fmCreate);
      TMwArkWriter writer(out, cipherType);
      for (const auto& f : files) {
        TMwFileStream in(f.path, TMwFileStream::fmOpenRead);
        writer.Add(f.name, in);
      }
      writer.Finish();
    }
    if (std::rename(temp.c_str(), archive.c_str()) != 0)
      throw EMwException("Cannot write \"" + archive + "\". " + std::strerror(errno));
  } catch (...) {
    // On any failure, including a failed rename, the partial temporary file is removed and the
    // exception passed on.
    std::remove(temp.c_str());
    throw;
  }
  return static_cast<int>(files.size());
}

// cipherType may be null when the caller needs only the items.
std::vector<ListEntry> List(const std::string& archive, uint8_t* cipherType) {
  TMwFileStream file(archive, TMwFileStream::fmOpenRead);
  TMwArkReader reader(file);
  if (cipherType) *cipherType = reader.CipherType();
  std::vector<ListEntry> out;
  for (int i = 0; i < reader.Count(); ++i) {
    const TMwArkItem& item = reader.Items(i);
    out.push_back({item.Name, item.Offset, item.Size});
  }
  return out;
}

int Extract(const std::string& archive, const std::string& folder) {
  TMwFileStream file(archive, TMwFileStream::fmOpenRead);
  TMwArkReader reader(file);
  std::vector<std::string> targets;
  for (int i = 0; i < reader.Count(); ++i) {
    // All names are checked in a first pass, so one unsafe name refuses the extraction before any
    // folder or file is created.
    std::string relative = SafeRelativePath(reader.Names(i));
    if (relative.empty())
      throw EMwException("Refusing to extract \"" + archive + "\": unsafe item name \"" + reader.Names(i) + "\"");
    targets.push_back(relative);
  }
  // An existing folder is accepted. mkdir does not create missing parents of folder, so a missing
  // parent makes this fail.
  if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
    throw EMwException("Cannot create folder \"" + folder + "\". " + std::strerror(errno));
  for (int i = 0; i < reader.Count(); ++i) {
    const std::string& relative = targets[static_cast<size_t>(i)];
    MakeParents(folder, relative);
    std::string path = folder + "/" + relative;
    // Checked before open, because O_TRUNC would empty the archive still being read if an item's
    // path resolves to it.
    if (SameFile(path, archive)) throw EMwException("Refusing to overwrite the archive \"" + archive + "\"");
    // O_NOFOLLOW makes open fail when the last component is a symbolic link; MakeParents covers
    // the folders above it.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) throw EMwException("Cannot create file \"" + path + "\". " + std::strerror(errno));
    std::unique_ptr<TMwClientStream> item = reader.Open(reader.Names(i));
    char buffer[65536];
    bool ok = true;
    for (;;) {
      // Copies 64 KiB at a time until the item stream returns 0 or less; a short write marks
      // failure and stops the copy.
      int64_t n = item->Read(buffer, sizeof buffer);
      if (n <= 0) break;
      if (::write(fd, buffer, static_cast<size_t>(n)) != n) {
        ok = false;
        break;
      }
    }
    ::close(fd);
    // The descriptor is already closed here, so a failed write does not leak it.
    if (!ok) throw EMwException("Cannot write \"" + path + "\"");
  }
  return reader.Count();
}

std::string Cat(const std::string& archive, const std::string& name) {
  TMwFileStream file(archive, TMwFileStream::fmOpenRead);
  TMwArkReader reader(file);
  // The whole deciphered item is held in memory.
  return reader.Open(name)->ReadAll();
}

std::vector<std::string> Verify(const std::string& archive) {
  TMwFileStream file(archive, TMwFileStream::fmOpenRead);
  TMwArkReader reader(file);
  int64_t size = file.Size();
  std::vector<std::string> problems;
  for (int i = 0; i < reader.Count(); ++i) {
    const TMwArkItem& item = reader.Items(i);
    // Summed in 64 bits so two large 32-bit values cannot wrap. Example: Offset 100 with Size 50
    // in a 120-byte file gives end 150 and one problem.
    int64_t end = static_cast<int64_t>(item.Offset) + item.Size;
    if (item.Offset < 0 || item.Size < 0 || end > size)
      problems.push_back("\"" + item.Name + "\" at " + std::to_string(item.Offset) + " with " +
                         std::to_string(item.Size) + " bytes lies outside the file (" + std::to_string(size) +
                         " bytes)");
  }
  return problems;
}

namespace {
const char kUsage[] =
    "usage: ktark pack [-c 0|1|2|3] ARCHIVE FILE-OR-FOLDER...\n"
    "       ktark list ARCHIVE\n"
    "       ktark extract ARCHIVE [FOLDER]\n"
    "       ktark cat ARCHIVE ITEM\n"
    "       ktark verify ARCHIVE\n";
}

// args[0] is the command. Exit code 2 means a usage error with the usage text on err, 1 a caught
// exception or a failed verify, and 0 success.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    err << kUsage;
    return 2;
  }
  const std::string& command = args[0];
  try {
    if (command == "pack") {
      // Default cipher type when no -c is given. "-c" may stand anywhere after "pack"; as the last
      // argument it has no value and is kept as a path.
      uint8_t cipher = ctRolling;
      std::vector<std::string> rest;
      for (size_t i = 1; i < args.size(); ++i) {
        if ((args[i] == "-c" || args[i] == "--cipher") && i + 1 < args.size())
          cipher = ParseCipher(args[++i]);
        else
          rest.push_back(args[i]);
      }
      // Needs the archive and at least one input.
      if (rest.size() < 2) {
        err << kUsage;
        return 2;
      }
      int n = Pack(rest[0], std::vector<std::string>(rest.begin() + 1, rest.end()), cipher);
      out << "packed " << n << " items into " << rest[0] << " (cipher type " << int(cipher) << ")\n";
      return 0;
    }
    // A command with the wrong number of arguments matches no branch and falls through to the
    // usage text after the try block.
    if (command == "list" && args.size() == 2) {
      uint8_t cipher = 0;
      auto entries = List(args[1], &cipher);
      out << "cipher type " << int(cipher) << ", " << entries.size() << " items\n";
      for (const auto& e : entries) out << e.name << '\t' << e.offset << '\t' << e.size << '\n';
      return 0;
    }
    if (command == "extract" && (args.size() == 2 || args.size() == 3)) {
      int n = Extract(args[1], args.size() == 3 ? args[2] : ".");
      out << "extracted " << n << " items\n";
      return 0;
    }
    if (command == "cat" && args.size() == 3) {
      std::string bytes = Cat(args[1], args[2]);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      return 0;
    }
    if (command == "verify" && args.size() == 2) {
      auto problems = Verify(args[1]);
      for (const auto& p : problems) err << args[1] << ": " << p << '\n';
      if (problems.empty()) out << args[1] << ": OK\n";
      // Exit code 1 when any item lies outside the file; the problems themselves went to err.
      return problems.empty() ? 0 : 1;
    }
  } catch (const std::exception& e) {
    err << "ktark: " << e.what() << '\n';
    return 1;
  }
  err << kUsage;
  return 2;
}

}  // namespace ktark
