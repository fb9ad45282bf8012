// HTML views and memos on a real stage window, with pages, pictures and texts
// from a content directory, handlers from a compiled program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <fstream>

#include "kten/compiler/ktcompiler.h"
#include "kten/content/ktresmgr.h"
#include "kten/director/ktview.h"
#include "kten/stage/ktsprite.h"
#include "kten/html/ktprint.h"
#include "kten/objects/kthtmlobj.h"
#include "kten/objects/ktmemo.h"
#include "kten/objects/ktstrlist.h"
#include "mw/mwstream.h"
#include "objects_fixture.h"

namespace {

// Handlers that record what the objects hand them.
const char kHandlers[] = R"(
  string link; int links; int button; int shift; int x; int y;
  void onLink(HtmlViewer v, string target) { link = target; links++; }
  void onUp(HtmlViewer v, int b, int s, int px, int py) { button = b; shift = s; x = px; y = py; }
  void onLinkDelete(HtmlViewer v, string target) { links++; delete v; }
  void main() {}
)";

// Fixture with a real stage: a fresh temporary content tree, a shown 640 by 480 view, an object
// manager wired to the fixture's processor and stack, and the handler program compiled, loaded and
// run once, so handlers can be called by offset.
class HtmlObjects : public ObjectsFixture {
protected:
  HtmlObjects() {
    root = dir.path().toStdString();
    QDir().mkpath(QString::fromStdString(root + "/lesson.img"));
    QDir().mkpath(QString::fromStdString(root + "/lesson.kta"));
    // Dropping any resource manager left from an earlier test before setting the base path makes
    // each test scan only its own temporary directory.
    TKtResManager::FreeInstance();
    TKtResManager::SetBasePath(root + "/lesson.img/lesson");
    view = std::make_unique<TKtView>(nullptr, 640, 480);
    view->show();
    manager = std::make_unique<TKtObjectManager>(TKtManagerRecord{&processor, &stack, view.get()});
    manager->BindProcessorEvents();
    image = ktc::CompileSource(kHandlers, "handlers.kts");
    processor.LoadFromBytes(image.body);
    // Running main once after loading comes before any message that makes an object call back into
    // the program.
    processor.Run(image.mainEntry);
  }
  // The manager is reset before the view, so its objects are destroyed while the stage window they
  // sit on still exists; the print variable is cleared so a path set by one test never reaches the
  // next.
  ~HtmlObjects() override {
    manager.reset();
    view.reset();
    TKtResManager::FreeInstance();
    qunsetenv(kKtPrintToVariable);
  }

