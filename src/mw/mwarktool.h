#pragma once
// The archive tool's commands as functions, so the tool and the tests share
// them. Item names inside archives use "\" between folders, as courses name
// their content.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "mw/mwark.h"

namespace ktark {

// ktark pack|list|extract|cat|verify ...; answers the exit code. Errors go to
// `err` as one line each.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Packs files (item name: the file name) and folders (their files, item names
// relative to the folder) into a new archive, written to a temporary file
// and renamed into place. Refuses an archive path that is one of the inputs.
// Answers the number of items.
int Pack(const std::string& archive, const std::vector<std::string>& inputs, uint8_t cipherType);

struct ListEntry {
  std::string name;
  int32_t offset;
  int32_t size;
};
std::vector<ListEntry> List(const std::string& archive, uint8_t* cipherType = nullptr);

// Extracts every item below `folder` (created when missing). Every item name
// is checked before anything is written: a name that is absolute, carries a
// drive letter or a ".." part refuses the whole extraction, and nothing is
// written through a symbolic link. Answers the number of files written.
int Extract(const std::string& archive, const std::string& folder);

// One item's bytes (deciphered).
std::string Cat(const std::string& archive, const std::string& name);

// Problems of items lying (partly) outside the file; empty when all is well.
std::vector<std::string> Verify(const std::string& archive);

// The relative path ("a/b.jpg") an item name extracts to, or "" when the name
// is unsafe (absolute, drive letter, "..", empty).
std::string SafeRelativePath(const std::string& itemName);

}  // namespace ktark
