/*
 * Checks the script interface tables against fixed expectations: the class list, message lookup by
 * index and by name, the signature text each row prints, argument kinds, effects and the events
 * handed to handler routines. Sig joins a row's index and signature into one string, so each table
 * case is a single string comparison. A failed lookup shows up as "no class" or "no message" in
 * the mismatch instead of as a null dereference. The tests only read the tables, so they can run
 * in any order.
 */
#include <gtest/gtest.h>

#include <set>

#include "kten/iface/ktiface.h"

using namespace ktiface;

namespace {

// Example: Sig(26, "getMatrixValue") finds the Matrix class, then its row at index 3, and gives "3
// getMatrixValue(int x, int y, int default) -> int".
std::string Sig(int cls, std::string_view name) {
  const Class* c = FindClass(cls);
  if (!c) return "no class";
  const Message* m = FindMessage(*c, name);
  return m ? std::to_string(m->index) + " " + Signature(*m) : "no message";
}

}  // namespace

// Each class sits at its own index with a script name no other class has, and the name lookup
// returns that very row. Indexes past the last class (27) or below zero give null, and the
// lowercase "sprite" finds no class.
TEST(ScriptInterface, ClassesInIndexOrderWithUniqueNames) {
  ASSERT_EQ(Classes().size(), size_t(kClassCount));
  std::set<std::string> names;
  for (int i = 0; i < kClassCount; ++i) {
    EXPECT_EQ(Classes()[i].index, i);
    EXPECT_TRUE(names.insert(Classes()[i].scriptName).second) << Classes()[i].scriptName;
    EXPECT_EQ(FindClassByName(Classes()[i].scriptName), &Classes()[i]);
  }
  EXPECT_EQ(FindClass(0)->className, "TKtStringObject");
  EXPECT_EQ(FindClass(24)->className, "TKtScriptProcessorObject");
  EXPECT_EQ(FindClass(26)->scriptName, "Matrix");
  EXPECT_EQ(FindClass(27), nullptr);
  EXPECT_EQ(FindClass(-1), nullptr);
  EXPECT_EQ(FindClassByName("sprite"), nullptr);
  // Class 4 is marked as halting and answers no messages of its own.
  EXPECT_TRUE(FindClass(4)->halts);
  EXPECT_TRUE(FindClass(4)->messages.empty());
}