  // Writes the bytes unchanged in binary mode, so Windows-1252 or CRLF content stays as given,
  // then rescans so the new or overwritten item is found by name; writing the same name again
  // replaces the old content.
  void Content(const std::string& name, const std::string& bytes) {
    std::ofstream(root + "/lesson.kta/" + name, std::ios::binary) << bytes;
    ResManager().Rescan();
  }
  // Looks an offset up in the compiled image's map by kind and name; a miss records a test failure
  // and returns 0 so the test can go on.
  int32_t Entry(const std::string& kind, const std::string& name) {
    for (const auto& e : image.map)
      if (e.kind == kind && e.name == name) return e.offset;
    ADD_FAILURE() << "no " << kind << " " << name;
    return 0;
  }
  int32_t Global(const std::string& name) { return processor.ReadGlobal(Entry("global", name)); }
  // The global holds an object handle; a handle that is not a string object gives the marker text
  // instead of a crash.
  std::string GlobalText(const std::string& name) {
    auto* s = manager->FindAs<TKtStringObject>(Global(name));
    return s ? s->Text() : "<no string>";
  }
  TKtHtmlViewerObject& NewViewer(int32_t& handle) {
    handle = manager->CreateObject(kKtClassHtmlViewer);
    return *manager->FindAs<TKtHtmlViewerObject>(handle);
  }
  // A mouse event on the viewer's page area, at a point of that area.
  static void MouseOn(QWidget* area, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    // The local point is passed with its global twin, and sendEvent delivers at once, so the
    // widget has acted before the next line checks it.
    QMouseEvent event(type, QPointF(at), QPointF(area->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(area, &event);
  }
  // The press holds the left button; the release reports the left button with nothing left held,
  // as a real click does.
  static void Click(QWidget* area, QPoint at) {
    MouseOn(area, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    MouseOn(area, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
  }

  QTemporaryDir dir;
  std::string root;
  std::unique_ptr<TKtView> view;
  ktc::CompiledImage image;
};

// Encodes a solid-colour picture as BMP bytes in memory, ready to be written as a content item.
std::string Bmp(int width, int height, QRgb color) {
  QImage picture(width, height, QImage::Format_RGB32);
  picture.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "BMP");
  return bytes.toStdString();
}

TEST_F(HtmlObjects, LoadsAPageWithItsPicturesFromTheContent) {
  Content("Page.htm",
          "<html><body bgcolor=\"#ffffff\"><p>Gr\xFC\xDF" "e</p>"
          "<img src=\"Pics.bmp\" width=\"60\" height=\"40\"><img src=\"missing.bmp\"></body></html>");
  // The page names the picture Pics.bmp and itself is asked for as page.HTM; only lowercase items
  // exist, so both lookups ignore case. The second picture names no item, yet the load still
  // succeeds.
  Content("pics.bmp", Bmp(60, 40, qRgb(200, 0, 0)));
  int32_t h;
  TKtHtmlViewerObject& object = NewViewer(h);
  // Message 0 takes x, y, width and height, checked against the widget geometry below.
  Send(h, 0, {10, 20, 300, 200});
  Send(h, 1, {Str("page.HTM")});
  EXPECT_EQ(SendStr(h, 5), "page.HTM");
  TKtHTMLViewer* viewer = object.Viewer();
  EXPECT_EQ(viewer->parentWidget(), static_cast<QWidget*>(view->Background()));
  EXPECT_EQ(viewer->geometry(), QRect(10, 20, 300, 200));
  EXPECT_TRUE(viewer->toPlainText().startsWith(QString::fromUtf8("Grüße")));
  // The picture is drawn from the content item, whatever the case of its name.
  QImage shown = viewer->grab().toImage();
  int red = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) red += shown.pixel(x, y) == qRgb(200, 0, 0);
  // At least half of the 60 by 40 picture, 1200 pixels, must be the exact red, which leaves room
  // for margins and clipping.
  EXPECT_GE(red, 60 * 40 / 2);

  // A missing page is the resource error; the page and its name stay.
  try {
    Send(h, 1, {Str("gone.htm")});
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("gone.htm"), std::string::npos) << e.what();
  }
  EXPECT_EQ(SendStr(h, 5), "page.HTM");
  EXPECT_FALSE(viewer->toPlainText().isEmpty());

  // Message 2 clears both the shown page and its name.
  Send(h, 2);
  EXPECT_EQ(SendStr(h, 5), "");
  EXPECT_TRUE(viewer->toPlainText().isEmpty());

  // A string list's lines make a page; the list stays alive.
  int32_t list = manager->CreateObject(kKtClassStringList);
  manager->FindAs<TKtStringListObject>(list)->SetLines({"<p>first", "<b>second</b></p>"});
  // The list's two lines are joined into one page; the break between them shows as a single space
  // in the plain text.
  Send(h, 12, {list});
  EXPECT_EQ(viewer->toPlainText().trimmed(), "first second");
  EXPECT_TRUE(manager->IsValid(list));

  // Message 4 sets visibility and message 3 reads it back.
  Send(h, 4, {0});
  EXPECT_EQ(SendInt(h, 3), 0);
  EXPECT_FALSE(viewer->isVisible());
  Send(h, 13, {0x0000FF});
  // The colour is taken with red in the low byte: 0x0000FF becomes red 255, green 0, blue 0.
  EXPECT_EQ(viewer->palette().color(QPalette::Base), QColor(255, 0, 0));

  manager->Destroy(h);
  // Destroying the object also removes its widget from the stage background.
  EXPECT_TRUE(view->Background()->findChildren<TKtHTMLViewer*>().isEmpty());
}

// Pages with no declaration, a Windows-1252 declaration, a UTF-8 meta tag or a UTF-8 byte order
// mark must all show the same text; the same item name is overwritten and reloaded each round.
TEST_F(HtmlObjects, PagesAreWindows1252UnlessTheySayOtherwise) {
  struct Case {
    const char* bytes;
  } cases[] = {
      {"<p>caf\xE9 \x80</p>"},
      {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\"><p>caf\xE9 \x80</p>"},
      {"<meta charset=\"UTF-8\"><p>caf\xC3\xA9 \xE2\x82\xAC</p>"},
      {"\xEF\xBB\xBF<p>caf\xC3\xA9 \xE2\x82\xAC</p>"},
  };
  int32_t h;
  TKtHTMLViewer* viewer = NewViewer(h).Viewer();
  for (const Case& c : cases) {
    Content("p.htm", c.bytes);
    Send(h, 1, {Str("p.htm")});
    EXPECT_EQ(viewer->toPlainText().trimmed(), QString::fromUtf8("café €")) << c.bytes;
  }
}

TEST_F(HtmlObjects, ScrollsToAnAnchor) {
  std::string page = "<html><body><a name=\"top\">Top</a>";
  // Two hundred paragraphs make the page far taller than the viewer, so reaching the end anchor
  // needs a scroll value above 1000.
  for (int i = 0; i < 200; ++i) page += "<p>line " + std::to_string(i) + "</p>";
  page += "<a name=\"end\">End</a></body></html>";
  Content("long.htm", page);
  int32_t h;
  TKtHTMLViewer* viewer = NewViewer(h).Viewer();
  Send(h, 1, {Str("long.htm#end")});
  int atEnd = viewer->verticalScrollBar()->value();
  EXPECT_GT(atEnd, 1000);
  // A bare anchor scrolls the page shown now; its name stays.
  Send(h, 1, {Str("#top")});
  int atTop = viewer->verticalScrollBar()->value();
  EXPECT_LT(atTop, 10);
  EXPECT_EQ(SendStr(h, 5), "long.htm#end");
  // An unknown anchor leaves the page where it is.
  Send(h, 1, {Str("#nowhere")});
  EXPECT_EQ(viewer->verticalScrollBar()->value(), atTop);
}

// The same drag from near the top left to the far right is made with selection off, then on, then
// off again.
TEST_F(HtmlObjects, SelectionOnlyWhenSwitchedOn) {
  Content("words.htm", "<p>alpha beta gamma delta</p><p>second line</p>");
  int32_t h;
  TKtHTMLViewer* viewer = NewViewer(h).Viewer();
  Send(h, 0, {0, 0, 400, 200});
  Send(h, 1, {Str("words.htm")});
  QWidget* area = viewer->viewport();
  auto drag = [&] {
    MouseOn(area, QEvent::MouseButtonPress, QPoint(5, 10), Qt::LeftButton, Qt::LeftButton);
    MouseOn(area, QEvent::MouseMove, QPoint(150, 30), Qt::NoButton, Qt::LeftButton);
    MouseOn(area, QEvent::MouseMove, QPoint(390, 30), Qt::NoButton, Qt::LeftButton);
    MouseOn(area, QEvent::MouseButtonRelease, QPoint(390, 30), Qt::LeftButton, Qt::NoButton);
  };
  drag();
  EXPECT_EQ(SendStr(h, 10), "");
  Send(h, 9, {1});
  drag();
  std::string selected = SendStr(h, 10);
  // A prefix check: the selection starts with the first paragraph, whose break is reported as
  // CRLF.
  EXPECT_EQ(selected.rfind("alpha beta gamma delta\r\n", 0), 0u) << selected;
  // Switching it off drops the selection.
  Send(h, 9, {0});
  EXPECT_EQ(SendStr(h, 10), "");
}

// The 40 pixel font makes the link large enough that the point 40, 35 lands on it.
TEST_F(HtmlObjects, LinkClicksGoToTheScriptAndAreNeverFollowed) {
  Content("links.htm",
          "<body><p style=\"font-size:40px\"><a href=\"Next Page.htm\">LINKLINKLINK</a></p>"
          "<p>plain text below</p></body>");
  Content("Next Page.htm", "<p>the next page</p>");
  int32_t h;
  TKtHtmlViewerObject& object = NewViewer(h);
  Send(h, 0, {0, 0, 400, 300});
  Send(h, 1, {Str("links.htm")});
  // Message 7 sets the link handler, message 11 the mouse-up handler, and message 6 reads the link
  // handler back.
  Send(h, 7, {Entry("routine", "onLink")});
  Send(h, 11, {Entry("routine", "onUp")});
  EXPECT_EQ(SendInt(h, 6), Entry("routine", "onLink"));
  QWidget* area = object.Viewer()->viewport();
  Click(area, QPoint(40, 35));
  EXPECT_EQ(GlobalText("link"), "Next Page.htm");
  EXPECT_EQ(Global("links"), 1);
  // The handler receives the href as written, but the page and its name stay unchanged.
  EXPECT_TRUE(object.Viewer()->toPlainText().startsWith("LINKLINKLINK"));
  EXPECT_EQ(SendStr(h, 5), "links.htm");

  // Mouse releases report the button, the held buttons and the point on the
  // control: a border moves the page area by its width.
  Send(h, 8, {1});
  area = object.Viewer()->viewport();
  MouseOn(area, QEvent::MouseButtonRelease, QPoint(30, 200), Qt::RightButton, Qt::LeftButton);
  EXPECT_EQ(Global("button"), 1);
  EXPECT_EQ(Global("shift"), 8);
  // The one-pixel border shifts the reported point by one in each direction: 30, 200 arrives as
  // 31, 201. The release alone fires no link, and every handler call leaves the stack empty.
  EXPECT_EQ(Global("x"), 31);
  EXPECT_EQ(Global("y"), 201);
  EXPECT_EQ(Global("links"), 1);
  EXPECT_EQ(stack.Size(), 0);

  // A handler may delete the view whose link was clicked: the control goes
  // once its click is over.
  Send(h, 8, {0});
  Send(h, 7, {Entry("routine", "onLinkDelete")});
  QPointer<TKtHTMLViewer> viewer = object.Viewer();
  Click(viewer->viewport(), QPoint(40, 35));
  EXPECT_EQ(Global("links"), 2);
  EXPECT_FALSE(manager->IsValid(h));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(viewer.isNull());
  EXPECT_EQ(stack.Size(), 0);
}

// A new memo starts at 0, 0 and 100 by 100, with no frame, both scroll bars always shown, and
// black text on white.
TEST_F(HtmlObjects, MemoShowsTextLinesInCourierOnWhite) {
  Content("notes.txt", "Gr\xFC\xDF" "e \x80" "5\r\nsecond line\r\n\r\nlast");
  int32_t h = manager->CreateObject(kKtClassMemo);
  TKtRichEdit* edit = manager->FindAs<TKtMemoObject>(h)->Edit();
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->geometry(), QRect(0, 0, 100, 100));
  EXPECT_EQ(edit->frameShape(), QFrame::NoFrame);
  EXPECT_EQ(edit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(edit->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(Qt::white));
  EXPECT_EQ(edit->palette().color(QPalette::Text), QColor(Qt::black));
  // "Courier New" is drawn with its metric twin, at Windows' 13 pixels for 10 points.
  EXPECT_EQ(QFontInfo(edit->font()).family(), "Liberation Mono");
  EXPECT_EQ(QFontInfo(edit->font()).pixelSize(), 13);

  // The name is matched ignoring case; the shown text is decoded with CRLF turned into newlines,
  // while Lines gives back the raw bytes with the empty line kept.
  Send(h, 7, {Str("NOTES.txt")});
  EXPECT_EQ(edit->toPlainText(), QString::fromUtf8("Grüße €5\nsecond line\n\nlast"));
  EXPECT_EQ(edit->Lines(), (std::vector<std::string>{"Gr\xFC\xDF" "e \x80" "5", "second line", "", "last"}));
  // Message 3 clears the memo.
  Send(h, 3);
  EXPECT_TRUE(edit->Lines().empty());

  // Messages 0, 5, 8, 9 and 2 set bounds, background colour, read-only, enabled and visibility;
  // message 1 reads visibility back.
  Send(h, 0, {5, 6, 70, 80});
  EXPECT_EQ(edit->geometry(), QRect(5, 6, 70, 80));
  Send(h, 5, {0x00FF00});
  EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(0, 255, 0));
  Send(h, 8, {1});
  EXPECT_TRUE(edit->isReadOnly());
  Send(h, 9, {0});
  EXPECT_FALSE(edit->isEnabled());
  Send(h, 2, {0});
  EXPECT_EQ(SendInt(h, 1), 0);
  EXPECT_TRUE(edit->isHidden());
  // A missing text item throws, unlike an empty memo.
  EXPECT_THROW(Send(h, 7, {Str("absent.txt")}), std::exception);
}

