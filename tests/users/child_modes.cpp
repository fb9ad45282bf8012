// What a second process of the users tests does (see child.h). Runs from a
// static initializer, before main, and never returns to it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "kten/users/ktreg.h"
#include "kten/users/ktuser.h"
#include "savecheck.h"

namespace {

void Say(const std::string& line) {
  std::string s = line + "\n";
  [[maybe_unused]] ssize_t n = ::write(1, s.data(), s.size());
}

int RunChild(const std::string& mode, const std::string& arg1, const std::string& arg2) {
  if (mode == "hold" || mode == "open") {
    std::unique_ptr<TKtUser> user;
    try {
      user = std::make_unique<TKtUser>(arg1, arg2);
    } catch (const std::exception& e) {
      Say(std::string("failed: ") + e.what());
      return 3;
    }
    Say("opened");
    if (mode == "hold") {
      char c;
      while (::read(0, &c, 1) > 0) {
      }
    }
    user.reset();
    return 0;
  }
  if (mode == "writer") {
    // Saves ever larger stores until it is killed.
    TKtReg store(arg1);
    bool told = false;
    for (;;) {
      size_t i = store.Items().Count();
      store.PutString(savecheck::Key(i), savecheck::Value(i));
      if (!told) Say("started");
      told = true;
    }
  }
  Say("unknown child mode " + mode);
  return 2;
}

[[maybe_unused]] const int g_child = [] {
  const char* mode = std::getenv("KT_USERS_CHILD");
  if (!mode) return 0;
  const char* a1 = std::getenv("KT_CHILD_ARG1");
  const char* a2 = std::getenv("KT_CHILD_ARG2");
  std::_Exit(RunChild(mode, a1 ? a1 : "", a2 ? a2 : ""));
}();

}  // namespace