// Classes whose messages are documented in pop order: the table holds them in
// push order, so the documented order appears reversed here.
TEST(ScriptInterface, PopOrderClassesAreStoredInPushOrder) {
  // One expected row: class index, message name and the exact text Sig must return for it.
  struct Case {
    int cls;
    const char* name;
    const char* expected;
  } cases[] = {
      {3, "setBounds", "13 setBounds(int left, int top, int width, int height)"},
      {3, "setMoveLimits", "16 setMoveLimits(int left, int top, int right, int bottom)"},
      {3, "setCentre", "49 setCentre(int x, int y)"},
      {3, "loadMaskedPicture", "51 loadMaskedPicture(string name, string maskKind)"},
      {3, "getTextObject", "37 getTextObject() -> Text"},
      {8, "setBounds", "0 setBounds(int left, int top, int width, int height)"},
      {1, "copy", "37 copy(string text, int index, int count) -> string"},
      {1, "randomRange", "7 randomRange(int low, int high) -> int"},
      {1, "showStageMessage", "127 showStageMessage(int kind, string text)"},
      {1, "callRoutine", "80 callRoutine(code routine, int value)"},
      {1, "setField", "86 setField(string text, string separator, int index, string value) -> string"},
      {1, "moveSprite", "39 moveSprite(Sprite sprite, int x, int y, int delay, int steps, code done)"},
      {1, "snapToSlot",
       "40 snapToSlot(Sprite sprite, string slotTag, int maxDistance, string occupiedTag, int mode, int x, int y)"},
      {1, "findLine", "96 findLine(StringList list, string key) -> string"},
      {1, "newSprite", "6 newSprite() -> Sprite"},
      {22, "getVar", "3 getVar(string name, string default) -> string"},
      {24, "registerClass", "0 registerClass(int classIndex, string name, StringList table)"},
      {24, "addObject", "5 addObject(string id, int classIndex, int value)"},
      {24, "loadScript", "1 loadScript(StringList lines, string fileName)"},
      {3, "getProperty", "1000 getProperty(string name) -> string"},
      {19, "setProperty", "1001 setProperty(string name, string value)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Sig(c.cls, c.name), c.expected) << c.name;
  // Message 101 of class 1 has 17 arguments stored in push order, so the first row is the one
  // popped last and the last row is the one popped first.
  const Message* dialog = FindMessage(*FindClass(1), 101);
  ASSERT_NE(dialog, nullptr);
  ASSERT_EQ(dialog->args.size(), 17u);
  EXPECT_EQ(dialog->args.front().name, "picture");  // popped last
  EXPECT_EQ(dialog->args.back().name, "timeout");   // popped first
  EXPECT_EQ(dialog->args[6].kind, Kind::String);    // the text, with its kind prefix
}

// Classes documented in push order keep the documented order.
TEST(ScriptInterface, PushOrderClassesKeepTheirOrder) {
  struct Case {
    int cls;
    const char* name;
    const char* expected;
  } cases[] = {
      {15, "setBounds", "16 setBounds(int left, int top, int width, int height)"},
      {15, "setWrongColors", "19 setWrongColors(colour fontColor, colour backgroundColor)"},
      {19, "insertObject", "16 insertObject(int index, string text, int value)"},
      {19, "splitString", "10 splitString(string text, string separator)"},
      {26, "getMatrixValue", "3 getMatrixValue(int x, int y, int default) -> int"},
      {5, "setPlayerBounds", "0 setPlayerBounds(int left, int top, int width, int height)"},
      {7, "attachButtons", "12 attachButtons(MediaButtons buttons)"},
      {25, "selectTests", "1 selectTests(int maxCount, StringList list) -> bool"},
      {16, "setupDictation",
       "0 setupDictation(string headingImage, string instructionText, string initialText, string audioFile, "
       "string originalText)"},
      {23, "setCrosswordColors", "5 setCrosswordColors(colour blackColor, colour lineColor)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Sig(c.cls, c.name), c.expected) << c.name;
  // Index 15 of the standard player only.
  EXPECT_NE(FindMessage(*FindClass(5), 15), nullptr);
  // Class 7 has 15 rows, 0 to 14 in the range table below, so index 15 exists only for class 5
  // with its 16 rows.
  EXPECT_EQ(FindMessage(*FindClass(7), 15), nullptr);
}

TEST(ScriptInterface, MessageRangesAreComplete) {
  // The system object answers 0 to 137; every index has a row.
  const Class& sys = *FindClass(kSystemClass);
  // The loop proves there is no gap in 0 to 137, and the size check then proves there are no rows
  // beyond those 138.
  for (int i = 0; i <= 137; ++i) EXPECT_NE(FindMessage(sys, i), nullptr) << "system " << i;
  EXPECT_EQ(sys.messages.size(), 138u);
  struct Range {
    int cls, count;
  } ranges[] = {{0, 4},  {2, 6},   {3, 56},  {5, 16},  {6, 6},  {7, 15},  {8, 15},  {9, 10}, {10, 10},
                {11, 1}, {12, 1},  {14, 8},  {15, 26}, {16, 3}, {17, 21}, {18, 5},  {19, 21}, {20, 8},
                {21, 2}, {22, 4},  {23, 7},  {24, 25}, {25, 9}, {26, 4}};
  // Each listed class stores exactly count rows in index order with no gaps, so row i holds
  // message i. Class 3's 56 rows therefore run 0 to 55, which puts the getProperty row found at
  // 1000 outside its own list.
  for (const Range& r : ranges) {
    const Class& c = *FindClass(r.cls);
    ASSERT_EQ(c.messages.size(), size_t(r.count)) << c.scriptName;
    for (int i = 0; i < r.count; ++i) EXPECT_EQ(c.messages[i].index, i) << c.scriptName;
  }
  // The edit field leaves 7 and 8 to its base.
  const Class& edit = *FindClass(13);
  // Indexes 0 to 15 without 7 and 8 leave 14 rows, so the last row is 15 rather than 13.
  EXPECT_EQ(edit.messages.size(), 14u);
  EXPECT_EQ(FindMessage(edit, 7), nullptr);
  EXPECT_EQ(FindMessage(edit, 8), nullptr);
  EXPECT_EQ(FindMessage(edit, 15)->name, "selectAll");
}

TEST(ScriptInterface, KindsAndEffects) {
  const Class& sys = *FindClass(kSystemClass);
  // Creation messages name the class they create.
  const Message* newTimer = FindMessage(sys, "newTimer");
  // newTimer's result is a handle of class 2, the class the message creates.
  EXPECT_EQ(newTimer->effect, Effect::Creates);
  EXPECT_EQ(newTimer->result.kind, Kind::Handle);
  EXPECT_EQ(newTimer->result.cls, 2);
  // Handlers name the event whose values the routine receives.
  const Message* click = FindMessage(*FindClass(3), "setOnClick");
  ASSERT_EQ(click->args.size(), 1u);
  EXPECT_EQ(click->args[0].kind, Kind::Code);
  // The code argument names an event; for setOnClick that event hands the routine one value, a
  // class 3 handle.
  const Event* ev = FindEvent(click->args[0].event);
  ASSERT_NE(ev, nullptr);
  ASSERT_EQ(ev->args.size(), 1u);
  EXPECT_EQ(ev->args[0].cls, 3);
  // The crossword's word handler receives three values, the second of them a string.
  const Event* word = FindEvent(FindMessage(*FindClass(23), "setWordHandler")->args[0].event);
  ASSERT_EQ(word->args.size(), 3u);
  EXPECT_EQ(word->args[1].kind, Kind::String);
  EXPECT_EQ(FindEvent(FindMessage(sys, "transitionTo")->args[0].event)->args.size(), 1u);
  EXPECT_EQ(FindEvent(FindMessage(sys, "setKeyHandler")->args[0].event)->args.size(), 3u);
  // Pass-through messages and the string object's borrowing messages.
  EXPECT_EQ(FindMessage(sys, 88)->effect, Effect::PassThrough);
  EXPECT_EQ(FindMessage(sys, 88)->result.kind, Kind::Any);
  EXPECT_EQ(FindMessage(*FindClass(0), 3)->effect, Effect::Borrows);
  EXPECT_EQ(FindMessage(*FindClass(0), 1)->args[0].kind, Kind::Text);
  // The string list answers addObject at 15 and 20; the name finds 15.
  EXPECT_EQ(FindMessage(*FindClass(19), "addObject")->index, 15);
  EXPECT_EQ(FindMessage(*FindClass(19), 20)->name, "addObject");
  // Booleans, colours and strings.
  EXPECT_EQ(FindMessage(*FindClass(3), "getPixel")->result.kind, Kind::Colour);
  EXPECT_EQ(FindMessage(sys, "confirm")->result.kind, Kind::Bool);
  EXPECT_EQ(FindMessage(sys, "intToStr")->result.kind, Kind::String);
  EXPECT_EQ(BaseMessages().size(), 2u);
}
