/*
 * Tests the slot-bubble list's free-slot search, the send-keys parser and typist, and the
 * user-list combo box. Parsed key sequences are rendered by Describe for comparison. Typing goes
 * to a focused QLineEdit while DialogRecorder captures error dialogs. The combo box is driven
 * through ObjectsFixture messages against a temporary course directory.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <fstream>

#include "kten/config/ktsettings.h"
#include "platform/coursefiles.h"
#include "kten/objects/ktuserlist.h"
#include "kten/stage/ktsprlst.h"
#include "objects_fixture.h"
#include "platform/sendkeys.h"

namespace {

TEST(SlotBubbleList, FindFreeSlotSearchesUpThenDown) {
  // Stand-in sprite addresses; the list only compares them.
  auto* x = reinterpret_cast<TKtSpriteObject*>(0x10);
  auto* y = reinterpret_cast<TKtSpriteObject*>(0x20);
  auto* z = reinterpret_cast<TKtSpriteObject*>(0x30);
  auto* w = reinterpret_cast<TKtSpriteObject*>(0x40);
  auto* slot = reinterpret_cast<TKtSpriteObject*>(0x50);
  struct Case {
    std::vector<TKtSpriteObject*> bubbles;
    int32_t from, expected;
  } cases[] = {
      {{x, nullptr, y, z, nullptr}, 2, 4}, {{x, nullptr, y, z, w}, 2, 1}, {{x, y, z, w, x}, 2, -1},
      {{nullptr, x}, 5, 0},                {{x, nullptr}, -3, 1},          {{}, 0, -1},
  };
  // All entries share one slot, so a null bubble is a free slot. The search goes up from `from`,
  // then down. In {x, null, y, z, null}, starting at 2 finds 4. With 4 taken it finds 1. Starts of
  // 5 and -3 still find 0 and 1. A full or empty list gives -1.
  for (const auto& c : cases) {
    TKtSlotBubbleList list;
    for (auto* b : c.bubbles) list.Add(slot, b);
    EXPECT_EQ(list.FindFreeSlot(c.from), c.expected);
  }
  TKtSlotBubbleList list;
  list.Add(slot, y);
  list.Add(x, nullptr);
  // Entries are indexed in insertion order, so x, added second as a slot, is at 1.
  EXPECT_EQ(list.IndexOfSlot(x), 1);
  EXPECT_EQ(list.IndexOfBubble(y), 0);
  EXPECT_EQ(list.IndexOfBubble(w), -1);
}

// Renders each stroke as modifier prefixes plus its text, or its key code in angle brackets when
// it has no text. Each error is printed as !text before the stroke index it records. The loop runs
// once past the last stroke so that errors recorded at the end still appear.
std::string Describe(const platform::KeySequence& s) {
  std::string out;
  size_t e = 0;
  for (size_t i = 0; i <= s.strokes.size(); ++i) {
    while (e < s.errors.size() && s.errors[e].before == i) out += "!" + s.errors[e++].text + " ";
    if (i == s.strokes.size()) break;
    const auto& k = s.strokes[i];
    if (k.modifiers & Qt::ShiftModifier) out += "S-";
    if (k.modifiers & Qt::ControlModifier) out += "C-";
    if (k.modifiers & Qt::AltModifier) out += "A-";
    out += k.text.empty() ? "<" + std::to_string(k.key) + ">" : k.text;
    out += " ";
  }
  return out;
}

TEST(SendKeysSyntax, ParsesModifiersGroupsBracesAndErrors) {
  const std::string tab = "<" + std::to_string(Qt::Key_Tab) + ">";
  const std::string enter = "<" + std::to_string(Qt::Key_Return) + ">";
  const std::string f1 = "<" + std::to_string(Qt::Key_F1) + ">";
  struct Case {
    const char* text;
    std::string expected;
    bool stopped;
  } cases[] = {
      {"ab", "a b ", false},
      {"+(ab)c", "S-A S-B c ", false},
      {"{TAB 3}", tab + " " + tab + " " + tab + " ", false},
      {"~{enter}", enter + " " + enter + " ", false},
      {"{{}{}}", "{ } ", false},
      {"^a", "C-<" + std::to_string(Qt::Key_A) + "> ", false},
      {"{F1", "!No Close ", true},
      {"a{F1}b", "a " + f1 + " b ", false},
      {"a{NOKEY}b", "a !Invalid Key Name b ", false},
      {"a\x01" "b", "a !Invalid KeyName b ", false},
      {"x{F17}", "x !Invalid Key Name ", false},
  };
  // An unclosed brace stops parsing. Unknown names and control characters record an error, and
  // parsing continues after them.
  for (const auto& c : cases) {
    auto seq = platform::ParseSendKeys(c.text);
    EXPECT_EQ(Describe(seq), c.expected) << c.text;
    EXPECT_EQ(seq.stopped, c.stopped) << c.text;
  }
}

TEST(SendKeys, TypesIntoTheFocusWidgetAndReportsProblems) {
  DialogRecorder dialogs;
  QLineEdit edit;
  edit.show();
  QApplication::setActiveWindow(&edit);
  edit.setFocus();
  ASSERT_EQ(QApplication::focusWidget(), &edit);
  // {BS} erases the typed c and {NOKEY} raises one dialog, yet the call still returns true.
  EXPECT_TRUE(platform::SendKeys("+(ab)c{BS}d{NOKEY}", true));
  EXPECT_EQ(edit.text(), "ABd");
  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_EQ(dialogs.requests[0].text, "Invalid Key Name");
  EXPECT_EQ(dialogs.requests[0].caption, "SendKeys");
  // The unclosed brace makes the call fail, but the x before it is still typed.
  EXPECT_FALSE(platform::SendKeys("x{TAB", true));
  EXPECT_EQ(edit.text(), "ABdx");
  EXPECT_EQ(dialogs.requests.back().text, "No Close");
  EXPECT_FALSE(platform::SendKeys("", true));
}

class UserList : public ObjectsFixture {};

TEST_F(UserList, NamesEnterHandlerAndKnownUsers) {
  // A course whose "users" folder beside it holds two learners' files.
  QTemporaryDir dir;
  QDir(dir.path()).mkdir("users");
  for (const char* name : {"JOHN.ktr", "mary  ann.KTR", "notes.txt"})
    std::ofstream(dir.filePath(QString("users/") + name).toStdString());
  std::string previousCourse = platform::CoursePath();
  // Users are looked up in the users folder beside the course path, so the path points at a file
  // name inside the temporary directory.
  platform::SetCoursePath(dir.filePath("lesson").toStdString());

  // A handler routine that stores its argument (the object's handle) in a global.
  Code code;
  int32_t global = code.Global();
  int32_t handler = code.Here();
  code.Enter(1).Con(-12).Op(ktinstr::op_load).Store(global).Return();
  Load(code);

  int32_t h = manager->CreateObject(kKtClassUserListComboBox);
  auto* object = manager->FindAs<TKtUserListComboBoxObject>(h);
  ASSERT_NE(object, nullptr);
  // Message 3 sets the text and message 4 returns it normalised. Spaces are trimmed and inner runs
  // collapsed, an all-capitals text becomes one capital followed by lower case, and a leading
  // lower-case letter is raised.
  Send(h, 3, {Str("  ALPHA    BETA ")});
  EXPECT_EQ(SendStr(h, 4), "Alpha beta");
  Send(h, 3, {Str("ALPHA beta")});  // has lower-case letters: kept as typed
  EXPECT_EQ(SendStr(h, 4), "ALPHA beta");
  Send(h, 3, {Str("alphaBeta")});
  EXPECT_EQ(SendStr(h, 4), "AlphaBeta");

  // Message 6 fills the list from the .ktr files, in either letter case, normalising their names;
  // notes.txt is skipped.
  Send(h, 6);
  QComboBox* combo = object->ComboBox();
  ASSERT_EQ(combo->count(), 2);
  EXPECT_EQ(combo->itemText(0), "John");
  EXPECT_EQ(combo->itemText(1), "Mary ann");
  EXPECT_EQ(combo->currentText(), "alphaBeta");  // filling keeps what was typed

  // Messages 0, 1 and 2 set the left, top and width of the combo box.
  Send(h, 0, {10});
  Send(h, 1, {20});
  Send(h, 2, {200});
  EXPECT_EQ(combo->geometry().topLeft(), QPoint(10, 20));
  EXPECT_EQ(combo->width(), 200);

  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
  QApplication::sendEvent(combo->lineEdit(), &enter);
  EXPECT_EQ(Global(global), 0);  // no handler yet: Enter is swallowed
  Send(h, 7, {handler});
  QApplication::sendEvent(combo->lineEdit(), &enter);
  EXPECT_EQ(Global(global), h);
  EXPECT_EQ(stack.Size(), 0);
  platform::SetCoursePath(previousCourse);
}

}  // namespace
