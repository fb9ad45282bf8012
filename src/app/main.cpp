// The kten program: start-up checks, the main form with the director, the
// message loop, and the automation for headless runs.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <sstream>

#include "kten/config/ktconfig.h"
#include "kten/config/ktsettings.h"
#include "kten/content/ktresmgr.h"
#include "kten/core/kterror.h"
#include "kten/core/ktsysobj.h"
#include "kten/director/ktautomation.h"
#include "kten/director/ktform.h"
#include "kten/director/ktstartup.h"
#include "kten/log/ktlog.h"
#include "kten/users/ktlock.h"
#include "mw/mwdebug.h"
#include "mw/mwsprite.h"
#include "mw/mwstr.h"
#include "options.h"
#include "platform/coursefiles.h"
#include "platform/dialogs.h"
#include "platform/xdg.h"

namespace {

enum ExitCode { kExitNormal = 0, kExitStartup = 1, kExitCommandLine = 2, kExitQuitAfter = 3 };

// An exception that leaves an event handler ends that handler only: it is
// shown in the default error box and the program goes on.
class TKtApplication : public QApplication {
public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
      ReportScriptError(error);
    } catch (...) {
      ReportScriptError(std::runtime_error("Unknown exception"));
    }
    return false;
  }
};

// Automation state of a headless run.
struct TKtAutomation {
  std::FILE* dialogLog = nullptr;
  std::string screenshot;
  bool screenshotTaken = false;
  std::unique_ptr<ktauto::TKtEventPlayer> player;

  void TakeScreenshot() {
    if (screenshot.empty() || screenshotTaken) return;
    screenshotTaken = true;
    TKtForm* form = TKtForm::MainForm();
    if (!form || !form->grab().save(QString::fromStdString(screenshot), "PNG"))
      std::fprintf(stderr, "kten: screenshot \"%s\" could not be written\n", screenshot.c_str());
  }
  void Flush() {
    if (dialogLog) std::fflush(dialogLog);
    std::fflush(stdout);
    std::fflush(stderr);
  }
};

TKtAutomation gAutomation;

std::string Absolute(const std::string& path) {
  return path.empty() ? path : QDir::current().absoluteFilePath(QString::fromStdString(path)).toStdString();
}

std::string ProgramPath() {
  QString path = QCoreApplication::applicationFilePath();
  return path.isEmpty() ? std::string("kten") : path.toStdString();
}

// The developer's newer-version notice: compares the running program's build
// stamp with the one of the program named by KTEN_LATEST_EXE.
void DeveloperNotice() {
  QByteArray latest = qgetenv("KTEN_LATEST_EXE");
  if (latest.isEmpty()) return;
  std::optional<double> mine = ktstartup::ReadBuildStamp(ProgramPath());
  std::optional<double> newer = ktstartup::ReadBuildStamp(latest.toStdString());
  if (mine && newer && *mine < *newer)
    platform::MessageBox("Newer version of TORVIPLAY is available.\r\n\r\n(Newer TORVIPLAY is in file \"" +
                             latest.toStdString() + "\".)",
                         "Information", platform::DialogIcon::Information);
}

std::unique_ptr<std::istream> ContentImage() {
  if (!ResManager().Exists("bytecode.bin")) return nullptr;
  return std::make_unique<std::istringstream>(ResManager().OpenStream("bytecode.bin")->ReadAll());
}

