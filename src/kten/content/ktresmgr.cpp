/*
 * Serves content to the engine through one process-wide manager that owns the content set built
 * from the course path. Script names are mapped to stored names before lookup: ".img" to ".jpg",
 * then ".bmp"; ".aud" to ".ogg" or to media-directory files. Streams come from the prefetch list
 * first and from the set otherwise. Slowload pairs StartSlowLoadClock before a read with
 * SlowLoadWait after it. Errors pass through a replaceable log hook and are then raised as
 * EMwException.
 */
#include "kten/content/ktresmgr.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "kten/config/ktsettings.h"
#include "kten/content/ktktainit.h"
#include "kten/log/ktlog.h"
#include "mw/mwdebug.h"
#include "mw/mwexcept.h"
#include "mw/mwpicture.h"
#include "mw/mwstr.h"
#include "platform/dialogs.h"
#include "platform/coursefiles.h"
#include "platform/paths.h"

namespace {

// A function-local static, so the default hook exists on first use; KtSetLogErrorHook may also
// install an empty function, which KtLogError then skips.
std::function<void(const std::string&)>& LogHook() {
  // The error log (written in developer mode only) unless a hook replaces it.
  static std::function<void(const std::string&)> hook = [](const std::string& message) { LogError(message); };
  return hook;
}

struct ManagerGlobals {
  std::unique_ptr<TKtResManager> instance;
  std::string mediaDir;
};

ManagerGlobals& Globals() {
  static ManagerGlobals globals;
  return globals;
}

std::string LowerExt(const std::string& name) { return mw::LowerCase(KtFileExt(name)); }

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void KtSetLogErrorHook(std::function<void(const std::string&)> hook) { LogHook() = std::move(hook); }

void KtLogError(const std::string& message) {
  if (LogHook()) LogHook()(message);
}

TKtResManager& TKtResManager::Instance() {
  ManagerGlobals& g = Globals();
  // Construction builds the set from BasePath at this moment, so SetBasePath must come before the
  // first call or be followed by Rescan. If the build throws, nothing is stored and the next call
  // tries again.
  if (!g.instance) g.instance.reset(new TKtResManager());
  return *g.instance;
}

void TKtResManager::FreeInstance() { Globals().instance.reset(); }
bool TKtResManager::HasInstance() { return Globals().instance != nullptr; }

// The course path is one for the whole program: the settings file, the users
// directory and the logs are found from it as well.
void TKtResManager::SetBasePath(const std::string& path) { platform::SetCoursePath(path); }

std::string TKtResManager::BasePath() { return platform::CoursePath(); }

void TKtResManager::SetMediaDir(const std::string& path) { Globals().mediaDir = path; }
// Unless set, the media directory of the machine settings (`MediaDir`).
std::string TKtResManager::MediaDir() {
  return Globals().mediaDir.empty() ? MediaDirectory() : Globals().mediaDir;
}

TKtResManager::TKtResManager() {
  set_ = BuildContentSet(BasePath());
  slowLoad_ = mw::DeveloperMode() && mw::HasSwitch("slowload", false);
  if (slowLoad_)
    platform::MessageBox("Slowload is ENABLED.\r\n\r\n(This affects image loading ONLY.)", "Warning",
                         platform::DialogIcon::Warning);
}

TKtResManager::~TKtResManager() = default;

// Tries the stored forms first: "a.aud" gives "a.ogg" if held, else "a.aud"; "b.img" gives
// "b.jpg", then "b.bmp", then "b.img"; "" when none is held.
std::string TKtResManager::ResolveName(const std::string& name) {
  std::string ext = LowerExt(name);
  if (ext == ".aud") {
    std::string ogg = KtChangeFileExt(name, ".ogg");
    if (set_->Contains(ogg)) return ogg;
  }
  if (ext == ".img") {
    std::string jpg = KtChangeFileExt(name, ".jpg");
    if (set_->Contains(jpg)) return jpg;
    std::string bmp = KtChangeFileExt(name, ".bmp");
    if (set_->Contains(bmp)) return bmp;
  }
  if (set_->Contains(name)) return name;
  return "";
}

std::string TKtResManager::GetAudioLocation(const std::string& name, bool& isOgg) {
  isOgg = false;
  if (LowerExt(name) != ".aud") return "";
  std::string ogg = KtChangeFileExt(name, ".ogg");
  if (set_->Contains(ogg)) {
    isOgg = true;
    return set_->GetLocation(ogg);
  }
  // Inside the set only the .ogg is looked for; a .wav is found only in the media directory, and
  // only after its .ogg is missing there.
  std::string media = MediaDir();
  if (media.empty()) return "";
  std::string file = media + "/" + ogg;
  if (platform::FileExistsCaseInsensitive(file)) {
    isOgg = true;
    return platform::ResolvePathCaseInsensitive(file);
  }
  file = media + "/" + KtChangeFileExt(name, ".wav");
  if (platform::FileExistsCaseInsensitive(file)) return platform::ResolvePathCaseInsensitive(file);
  return "";
}

bool TKtResManager::Exists(const std::string& name) {
  // There are three chances: a held stored form, an audio file for ".aud", then the name as given
  // in the media directory. An empty name never tests the bare directory.
  if (!ResolveName(name).empty()) return true;
  bool isOgg;
  if (!GetAudioLocation(name, isOgg).empty()) return true;
  std::string media = MediaDir();
  return !media.empty() && !name.empty() && platform::FileExistsCaseInsensitive(media + "/" + name);
}

std::unique_ptr<TMwStream> TKtResManager::OpenStream(const std::string& name) {
  try {
    // Prefetched entries match case-insensitively and are handed over and removed, so a second
    // open of the same name reads from the set again.
    for (auto it = prefetch_.begin(); it != prefetch_.end(); ++it) {
      if (mw::SameText(it->first, name)) {
        std::unique_ptr<TMwStream> stream = std::move(it->second);
        prefetch_.erase(it);
        stream->SetPosition(0);
        ++prefetchHitCount_;
        lastFromSet_ = false;
        return stream;
      }
    }
    lastFromSet_ = true;
    std::unique_ptr<TMwStream> stream = set_->OpenStream(name);
    std::string ext = LowerExt(name);
    // Only images read from the set are counted, and that includes Prefetch's own read; prefetch
    // hits are counted apart.
    if (ext == ".bmp" || ext == ".jpg") {
      ++sceneImageLoadCount_;
      sceneImageLoadBytes_ += stream->Size();
    }
    return stream;
  } catch (...) {
    KtLogError("Error loading resource \"" + name + "\".");
    throw;
  }
}

std::string TKtResManager::GetFilePath(const std::string& name) {
  std::string resolved = ResolveName(name);
  if (resolved.empty()) return "";
  std::string location = set_->GetLocation(resolved);
  // Archive members have locations with "@", so only items of directory members give a path.
  if (location.empty() || location.find('@') != std::string::npos) return "";
  return location;
}

std::vector<std::string> TKtResManager::GetNames() { return set_->GetNames(); }

bool TKtResManager::HasExtension(const std::string& ext) { return set_->HasExtension(ext); }

void TKtResManager::Rescan() {
  // The old set is freed before the new one is built; prefetched items are memory copies and
  // survive the rescan.
  set_.reset();
  try {
    set_ = BuildContentSet(BasePath());
  } catch (...) {
    // A failed build leaves an empty set, never a dangling one.
    set_ = std::make_unique<TKtMultiKta>();
    throw;
  }
}

void TKtResManager::Prefetch(const std::string& name) {
  // Entries are keyed by the resolved name, so a later OpenStream must use that name ("a.jpg", not
  // "a.img") to hit; LoadImageResource does this.
  std::string resolved = ResolveName(name);
  if (resolved.empty()) RaiseError("ERROR: Cannot prefetch resource \"" + name + "\".");
  for (const auto& entry : prefetch_)
    if (mw::SameText(entry.first, resolved)) RaiseError("ERROR: Resource \"" + name + "\" is already prefetched.");
  auto memory = std::make_unique<TMwMemoryStream>();
  // Goes through OpenStream, which finds nothing in the list here (checked above) and so reads
  // from the set.
  std::unique_ptr<TMwStream> source = OpenStream(resolved);
  if (slowLoad_) StartSlowLoadClock(source->Size());
  // The whole item is copied into memory, so the source stream is freed when this call ends.
  memory->Data() = source->ReadAll();
  memory->SetPosition(0);
  if (slowLoad_) SlowLoadWait();
  prefetch_.emplace_back(resolved, std::move(memory));
}

void TKtResManager::ClearPrefetch() {
  prefetch_.clear();
  prefetchHitCount_ = 0;
}

int64_t TKtResManager::PrefetchBytes() const {
  int64_t total = 0;
  for (const auto& entry : prefetch_) total += entry.second->Size();
  return total;
}

std::string TKtResManager::PrefetchNames() const {
  if (prefetch_.empty()) return "";
  std::string out = "(";
  for (size_t i = 0; i < prefetch_.size(); ++i) out += (i ? ", " : "") + prefetch_[i].first;
  return out + ")";
}

void TKtResManager::RaiseError(const std::string& message) {
  KtLogError(message);
  throw EMwException(message);
}

void TKtResManager::StartSlowLoadClock(int64_t size) {
  clockStart_ = NowMs();
  clockSize_ = size;
}

void TKtResManager::SlowLoadWait() {
  if (!lastFromSet_) return;
  // Allows 250,000 bytes per second: 500,000 bytes are due 2,000 ms after the clock start. It
  // polls in 1 ms sleeps and returns at once when the last stream came from the prefetch list.
  int64_t due = clockStart_ + static_cast<int64_t>(static_cast<double>(clockSize_) / 250000.0 * 1000.0);
  while (NowMs() < due) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// ---- free functions ----

void LoadImageResource(QImage& image, const std::string& name) {
  TKtResManager& rm = ResManager();
  // Only ".img" names are accepted; the stored ".jpg" wins over ".bmp" when both exist.
  if (LowerExt(name) != ".img")
    rm.RaiseError("Illegal image name \"" + name + "\" (image's extension must be .img).");
  std::string jpg = KtChangeFileExt(name, ".jpg"), bmp = KtChangeFileExt(name, ".bmp");
  std::string resolved;
  if (rm.ContentSet().Contains(jpg))
    resolved = jpg;
  else if (rm.ContentSet().Contains(bmp))
    resolved = bmp;
  else
    rm.RaiseError("Error loading image \"" + name + "\".\r\n(Image \"" + jpg + "\" or \"" + bmp + "\" not found.)");
  // Opening through the manager lets a prefetched copy serve; then lastFromSet_ is false and the
  // wait below returns at once.
  std::unique_ptr<TMwStream> stream = rm.OpenStream(resolved);
  if (rm.SlowLoad()) rm.StartSlowLoadClock(stream->Size());
  stream->SetPosition(0);
  std::string bytes = stream->ReadAll();
  // The stream is freed before decoding, so only the byte copy is held during it.
  stream.reset();
  QImage picture;
  // Decoder errors are raised again with the resolved name. image is assigned only after a
  // successful decode, so on failure the caller's picture is unchanged.
  try {
    picture = LowerExt(resolved) == ".jpg" ? MwDecodeJpeg(bytes.data(), bytes.size())
                                           : MwDecodeBmp(bytes.data(), bytes.size());
  } catch (const EMwException& e) {
    rm.RaiseError("Error loading image \"" + resolved + "\": " + e.what());
  }
  // The decoders give the display format already; nothing is converted at
  // the first paint.
  image = std::move(picture);
  if (rm.SlowLoad()) rm.SlowLoadWait();
}

QImage LoadImageResource(const std::string& name) {
  QImage image;
  LoadImageResource(image, name);
  return image;
}

namespace {

// CR LF, LF and CR each end a line: "a\r\nb\rc\n" gives a, b, c. A final terminator adds no empty
// line, while "a\n\nb" keeps the empty middle one. Empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0, i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(text.substr(start, i - start));
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = ++i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Taken by value, so sorting does not reorder the caller's vector; every line, the last included,
// ends with CR LF.
void SaveLines(const std::string& path, std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end(),
            [](const std::string& a, const std::string& b) { return mw::CompareText(a, b) < 0; });
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  MwWriteFile(path, text);
}

}  // namespace

void LoadStringsResource(std::vector<std::string>& strings, const std::string& name) {
  std::unique_ptr<TMwStream> stream = ResManager().OpenStream(name);
  stream->SetPosition(0);
  strings = SplitLines(stream->ReadAll());
}

int SceneState(const std::string& name) {
  TKtResManager& rm = ResManager();
  const std::string probe = TKtDirKta::kProbeName;
  // Exists is true for the probe name when a directory member is present; otherwise -1 is returned
  // and no file is touched.
  if (!rm.Exists(probe)) return -1;
  // Found only when the file lies in a directory member, since GetFilePath gives "" for archive
  // items.
  std::string path = rm.GetFilePath("_scestates.txt");
  if (path.empty()) {
    // No marks yet: cleaning has nothing to do and creates no file.
    if (name == "<CLEAN>") return 0;
    std::string probePath = rm.GetFilePath(probe);
    // Cuts "/<DIRKTA_TEST>" off the probe's real path: "/c/lesson.x01/<DIRKTA_TEST>" gives
    // "/c/lesson.x01", the directory where the new file is written.
    std::string dir = probePath.substr(0, probePath.size() - probe.size() - 1);
    MwWriteFile(dir + "/_scestates.txt", name + "=YELLOW\r\n");
    return 1;
  }
  std::vector<std::string> lines = SplitLines(MwReadFile(path));
  if (name == "<CLEAN>") {
    size_t before = lines.size();
    // The key is the text before "="; a line without "=" is tested whole, and the file is left
    // unwritten when nothing is removed.
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [&rm](const std::string& line) { return !rm.Exists(line.substr(0, line.find('='))); }),
                lines.end());
    if (lines.size() == before) return 0;
    SaveLines(path, lines);
    return 1;
  }
  std::string prefix = name + "=";
  std::string old;
  bool had = false;
  std::vector<std::string> kept;
  for (auto& line : lines) {
    // Matches the name with its letter case as given; every line of that name is dropped, and the
    // last one's value decides.
    if (line.compare(0, prefix.size(), prefix) == 0) {
      old = mw::UpperCase(line.substr(prefix.size()));
      had = true;
    } else {
      kept.push_back(std::move(line));
    }
  }
  int answer;
  // Values are compared upper-cased: none or any other value becomes YELLOW (1), YELLOW becomes
  // GREEN (2), and GREEN is removed (0).
  if (had && old == "YELLOW") {
    kept.push_back(name + "=GREEN");
    answer = 2;
  } else if (had && old == "GREEN") {
    answer = 0;
  } else {
    kept.push_back(name + "=YELLOW");
    answer = 1;
  }
  SaveLines(path, kept);
  return answer;
}
