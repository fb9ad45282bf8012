// The system object's text, number, flow and option messages, sent through
// the object manager as a script sends them.
#include <QApplication>
#include <QLineEdit>
#include <set>

#include "sysobj_fixture.h"
#include "mw/mwsprite.h"
#include "mw/mwstr.h"

using namespace systest;

namespace {

// The result is an int or a string, which decides whether the test pops an integer or a string.
struct Case {
  const char* name;
  int32_t msg;
  std::vector<Value> pushes;  // in push order
  Value result;
};

}  // namespace

TEST_F(SystemObjectTest, TextAndNumberMessages) {
  // "fieldCount odd separator" passes "||", which is no valid separator, so it becomes '\0' and
  // "a|b" counts as 1 field. The checksum is cast because the stack holds int32 values, and
  // changeFileExt touches only the last component, not the dot in "b.c".
  const Case cases[] = {
      {"pos missing", 21, {std::string("abc"), std::string("x")}, -1},
      {"pos at start", 21, {std::string("abcab"), std::string("ab")}, 0},
      {"pos inside", 21, {std::string("abcab"), std::string("ca")}, 2},
      {"intToStr", 30, {-42}, std::string("-42")},
      {"length", 33, {std::string("abcdef")}, 6},
      {"strToInt hex", 36, {std::string("$7F")}, 127},
      {"copy", 37, {std::string("abcdef"), 0, 3}, std::string("abc")},
      {"copy past end", 37, {std::string("abcdef"), 4, 9}, std::string("ef")},
      {"delete", 38, {std::string("abcdef"), 1, 2}, std::string("adef")},
      {"chr", 45, {65}, std::string("A")},
      {"fieldCount empty", 48, {std::string(""), std::string("|")}, 0},
      {"fieldCount bar", 48, {std::string("a|b"), std::string("|")}, 2},
      {"fieldCount by code", 48, {std::string("a|b|c"), std::string("$7C")}, 3},
      {"fieldCount odd separator", 48, {std::string("a|b"), std::string("||")}, 1},
      {"getField", 49, {std::string("a,b,c"), std::string(","), 2}, std::string("c")},
      {"getField absent", 49, {std::string("a,b,c"), std::string(","), 5}, std::string("")},
      {"setField extends", 86, {std::string("a"), std::string(","), 2, std::string("z")}, std::string("a,,z")},
      {"replaceAll", 59, {std::string("a.b.c"), std::string("."), std::string("::")}, std::string("a::b::c")},
      {"trim", 66, {std::string(" \t x y \r\n")}, std::string("x y")},
      {"normalize", 68, {std::string("  Big   DOG ")}, std::string("big dog")},
      {"closestAnswer tie", 50, {std::string("sat|sits"), std::string("s")}, std::string("sat")},
      {"closestAnswer longest", 50, {std::string("sat|sits"), std::string("SI")}, std::string("sits")},
      {"closestAnswer none", 50, {std::string("sat|sits"), std::string("xyz")}, std::string("sat")},
      {"answerMatches", 51, {std::string("sat|It's"), std::string(" it\xB4S ")}, 1},
      {"answerMatches prefix", 51, {std::string("sat|sits"), std::string("sit")}, 0},
      {"multiplyDecimal", 97, {std::string("1.5"), std::string("3"), 2, std::string(",")}, std::string("4,50")},
      {"divideDecimal", 108, {std::string("10"), std::string("4"), 1, std::string(".")}, std::string("2.5")},
      {"divideDecimal bad", 108, {std::string("x"), std::string("4"), 1, std::string(".")}, std::string("")},
      {"intToHex", 112, {255, 4}, std::string("00FF")},
      {"checksum", 124, {std::string("123456789")}, static_cast<int32_t>(0xCBF43926u)},
      {"changeFileExt", 120, {std::string("a\\b.c\\name.txt"), std::string(".wav")}, std::string("a\\b.c\\name.wav")},
      {"passValue", 88, {1234}, 1234},
      {"passValue 107", 107, {-7}, -7},
  };
  const int32_t live = manager->Count();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // After each send the stack must be back at its depth and the object count at `live`, so a
    // case that left a result or leaked a string fails on its own trace.
    const int32_t depth = stack.Size();
    Send(c.msg, c.pushes);
    if (std::holds_alternative<int32_t>(c.result)) {
      EXPECT_EQ(stack.Pop(), std::get<int32_t>(c.result));
    } else {
      EXPECT_EQ(PopString(), std::get<std::string>(c.result));
    }
    EXPECT_EQ(stack.Size(), depth);
    // Every string argument was consumed, every result taken.
    EXPECT_EQ(manager->Count(), live);
  }
}

