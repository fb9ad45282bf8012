#pragma once
// The environment a test starts the real kten program in: headless, silent
// audio, and XDG directories under the test's own folder, so the run's locks,
// logs and learner files never meet another test's or the real home's.
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <string>

inline QProcessEnvironment KtenTestEnvironment(const std::string& root) {
  QString runtime = QString::fromStdString(root + "/run");
  QDir().mkpath(runtime);
  QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("SDL_AUDIODRIVER", "dummy");
  env.insert("XDG_RUNTIME_DIR", runtime);
  env.insert("XDG_STATE_HOME", QString::fromStdString(root + "/state"));
  env.insert("XDG_DATA_HOME", QString::fromStdString(root + "/data"));
  env.insert("XDG_CONFIG_HOME", QString::fromStdString(root + "/config"));
  env.remove("KTEN_WORKGROUP");
  env.remove("KTEN_LATEST_EXE");
  return env;
}
