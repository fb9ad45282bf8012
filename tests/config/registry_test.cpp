// The registry stand-in: its files, the script's read and the editing tool.
#include <gtest/gtest.h>

#include <cstdio>

#include "scratch.h"

namespace {

using platform::RegRoot;

class Registry : public ScratchTest {
protected:
  // The user file lies under the XDG_CONFIG_HOME directory that ScratchTest::SetUp points into the
  // scratch root.
  std::string UserFile() const { return root_ + "/XDG_CONFIG_HOME/kten/registry.reg"; }
  // The machine file lies under the etc_xdg directory that SetUp names in XDG_CONFIG_DIRS, as long
  // as no machine directory has been set.
  std::string MachineFile() const { return root_ + "/etc_xdg/kten/registry.reg"; }
};

TEST_F(Registry, StoresLiveInTheConfigDirectories) {
  EXPECT_EQ(platform::UserRegistryFile(), UserFile());
  EXPECT_EQ(platform::MachineRegistryFile(), MachineFile());
  platform::SetMachineRegistryDirectory(root_ + "/machine");
  EXPECT_EQ(platform::MachineRegistryFile(), root_ + "/machine/registry.reg");
  platform::SetMachineRegistryDirectory("");
  EXPECT_EQ(platform::MachineRegistryFile(), MachineFile());
}

TEST_F(Registry, WritesAndReadsBothRootsInTheirFiles) {
  platform::RegistryWriteString(RegRoot::LocalMachine, "Software\\Vendor\\App", "Path", "C:\\a \"b\"");
  // 0xFFFFFFFF is expected as a dword in eight lower-case hex digits, not as a signed decimal.
  platform::RegistryWriteInteger(RegRoot::CurrentUser, "Software\\Vendor\\App\\Usage", "Window Size", 0xFFFFFFFF);
  // The name "(Default)" is expected to be written as the key's @ line rather than as a quoted
  // name.
  platform::RegistryWriteString(RegRoot::CurrentUser, "Software\\Vendor\\App", "(Default)", "dflt");
  EXPECT_EQ(ReadFile(MachineFile()), "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Vendor\\App]\n\"Path\"=\"C:\\\\a \\\"b\\\"\"\n");
  // In the expected user file, the App key comes before App\Usage even though it was written
  // second, and a blank line separates the two key sections.
  EXPECT_EQ(ReadFile(UserFile()),
            "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Vendor\\App]\n@=\"dflt\"\n\n"
            "[HKEY_CURRENT_USER\\Software\\Vendor\\App\\Usage]\n\"Window Size\"=dword:ffffffff\n");
  // The lookup ignores case in both the key path and the value name, and it ignores a trailing
  // backslash on the key.
  EXPECT_EQ(platform::RegistryReadString(RegRoot::LocalMachine, "software\\VENDOR\\app\\", "path"), "C:\\a \"b\"");
  EXPECT_EQ(platform::RegistryReadInteger(RegRoot::CurrentUser, "Software\\Vendor\\App\\Usage", "window size"),
            0xFFFFFFFFu);
  // The other type or the other root is not there.
  EXPECT_FALSE(platform::RegistryReadString(RegRoot::CurrentUser, "Software\\Vendor\\App\\Usage", "Window Size"));
  // Path exists only in the machine file, so reading it under CurrentUser finds nothing.
  EXPECT_FALSE(platform::RegistryReadString(RegRoot::CurrentUser, "Software\\Vendor\\App", "Path"));
  EXPECT_TRUE(platform::RegistryDeleteValue(RegRoot::LocalMachine, "Software\\Vendor\\App", "PATH"));
  EXPECT_FALSE(platform::RegistryDeleteValue(RegRoot::LocalMachine, "Software\\Vendor\\App", "Path"));
  // Once its last value is gone, the key section is dropped and only the header line stays in the
  // file.
  EXPECT_EQ(ReadFile(MachineFile()), "REGEDIT4\n");
}

TEST_F(Registry, ScriptReadsGiveTheDefaultOnAnyFailure) {
  // The hand-written machine file uses CRLF line ends, contains a comment line and has no blank
  // lines between keys, and it still has to read correctly.
  WriteFile(MachineFile(),
            "REGEDIT4\r\n\r\n; written by hand\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Demo]\r\n"
            "\"Name\"=\"machine\"\r\n"
            "@=\"key default\"\r\n"
            "\"Count\"=dword:00000010\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Classes\\.kta]\r\n"
            "@=\"machine class\"\r\n"
            "[HKEY_USERS\\.DEFAULT\\Demo]\r\n"
            "\"V\"=\"users\"\r\n");
  // The user file has no REGEDIT4 header, yet the HKEY_CLASSES_ROOT case below still finds its
  // value.
  WriteFile(UserFile(), "[HKEY_CURRENT_USER\\Software\\Classes\\.kta]\n@=\"user class\"\n");
  struct Case {
    const char* key;
    const char* value;
    const char* expected;
  } cases[] = {
      {"HKEY_LOCAL_MACHINE\\Software\\Demo", "Name", "machine"},
      {"hkey_local_machine\\SOFTWARE\\demo", "NAME", "machine"},
      {"HKEY_LOCAL_MACHINE\\Software\\Demo", "(DEFAULT)", "key default"},
      {"HKEY_LOCAL_MACHINE\\Software\\Demo", "Count", "dflt"},  // not a string
      {"HKEY_LOCAL_MACHINE\\Software\\Demo", "Missing", "dflt"},
      {"HKEY_LOCAL_MACHINE\\Software\\Nothing", "Name", "dflt"},
      {"HKEY_LOCAL_MACHINE", "Name", "dflt"},  // no backslash
      {"HKEY_NOWHERE\\Software\\Demo", "Name", "dflt"},
      {"HKEY_CURRENT_USER\\Software\\Demo", "Name", "dflt"},
      {"HKEY_CLASSES_ROOT\\.kta", "(default)", "user class"},  // the user's classes first
      {"HKEY_USERS\\.DEFAULT\\Demo", "V", "users"},
  };
  // The key is streamed into the failure message so that a failing case can be told apart from the
  // others.
  for (const auto& c : cases) EXPECT_EQ(platform::ReadRegistry(c.key, c.value, "dflt"), c.expected) << c.key;
  // Once the user file is gone, HKEY_CLASSES_ROOT falls back to the machine's Software\Classes
  // entry.
  fs::remove(UserFile());
  EXPECT_EQ(platform::ReadRegistry("HKEY_CLASSES_ROOT\\.kta", "(default)", "dflt"), "machine class");
}

TEST_F(Registry, BrokenFileReadsAsMissingAndIsNotOverwritten) {
  const std::string broken = "[HKEY_CURRENT_USER\\Software\\Demo]\n\"A\"=\"1\"\nB=2\n";
  WriteFile(UserFile(), broken);
  EXPECT_EQ(platform::ReadRegistry("HKEY_CURRENT_USER\\Software\\Demo", "A", "dflt"), "dflt");
  try {
    // Writing to a file that does not parse throws instead of replacing it, and the message gives
    // the path and the line number counted from 1.
    platform::RegistryWriteString(RegRoot::CurrentUser, "Software\\Demo", "C", "3");
    FAIL() << "a broken file was written over";
  } catch (const EMwException& e) {
    EXPECT_EQ(std::string(e.what()),
              "Error in registry file \"" + UserFile() + "\" line 3: value name not in double quotes.");
  }
  // After the failed write the file is unchanged, byte for byte.
  EXPECT_EQ(ReadFile(UserFile()), broken);
  // This write under the ClassesRoot root, with an empty value name, throws as well.
  EXPECT_THROW(platform::RegistryWriteString(RegRoot::ClassesRoot, ".kta", "", "x"), EMwException);
}

TEST_F(Registry, WorkgroupForDeveloperMode) {
  // With no machine value present the workgroup is empty. Once the value is written, it is
  // answered in lower case.
  EXPECT_EQ(platform::NetworkWorkgroup(), "");
  platform::RegistryWriteString(RegRoot::LocalMachine, "System\\CurrentControlSet\\Services\\VxD\\VNETSUP",
                                "Workgroup", "NorBITex");
  EXPECT_EQ(platform::NetworkWorkgroup(), "norbitex");
}

// Runs a built tool and answers its exit code and standard output.
int RunTool(const std::string& command, std::string& out) {
  out.clear();
  // popen runs the command through the shell, so the quoting in the commands matters. Only
  // standard output is captured, which is why some commands add 2>&1.
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return -1;
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  int status = ::pclose(p);
  // pclose gives a wait status. A tool that did not exit normally, for example one killed by a
  // signal, counts as -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Registry, EditToolSetsListsAndDeletes) {
  std::string tool = std::string(KT_BIN_DIR) + "/ktregedit";
  // The test is skipped, not failed, when the tool binary is absent from the build directory.
  if (!fs::exists(tool)) GTEST_SKIP() << "ktregedit is not built";
  std::string machine = root_ + "/machine";
  std::string out;
  ASSERT_EQ(RunTool(tool + " set 'HKEY_CURRENT_USER\\Software\\Demo' Greeting 'Grüße' 2>&1", out), 0) << out;
  // --machine-dir points the tool's machine root into the scratch directory. The value -2 is
  // stored as the dword 0xFFFFFFFE.
  ASSERT_EQ(RunTool(tool + " --machine-dir " + machine + " set-dword 'HKEY_LOCAL_MACHINE\\Software\\Demo' N -2", out),
            0);
  // Texts are stored in Windows-1252.
  EXPECT_EQ(platform::RegistryReadString(RegRoot::CurrentUser, "Software\\Demo", "Greeting"), "Gr\xFC\xDF" "e");
  // The test process must be pointed at the same directory to read what the tool wrote.
  platform::SetMachineRegistryDirectory(machine);
  EXPECT_EQ(platform::RegistryReadInteger(RegRoot::LocalMachine, "Software\\Demo", "N"), 0xFFFFFFFEu);
  // Listing with the prefix HKEY_ covers both roots. Each line holds key, name and value separated
  // by tabs, strings come back as UTF-8, and dwords show as hex followed by signed decimal.
  ASSERT_EQ(RunTool(tool + " --machine-dir " + machine + " list 'HKEY_' ", out), 0);
  EXPECT_NE(out.find("HKEY_CURRENT_USER\\Software\\Demo\tGreeting\t\"Grüße\""), std::string::npos) << out;
  EXPECT_NE(out.find("HKEY_LOCAL_MACHINE\\Software\\Demo\tN\tdword:fffffffe (-2)"), std::string::npos) << out;
  // get matches the value name "greeting" without regard to case and prints the bare text followed
  // by a newline.
  ASSERT_EQ(RunTool(tool + " get 'HKEY_CURRENT_USER\\Software\\Demo' greeting", out), 0);
  EXPECT_EQ(out, "Grüße\n");
  EXPECT_EQ(RunTool(tool + " delete 'HKEY_CURRENT_USER\\Software\\Demo' Greeting", out), 0);
  // The value is already deleted, so the second delete exits with 1.
  EXPECT_EQ(RunTool(tool + " delete 'HKEY_CURRENT_USER\\Software\\Demo' Greeting 2>/dev/null", out), 1);
  // An unknown root makes the tool exit with 1. Its error text is on standard error, which 2>&1
  // merges into out.
  EXPECT_EQ(RunTool(tool + " set 'HKEY_NOWHERE\\x' a b 2>&1", out), 1);
  EXPECT_NE(out.find("Unknown root key"), std::string::npos) << out;
}

}  // namespace