TEST_F(HtmlObjects, PrintsToThePdfFileOrThroughThePrintDialog) {
  Content("doc.htm", "<h1>Printed page</h1><p>text</p>");
  int32_t viewer;
  NewViewer(viewer);
  Send(viewer, 1, {Str("doc.htm")});
  int32_t memo = manager->CreateObject(kKtClassMemo);
  manager->FindAs<TKtMemoObject>(memo)->Edit()->SetLines({"memo text"});
  struct Case {
    int32_t handle, message;
  } cases[] = {{viewer, 14}, {memo, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::string pdf = root + "/out" + std::to_string(c.message) + ".pdf";
    // With the variable set, printing writes a PDF to that path, checked by its header and a size
    // above 500 bytes.
    qputenv(kKtPrintToVariable, QByteArray::fromStdString(pdf));
    Send(c.handle, c.message, {Str("My title")});
    QFile file(QString::fromStdString(pdf));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    EXPECT_GT(bytes.size(), 500);
    // A file that cannot be written is an error naming it.
    std::string bad = root + "/no/such/dir/x.pdf";
    qputenv(kKtPrintToVariable, QByteArray::fromStdString(bad));
    try {
      Send(c.handle, c.message, {Str("My title")});
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(bad), std::string::npos) << e.what();
    }
    // Without the variable the print dialog asks; a run without a person
    // takes its first button, Cancel, and prints nothing.
    qunsetenv(kKtPrintToVariable);
    // Clearing the recorded requests first means only this send's dialog is counted.
    dialogs.requests.clear();
    Send(c.handle, c.message, {Str("My title")});
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].kind, "print");
    EXPECT_EQ(dialogs.requests[0].text, "My title");
    EXPECT_EQ(dialogs.requests[0].buttons, (std::vector<std::string>{"Cancel", "Print"}));
  }
  EXPECT_EQ(stack.Size(), 0);
}

}  // namespace
