/*
 * Gives each test its own temporary root directory, points the four XDG environment variables and
 * the course path into it, and creates the users directory beside the course. SetUp also installs
 * a dialog answerer that records each dialog's text in dialogs_ and answers 0, so tests can check
 * which dialogs appeared. TearDown removes that answerer before the fixture goes away, because the
 * lambda captures this, and then deletes the whole tree.
 */
#pragma once
// A scratch directory per test, with the XDG folders and the course path
// pointed into it, and dialogs answered and recorded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kten/config/ktsettings.h"
#include "platform/coursefiles.h"
#include "platform/dialogs.h"

namespace fs = std::filesystem;

class ScratchTest : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kt_users_XXXXXX";
    root_ = ::mkdtemp(tmpl);
    for (const char* v : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
      ::setenv(v, (root_ + "/" + v).c_str(), 1);
    fs::create_directories(root_ + "/course/users");
    // Only the course's directory exists. The course file itself is never created, but the users
    // directory beside it is what the code under test finds.
    platform::SetCoursePath(root_ + "/course/Demo.exe");
    ResetSettingsCacheForTests();
    users_ = root_ + "/course/users";
    platform::DialogService::Instance().SetAnswerer([this](const platform::DialogRequest& r) {
      dialogs_.push_back(r.text);
      return 0;
    });
  }
  void TearDown() override {
    platform::DialogService::Instance().SetAnswerer({});
    fs::remove_all(root_);
  }

  static void WriteFile(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string root_;
  std::string users_;
  std::vector<std::string> dialogs_;
};
