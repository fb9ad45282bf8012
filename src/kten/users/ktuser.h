#pragma once
// A learner: a name and a directory bound to a data store ("<name>.ktr") and
// a lock file ("<name>.lck") beside it. Without directory and name the user
// lives in memory only and holds no lock.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kten/users/ktlock.h"
#include "kten/users/ktreg.h"

class TKtUser {
public:
  // Takes the lock, then loads the store. The directory may use "\". Names
  // holding "/" or "\" are refused (they would reach outside the directory).
  // An existing data file whose name differs only in case is used, as on a
  // system whose file names ignore case. Raises EMwException when the lock is
  // held elsewhere or cannot be made, or the data file is corrupt.
  TKtUser(const std::string& directory, const std::string& name);
  // Frees the store, then the lock (deleting the lock file).
  ~TKtUser();
  TKtUser(const TKtUser&) = delete;
  TKtUser& operator=(const TKtUser&) = delete;

  bool HasFile() const { return hasFile_; }
  const std::string& Directory() const { return directory_; }
  const std::string& Name() const { return name_; }
  // Directory + "/" + the name as found on disk; empty for a memory-only user.
  std::string BasePath() const;

  TKtReg& Store() { return *store_; }
  const TKtReg& Store() const { return *store_; }
  const TKtLock* Lock() const { return lock_.get(); }

private:
  bool hasFile_;
  std::string directory_;
  std::unique_ptr<TKtLock> lock_;
  std::unique_ptr<TKtReg> store_;
  std::string name_;
  std::string fileName_;  // the name's spelling on disk
};

// The user-list spelling of a name: trimmed, every run of blanks shrunk to its
// first character; a name without lower-case letters is put in lower case;
// then the first character is put in upper case.
std::string NormalizeUserName(std::string_view name);

// The learners whose data files ("*.ktr", any case of the extension, regular
// files) lie in `directory`, normalised, without duplicates, sorted without
// regard to case. Empty when the directory does not exist.
std::vector<std::string> UserNamesIn(const std::string& directory);
// The same for the users directory of the settings.
std::vector<std::string> UserNames();
// Whether the name is among UserNames() (without regard to case).
bool UserExists(const std::string& name);
// False when the name holds "." (or a path delimiter); otherwise whether
// users directory + "/" + name + ".tmp" can be created and deleted.
bool CanCreateUserFile(const std::string& name);

// The user the system object starts with: "norbitex_" + the course's name in
// lower case, kept in the program's XDG data directory (created when missing).
std::unique_ptr<TKtUser> MakeDefaultUser();
std::string DefaultUserDirectory();
std::string DefaultUserName();
