/*
 * Gives each test a fresh /tmp directory and points the XDG variables, the course path and the
 * machine registry directory into it. It then clears the cached settings and config, so reads
 * start only from files the test writes. SetUp installs a dialog answerer that records each text
 * in dialogs_ and answers 0, so no window opens. TearDown removes that answerer and the directory.
 * WriteFile and ReadFile work in binary mode, so line ends stay exactly as written.
 */
#pragma once
// A scratch directory per test, with the XDG folders and the course path
// pointed into it, so that nothing touches the real home directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "kten/config/ktconfig.h"
#include "kten/config/ktsettings.h"
#include "platform/coursefiles.h"
#include "platform/dialogs.h"
#include "platform/registry.h"

namespace fs = std::filesystem;

class ScratchTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array.
    char tmpl[] = "/tmp/kt_config_XXXXXX";
    root_ = ::mkdtemp(tmpl);
    for (const char* v : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
      std::string dir = root_ + "/" + v;
      ::setenv(v, dir.c_str(), 1);
    }
    ::setenv("XDG_CONFIG_DIRS", (root_ + "/etc_xdg").c_str(), 1);
    fs::create_directories(root_ + "/course");
    platform::SetCoursePath(root_ + "/course/demo.exe");
    platform::SetMachineRegistryDirectory("");
    ResetSettingsCacheForTests();
    ResetConfigForTests();
    SetConfigSource({});
    platform::DialogService::Instance().SetAnswerer([this](const platform::DialogRequest& r) {
      dialogs_.push_back(r.text);
      return 0;
    });
  }
  void TearDown() override {
    platform::DialogService::Instance().SetAnswerer({});
    fs::remove_all(root_);
  }

  static void WriteFile(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string root_;
  std::vector<std::string> dialogs_;
};