TEST_F(SystemObjectTest, ConversionErrorsAndDropTwo) {
  const int32_t live = manager->Count();
  try {
    // The error text quotes the rejected input, and the count check shows the argument string was
    // freed even though the message threw.
    Send(36, {std::string("12x")});
    FAIL() << "strToInt accepted 12x";
  } catch (const EMwException& e) {
    EXPECT_STREQ(e.what(), "'12x' is not a valid integer value");
  }
  EXPECT_EQ(manager->Count(), live);
  EXPECT_THROW(Send(108, {std::string("1"), std::string("0"), 2, std::string(".")}), EMwException);
  EXPECT_EQ(manager->Count(), live);

  // Message 24 drops the top two values, 2 and 1, leaving 111.
  stack.Push(111);
  stack.Push(1);
  stack.Push(2);
  Send(24);
  EXPECT_EQ(stack.Pop(), 111);
}

TEST_F(SystemObjectTest, RandomMessages) {
  std::set<int32_t> seen;
  for (int i = 0; i < 300; ++i) {
    // With 300 draws from three values, the chance of never seeing one of them is negligible, so
    // expecting all three is stable.
    Send(7, {-1, 1});  // low -1, high 1
    int32_t r = stack.Pop();
    EXPECT_GE(r, -1);
    EXPECT_LE(r, 1);
    seen.insert(r);
  }
  EXPECT_EQ(seen.size(), 3u);

  // The arguments are low, high, width and separator, so the three 2-digit items sit at offsets 0,
  // 3 and 6.
  Send(118, {1, 3, 2, std::string(",")});
  std::string sequence = PopString();
  std::multiset<std::string> items;
  for (const std::string& item : {sequence.substr(0, 2), sequence.substr(3, 2), sequence.substr(6, 2)})
    items.insert(item);
  EXPECT_EQ(sequence.size(), 8u);
  EXPECT_EQ(sequence[2], ',');
  EXPECT_EQ(items, (std::multiset<std::string>{"01", "02", "03"}));
}

TEST_F(SystemObjectTest, OptionsAndInformation) {
  // Option values must be exactly "true" or "false"; "TRUE" throws and leaves the setting as it
  // was, while an unknown option name shows a dialog instead of throwing.
  Send(133, {std::string("errorSoundEnabled"), std::string("false")});
  EXPECT_FALSE(KtErrorSoundEnabled());
  Send(133, {std::string("drawDebugCenterPoints"), std::string("false")});
  EXPECT_FALSE(mw::TBackground::ShowCentres());
  Send(133, {std::string("drawDebugCenterPoints"), std::string("true")});
  EXPECT_TRUE(mw::TBackground::ShowCentres());
  try {
    Send(133, {std::string("errorSoundEnabled"), std::string("TRUE")});
    FAIL() << "TRUE accepted";
  } catch (const EMwException& e) {
    EXPECT_STREQ(e.what(), "Invalid Boolean value \"TRUE\" (must be \"true\" or \"false\")");
  }
  EXPECT_FALSE(KtErrorSoundEnabled());
  Send(133, {std::string("noSuchOption"), std::string("true")});
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0], "Unknown sysOption \"noSuchOption\".");
  // The setting is global, so it is set back to true for the tests that follow in the same
  // process.
  KtSetErrorSoundEnabled(true);

  // Selectors 0, 1, 4 and 5 return fixed texts in this setup; 7 and -1 return an empty string.
  const std::pair<int32_t, std::string> infos[] = {
      {0, "24"}, {1, "exe 2.12.03 FINAL3"}, {4, "800"}, {5, "600"}, {7, ""}, {-1, ""}};
  for (const auto& [selector, text] : infos) {
    Send(95, {selector});
    EXPECT_EQ(PopString(), text) << selector;
  }
  // The live objects when asked: the system object and the recorder.
  Send(95, {2});
  EXPECT_EQ(PopString(), "2");
}

TEST_F(SystemObjectTest, TitleDialogsAndStage) {
  // Message 55 sets the global application title and 76 reads it back; it is set back to "Vexa"
  // below.
  Send(55, {std::string("My Course")});
  Send(76);
  EXPECT_EQ(PopString(), "My Course");
  EXPECT_EQ(KtApplicationTitle(), "My Course");

  // The fixture's dialog answer 0 makes message 17 push 1, and answer 1 makes it push 0.
  answer = 0;
  Send(17, {std::string("Sure?")});
  EXPECT_EQ(stack.Pop(), 1);
  answer = 1;
  Send(17, {std::string("Sure?")});
  EXPECT_EQ(stack.Pop(), 0);
  Send(29, {std::string("Done.")});
  EXPECT_EQ(dialogs, (std::vector<std::string>{"Sure?", "Sure?", "Done."}));
  KtSetApplicationTitle("Vexa");

  // The recorder logs colours in decimal: 0x0000FF appears as "background 255" and 0x00FF00 as
  // "stage 65280".
  Send(1, {0x0000FF});
  Send(2);
  EXPECT_EQ(stack.Pop(), 0x0000FF);
  Send(8, {0x00FF00});
  Send(3, {std::string("back.img")});
  Send(32, {std::string("note")});
  Send(127, {4, std::string("text")});
  Send(26);
  Send(27);
  Send(34);
  Send(35, {250});
  EXPECT_EQ(Filtered({"background", "stage", "image", "message", "begin", "end", "prepare", "transition"}),
            (std::vector<std::string>{"background 255", "stage 65280", "image back.img", "message 2 note",
                                      "message 4 text", "begin update", "end update", "prepare transition",
                                      "transition 250"}));
  // Message 111 reports the host's debug view flag.
  host->debugView = true;
  Send(111);
  EXPECT_EQ(stack.Pop(), 1);
}

