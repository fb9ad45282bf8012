// Shared main of every test executable: a QApplication (offscreen in CI) so
// that widgets, timers and fonts work, then GoogleTest.
//
// Every test process gets XDG directories of its own under a fresh temporary
// folder, so no test reads or writes the real home directory and tests that
// run in parallel never share learner files, locks or logs. Tests that need
// their own directories still set the variables themselves.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <clocale>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home(QDir::tempPath() + "/kt_test_home_XXXXXX");
  if (home.isValid()) {
    std::string root = home.path().toStdString();
    for (const char* v : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
      std::string dir = root + "/" + v;
      QDir().mkpath(QString::fromStdString(dir));
      ::setenv(v, dir.c_str(), 1);
    }
    QFile::setPermissions(QString::fromStdString(root + "/XDG_RUNTIME_DIR"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  return RUN_ALL_TESTS();
}