int Run(const TKtOptions& options) {
  // Unit initialisation: where the course lives, the original parameters,
  // developer mode, the error log.
  const std::string course = options.course.empty() ? ProgramPath() : Absolute(options.course);
  platform::SetCoursePath(course);
  TKtResManager::SetBasePath(platform::CoursePath());
  mw::SetCommandLine(options.params);
  SetDeveloperModeQuery([]() { return mw::DeveloperMode(); });
  KtSetLogErrorHook([](const std::string& message) { LogError(message); });
  SetConfigSource([]() -> std::optional<std::string> {
    if (!ResManager().Exists("kten.cfg")) return std::nullopt;
    return ResManager().OpenStream("kten.cfg")->ReadAll();
  });
  mw::TBackground::SetDebugStyleSource([]() { return mw::DebugDrawingStyle(); });
  mw::DeveloperMode();
  // Our audio layer is part of the program: its revision is the one reported.
  KtSetAudioRevisionQuery([]() { return ktstartup::kAudioLayerRevision; });

  if (auto problem = ktstartup::CheckAudioLibrary(ktstartup::kAudioLayerRevision)) {
    platform::ShowError(*problem);
    return kExitStartup;
  }

  // One instance per course name; a second one ends without a word.
  // (Without a usable runtime directory the check cannot be made; the
  // program runs unguarded rather than not at all.)
  const std::string runtimeDir = platform::ProgramRuntimeDir();
  try {
    platform::MakeDirectories(runtimeDir, 0700);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kten: %s\n", error.what());
  }
  ktstartup::TKtInstanceLock instance(runtimeDir, ktstartup::InstanceMutexName(course));
  if (instance.HeldElsewhere()) return kExitNormal;
  if (!instance.Acquired())
    std::fprintf(stderr, "kten: cannot create the instance lock \"%s\"\n", instance.Path().c_str());

  std::srand(static_cast<unsigned>(std::time(nullptr)));

  if (options.params.size() == 1 && options.params[0] == "/version") {
    platform::ShowMessage(ktstartup::kVersionText);
    return kExitNormal;
  }

  TKtFormSetup setup;
  try {
    ktstartup::TKtStartupEnv env;
    env.requireMediaDir = Config().RequireMediaDir();
    env.mediaDir = MediaDirectory();
    env.usersDir = UsersDirectory();
    env.probeLock = [](const std::string& path) { TKtLock lock(path); };
    env.onCdRom = [](const std::string& dir) { return ktstartup::IsCdRomPath(dir); };
    if (auto problem = ktstartup::RunStartupChecks(env)) {
      platform::ShowError(*problem);
      return kExitStartup;
    }
    TKtResManager::SetMediaDir(env.mediaDir);
    if (mw::DeveloperMode()) DeveloperNotice();
    setup.stageWidth = Config().SceneWidth();
    setup.stageHeight = Config().SceneHeight();
    setup.mediaDirectory = env.mediaDir;
  } catch (const std::exception& error) {
    ReportScriptError(error);
    return kExitStartup;
  }

  QApplication::setApplicationName(QString::fromLatin1(ktstartup::kApplicationTitle));
  setup.caption = ktstartup::kApplicationTitle;
  setup.contentImage = ContentImage;
  std::unique_ptr<TKtForm> form;
  try {
    form = std::make_unique<TKtForm>(setup);
  } catch (const std::exception& error) {
    ReportScriptError(error);
    return kExitStartup;
  }
  form->DeveloperMode = []() { return mw::DeveloperMode(); };
  form->DebugView = []() { return mw::DebugView(); };
  form->SetDebugView = [](bool on) { mw::SetNumLock(on); };
  form->OnClosing = []() { gAutomation.TakeScreenshot(); };
  form->show();
  form->activateWindow();
  int code = QApplication::exec();
  gAutomation.TakeScreenshot();
  form.reset();
  TKtResManager::FreeInstance();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  // The stage is drawn pixel for pixel, without scaling by screen density.
  if (qEnvironmentVariableIsEmpty("QT_ENABLE_HIGHDPI_SCALING")) qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  std::vector<std::string> args(argv + 1, argv + argc);
  TKtApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationName(QString::fromLatin1(ktstartup::kApplicationTitle));

  TKtOptions options;
  try {
    options = ParseOptions(args);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kten: %s\nTry 'kten --help'.\n", error.what());
    return kExitCommandLine;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    return kExitNormal;
  }
  if (options.version) {
    std::printf("kten %s (%s)\n", KT_VERSION, ktstartup::kVersionText);
    return kExitNormal;
  }

  // Automation: the dialog log, the events, automatic answers, the time limit.
  platform::DialogService& dialogs = platform::DialogService::Instance();
  if (!options.dialogLog.empty()) {
    gAutomation.dialogLog = std::fopen(options.dialogLog.c_str(), "w");
    if (!gAutomation.dialogLog) {
      std::fprintf(stderr, "kten: cannot write the dialog log \"%s\"\n", options.dialogLog.c_str());
      return kExitCommandLine;
    }
    dialogs.SetLogger([](const platform::DialogRequest& request, int answer) {
      std::fprintf(gAutomation.dialogLog, "%s\n", ktauto::DialogLogLine(request, answer).c_str());
      std::fflush(gAutomation.dialogLog);
    });
  }
  gAutomation.screenshot = Absolute(options.screenshot);
  std::vector<ktauto::Step> steps;
  if (!options.eventsFile.empty()) {
    try {
      steps = ktauto::LoadEvents(options.eventsFile);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "kten: %s\n", error.what());
      return kExitCommandLine;
    }
    // The director changes the current directory: file names hold from here.
    for (ktauto::Step& step : steps)
      if (step.kind == ktauto::StepKind::Snapshot) step.text = Absolute(step.text);
  }
  gAutomation.player = std::make_unique<ktauto::TKtEventPlayer>(
      std::move(steps),
      []() -> QWidget* {
        TKtForm* form = TKtForm::MainForm();
        return form ? static_cast<QWidget*>(form->View()) : nullptr;
      },
      []() {
        // Ends the program as closing the window would.
        TKtForm* form = TKtForm::MainForm();
        if (form && !QApplication::activeModalWidget()) form->close();
        else QCoreApplication::exit(kExitNormal);
      });
  if (options.autoDialogs) {
    gAutomation.player->SetAutoAnswers(true);
    dialogs.SetAnswerer([](const platform::DialogRequest& request) { return gAutomation.player->Answer(request); });
  }
  platform::SetInternalErrorHandler([](const std::string&) {
    // The process ends right after the error box: keep what the run produced.
    gAutomation.TakeScreenshot();
    gAutomation.Flush();
  });
  if (options.quitAfter >= 0) {
    QTimer::singleShot(options.quitAfter, []() {
      std::fprintf(stderr, "kten: still running after --quit-after; ending\n");
      gAutomation.TakeScreenshot();
      gAutomation.Flush();
      std::_Exit(kExitQuitAfter);
    });
  }
  // The events start at once, so that they can answer start-up dialogs too.
  gAutomation.player->Start();

  int code = Run(options);
  gAutomation.Flush();
  gAutomation.player.reset();
  dialogs.SetAnswerer(nullptr);
  dialogs.SetLogger(nullptr);
  if (gAutomation.dialogLog) std::fclose(gAutomation.dialogLog);
  return code;
}
