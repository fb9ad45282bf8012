#pragma once
// Runs the real kten program headless on tiny courses laid out as ".img"
// directories: /tmp/x/lesson.img/lesson is the course path, its content the
// directory /tmp/x/lesson.kta, its media and users directories beside it.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <fstream>
#include <string>
#include <vector>

#include "player/script_image.h"
#include "support/kten_env.h"

struct KtenRun {
  int exitCode = -1;
  bool crashed = false;
  std::string out;
  std::string err;
  std::vector<std::string> dialogs;  // lines of the dialog log
};

class Course {
public:
  Course() {
    root_ = dir_.path().toStdString();
    QDir().mkpath(QString::fromStdString(Base() + "/media"));
    QDir().mkpath(QString::fromStdString(Base() + "/users"));
    QDir().mkpath(QString::fromStdString(Content()));
    Write(Base() + "/media/media.dir", "");
    // A script that only waits; tests give their own or remove it.
    ScriptImage idle;
    idle.Enter().Leave();
    AddContent("bytecode.bin", idle.Image(0, 0));
  }
  // The directory the course's files lie in (its ".img" directory).
  std::string Base() const { return root_ + "/lesson.img"; }
  std::string Path() const { return Base() + "/lesson"; }
  std::string Content() const { return root_ + "/lesson.kta"; }
  std::string File(const std::string& name) const { return root_ + "/" + name; }

  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  void AddContent(const std::string& name, const std::string& bytes) const { Write(Content() + "/" + name, bytes); }

  // Runs kten with the arguments; the dialog log is collected when --dialog-log
  // is not among them.
  KtenRun Run(std::vector<std::string> args, int timeoutMs = 20000,
              const std::vector<std::pair<std::string, std::string>>& extraEnv = {}) const {
    QProcess process;
    QProcessEnvironment env = KtenTestEnvironment(root_);
    for (const auto& [key, value] : extraEnv) env.insert(QString::fromStdString(key), QString::fromStdString(value));
    process.setProcessEnvironment(env);
    std::string log = root_ + "/dialogs.jsonl";
    QStringList list{"--dialog-log", QString::fromStdString(log)};
    for (const auto& a : args) list << QString::fromStdString(a);
    process.start(QString::fromUtf8(KT_BIN_DIR "/kten"), list);
    KtenRun run;
    if (!process.waitForFinished(timeoutMs)) {
      process.kill();
      process.waitForFinished();
      run.crashed = true;
    }
    run.crashed = run.crashed || process.exitStatus() != QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) run.dialogs.push_back(line);
    return run;
  }

private:
  QTemporaryDir dir_;
  std::string root_;
};