TEST_F(SystemObjectTest, MissingPartsRaiseAndConsumeArguments) {
  const int32_t live = manager->Count();
  struct Missing {
    int32_t msg;
    std::vector<Value> pushes;
    const char* text;
  };
  const Missing missing[] = {
      {4, {std::string("a.aud")}, "playSound is not available yet"},
      {52, {std::string("abc")}, "sayLetters is not available yet"},
      {75, {std::string("p.img"), std::string("map")}, "showPictureDialog is not available yet"},
      {125, {std::string("p"), std::string("s"), std::string("m")}, "installPart is not available yet"},
      {40, {1, std::string("slot"), 3, std::string("busy"), 0, 1, 2}, "snapToSlot is not available yet"},
      {9, {}, "newMediaPlayer is not available yet"},
  };
  // Each unavailable message must throw with its own text, yet still pop all its arguments and
  // free their strings.
  for (const Missing& m : missing) {
    const int32_t depth = stack.Size();
    try {
      Send(m.msg, m.pushes);
      ADD_FAILURE() << m.text;
    } catch (const EMwException& e) {
      EXPECT_STREQ(e.what(), m.text);
    }
    EXPECT_EQ(stack.Size(), depth) << m.text;
    EXPECT_EQ(manager->Count(), live) << m.text;
  }
  // 101 takes 17 arguments, four of them strings.
  std::vector<Value> dialog = {std::string("pic.img"), 100, 80, 0, 0, 0, std::string("text"), 1, 2, 3, 4, 0,
                               std::string("Arial"), 10, 0, std::string("map"), 5000};
  EXPECT_THROW(Send(101, dialog), EMwException);
  EXPECT_EQ(stack.Size(), 0);
  EXPECT_EQ(manager->Count(), live);
}

TEST_F(SystemObjectTest, SendKeysTypesIntoTheFocusWidget) {
  QLineEdit edit;
  edit.show();
  // A key only reaches the line edit once its window is active and the edit has focus, which the
  // ASSERT confirms before sending.
  QApplication::setActiveWindow(&edit);
  edit.setFocus();
  ASSERT_EQ(QApplication::focusWidget(), &edit);
  const int32_t live = manager->Count();
  // The typed "a" is erased by {BS}, leaving "bc".
  Send(73, {std::string("+a{BS}bc"), 1});
  EXPECT_EQ(edit.text(), "bc");
  EXPECT_EQ(stack.Size(), 0);
  EXPECT_EQ(manager->Count(), live);  // the keys' string is consumed
}

TEST_F(SystemObjectTest, CreationMessagesMakeRegisteredClasses) {
  // Each creation message makes an object of the class registered at its index; the timer belongs
  // to the scene.
  Send(5);  // newTimer
  int32_t timer = stack.Pop();
  ASSERT_NE(manager->Find(timer), nullptr);
  EXPECT_EQ(manager->Find(timer)->ClassIndex(), kKtClassTimer);
  EXPECT_TRUE(manager->Find(timer)->SceneOwned());
  Send(94);  // newVars
  EXPECT_EQ(manager->Find(stack.Pop())->ClassIndex(), kKtClassVars);
  Send(122);  // newMatrix: the recorder stands in that slot in these tests
  EXPECT_EQ(manager->Find(stack.Pop())->ClassIndex(), kKtClassMatrix);
}

TEST_F(SystemObjectTest, UnknownIndicesGoToTheBase) {
  // Indices 1000 and 1001 are no system messages here, so they reach the base object's property
  // store.
  Send(1001, {std::string("colour"), std::string("blue")});  // setProperty
  Send(1000, {std::string("colour")});
  EXPECT_EQ(PopString(), "blue");
}

TEST_F(SystemObjectTest, TempFilesAndFiles) {
  // Message 82 creates a file whose name contains "/~" and ends in the given extension; 136
  // answers whether it exists and 83 deletes it, each answering 0 once the file is gone.
  Send(82, {std::string(".tmp")});
  std::string name = PopString();
  ASSERT_FALSE(name.empty());
  EXPECT_NE(name.find("/~"), std::string::npos);
  EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
  Send(136, {name});
  EXPECT_EQ(stack.Pop(), 1);
  Send(83, {name});
  EXPECT_EQ(stack.Pop(), 1);
  Send(136, {name});
  EXPECT_EQ(stack.Pop(), 0);
  Send(83, {name});
  EXPECT_EQ(stack.Pop(), 0);
}
