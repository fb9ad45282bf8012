/*
 * Tests the script compiler end to end. Each test compiles source text and usually runs it on
 * StandInRuntime, then inspects globals, shown notes, live object counts and the operand stack.
 * The cases cover 32-bit arithmetic, control flow, string ownership on every exit, handlers and
 * nested runs, the byte layout of the image, include resolution, compile errors with file, line
 * and column, Windows-1252 text, nesting limits, and the optimiser keeping meaning and step
 * counts.
 */
#include <gtest/gtest.h>

#include <climits>

#include "compiler/standin.h"
#include "kten/compiler/ktcompiler.h"
#include "kten/script/ktinstr.h"

namespace {

// Compiles under the name "test.kts", which any error message would carry.
ktc::CompiledImage Build(const std::string& src) { return ktc::CompileSource(src, "test.kts"); }

// Compiles and runs the main routine; the runtime is returned for inspection.
std::unique_ptr<StandInRuntime> RunProgram(const std::string& src) {
  auto rt = std::make_unique<StandInRuntime>(Build(src));
  rt->RunMain();
  return rt;
}

// Returns the compiler's message, or "compiled" when the source compiles, so a test that expects
// an error fails showing a readable value.
std::string CompileError(const std::string& src) {
  try {
    ktc::CompileSource(src, "bad.kts");
  } catch (const ktc::EKtCompileError& e) {
    return e.what();
  }
  return "compiled";
}

}  // namespace

// The cases pin down 32-bit wrapping: "2147483647 + 1" gives INT_MIN and "0x7FFFFFFF * 2" gives
// -2. Division truncates toward zero (-7 / 2 = -3, -7 % 2 = -1), and a shift count of 33 acts as
// 1. ">>" shifts in zeros, so -1 >> 28 is 15, and & binds tighter than | (2 | 8 = 10). With v =
// 41: v*v - v/2 = 1681 - 20, and v%7 + (v<<2) = 6 + 164.
TEST(Compiler, IntegerExpressions) {
  struct Case {
    const char* expr;
    int32_t value;
  } cases[] = {
      {"7 - 2", 5},
      {"-7 / 2", -3},
      {"-7 % 2", -1},
      {"2147483647 + 1", INT_MIN},
      {"0x7FFFFFFF * 2", -2},
      {"1 << 33", 2},
      {"-1 >> 28", 15},
      {"~1", -2},
      {"6 & 3 | 8", 10},
      {"6 ^ 3", 5},
      {"1 + 2 * 3", 7},
      {"(1 + 2) * 3", 9},
      {"10 - 2 - 3", 5},
      {"100 / 10 / 5", 2},
      {"-2147483648 / -1", INT_MIN},
      {"0xFFFFFFFF", -1},
      {"int(3 < 4) + int(4 <= 4) + int(5 > 4) + int(4 >= 5) + int(3 == 3) + int(3 != 3)", 4},
      {"int(true && !false) + int(false || false)", 1},
      {"v + 1", 42},
      {"-v", -41},
      {"v * v - v / 2", 1661},
      {"v % 7 + (v << 2)", 6 + 164},
      {"1000000", 1000000},
      {"-129 + 0", -129},
      {"K * 2", 24},
  };
  for (const Case& c : cases) {
    // Each expression gets a fresh program where v is a local set to 41 and K a constant 12, so
    // both locals and folded constants are exercised.
    auto rt = RunProgram(std::string("const int K = 12;\nint result;\nvoid main() { int v = 41; result = ") + c.expr +
                         "; }");
    EXPECT_EQ(rt->Global("result"), c.value) << c.expr;
  }
}

// A zero divisor known only at run time raises EKtProcessor. Inside a const initializer, the
// compiler rejects it instead.
TEST(Compiler, DivisionByZeroRaisesAtRunTimeAndIsAnErrorInConstants) {
  auto rt = std::make_unique<StandInRuntime>(Build("int r; void main() { int z = 0; r = 5 / z; }"));
  EXPECT_THROW(rt->RunMain(), EKtProcessor);
  EXPECT_NE(CompileError("const int K = 1 / 0; void main() {}").find("division by zero"), std::string::npos);
}

// Expected values: fib(20) = 6765, fact(10) = 3628800, and sumOdd reaches 25 only through continue
// and break. countDown(0) runs its body once, leaving n at -1. nested sums i*j over i < 5 and j <
// 3, giving 10 * 3 = 30.
TEST(Compiler, RecursionLoopsAndControlFlow) {
  auto rt = RunProgram(R"(
    int fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }
    int fact(int n) { if (n <= 1) { return 1; } else { return n * fact(n - 1); } }
    int sumOdd(int limit) {
      int s = 0;
      for (int i = 0; ; i++) {
        if (i >= limit) break;
        if (i % 2 == 0) continue;
        s += i;
      }
      return s;
    }
    int countDown(int n) { int steps = 0; do { n--; steps++; } while (n > 0); return steps; }
    int nested() {
      int found = 0;
      int i = 0;
      while (i < 5) {
        int j = 0;
        while (true) { if (j == 3) break; found += i * j; j++; }
        i++;
      }
      return found;
    }
    int a; int b; int c; int d; int e;
    void main() { a = fib(20); b = fact(10); c = sumOdd(10); d = countDown(0); e = nested(); }
  )");
  EXPECT_EQ(rt->Global("a"), 6765);
  EXPECT_EQ(rt->Global("b"), 3628800);
  EXPECT_EQ(rt->Global("c"), 1 + 3 + 5 + 7 + 9);
  EXPECT_EQ(rt->Global("d"), 1);  // the body of do runs once
  EXPECT_EQ(rt->Global("e"), (0 + 1 + 2 + 3 + 4) * (0 + 1 + 2));
  // Calls leave nothing on the stack: only the main routine's frame is gone too.
  EXPECT_EQ(rt->Stack().Size(), 0);
}

// In "int n = n + 1", the initializer still reads the outer n (5), because the new name takes
// effect only after its initializer. The inner block's string behaves the same way.
TEST(Compiler, AnInitializerSeesTheOuterVariableOfTheSameName) {
  auto rt = RunProgram(R"(
    int n = 5; string s = "outer"; int r; string t;
    void main() { int n = n + 1; r = n; { string s = s + "!"; t = s; } }
  )");
  EXPECT_EQ(rt->Global("r"), 6);
  EXPECT_EQ(rt->Text(rt->Global("t")), "outer!");
}

// hit counts its calls. The false left side of && skips the right side (r2 = 1), and the true left
// side of || skips it as well (r4 = 2). v1 and v2 must evaluate both sides, which brings calls to
// 6.
TEST(Compiler, ShortCircuitSkipsTheRightSide) {
  auto rt = RunProgram(R"(
    int calls;
    bool hit(bool v) { calls++; return v; }
    int r1; int r2; int r3; int r4; bool v1; bool v2;
    void main() {
      if (hit(false) && hit(true)) r1 = 1;
      r2 = calls;
      if (hit(true) || hit(true)) r3 = 1;
      r4 = calls;
      v1 = hit(false) || hit(true);
      v2 = hit(true) && !hit(true);
    }
  )");
  EXPECT_EQ(rt->Global("r1"), 0);
  EXPECT_EQ(rt->Global("r2"), 1);
  EXPECT_EQ(rt->Global("r3"), 1);
  EXPECT_EQ(rt->Global("r4"), 2);
  EXPECT_EQ(rt->Global("v1"), 1);
  EXPECT_EQ(rt->Global("v2"), 0);
  EXPECT_EQ(rt->Global("calls"), 6);
}

// The notes trace string building. t += n appends decimal text ("#42#-1"), and string(7) + "" + 8
// gives "78". copy is a separate string, so local is unchanged after copy += "!". The cmp results
// -1, 1 and 0 make "-110". delete and copy return new strings and leave local intact, and the
// discarded copy result must still be released.
TEST(Compiler, StringsWorkAndNeverLeak) {
  auto rt = RunProgram(R"(
    string greeting = "Hello";
    string last;
    string twice(string s) { return s + s; }
    string label(int n) { string t = "#"; t += n; return t; }
    int cmp(string a, string b) { if (a < b) return -1; if (a == b) return 0; return 1; }
    void main() {
      string local = greeting + ", " + "world";
      system.showNote(local);
      system.showNote(twice("ab"));
      system.showNote(label(42) + label(-1));
      system.showNote(string(7) + "" + 8);
      string copy = local;
      copy += "!";
      system.showNote(local);
      system.showNote(copy);
      last = copy;
      system.showNote(intToText(cmp("abc", "abd")) + intToText(cmp("b", "a")) + intToText(cmp(copy, last)));
      if (system.length(copy) == 13 && copy != local && "x" + copy > copy) system.showNote("compare ok");
      for (int i = 0; i < 3; i++) { string inLoop; inLoop += i; system.showNote(inLoop); }
      system.showNote(system.delete(local, 0, 7));
      system.copy(local, 0, 5);
      system.showNote(system.copy(local, 7, 5));
    }
    string intToText(int v) { return system.intToStr(v); }
  )");
  std::vector<std::string> expected = {"Hello, world", "abab", "#42#-1", "78", "Hello, world", "Hello, world!",
                                       "-110", "compare ok", "0", "1", "2", "world", "world"};
  EXPECT_EQ(rt->notes, expected);
  EXPECT_EQ(rt->Text(rt->Global("last")), "Hello, world!");
  // Left: the system object and the two global strings.
  EXPECT_EQ(rt->LiveCount(), 3u);
  EXPECT_EQ(rt->LiveStrings(), 2u);
  // Running the stop routine releases the global strings and the system object, bringing the live
  // count to zero.
  rt->RunStop();
  EXPECT_EQ(rt->LiveCount(), 0u);
  EXPECT_TRUE(rt->errors.empty());
  EXPECT_EQ(rt->Stack().Size(), 0);
}

// early returns 0, 1, 1, 1 for i = 0..3, so sum is 3. The calls leave before b exists, from inside
// the loop with c live, and after one pass of the loop for i = 2 and 3. Each path must release its
// strings. noResult covers both the early return and the fall-through.
TEST(Compiler, EveryExitOfARoutineReleasesItsStrings) {
  auto rt = RunProgram(R"(
    int early(string s, int n) {
      string a = s + "a";
      if (n == 0) return 0;
      string b = a + "b";
      while (true) {
        string c = b;
        if (n == 1) return 1;
        n--;
      }
    }
    void noResult(string s) { string t = s; if (system.length(t) > 1) return; t += "x"; }
    int sum;
    void main() {
      for (int i = 0; i < 4; i++) sum += early("x", i);
      noResult("long"); noResult("s");
      system.intToStr(5);          // an unused string result
      system.showNote(system.sysInfo(2));
    }
  )");
  EXPECT_EQ(rt->Global("sum"), 3);
  // Only the system object was alive when the note was asked for.
  ASSERT_EQ(rt->notes.size(), 1u);
  EXPECT_EQ(rt->notes[0], "1");
  EXPECT_EQ(rt->LiveCount(), 1u);
}

// callRoutine nests: inner(4) runs down to inner(0), so depth peaks at 5 and returns to 0.
// transitionTo only records start as the scene; the test later runs it and the timer handler
// through RunHandler, and int(t) yields the timer's handle.
TEST(Compiler, HandlersAndNestedRuns) {
  auto rt = RunProgram(R"(
    int ticks; int lastTimer; int depth; int maxDepth; int scene;
    Timer timer;
    void onTick(Timer t) { ticks++; lastTimer = int(t); }
    void inner(int v) { depth++; if (depth > maxDepth) maxDepth = depth; if (v > 0) system.callRoutine(inner, v - 1); depth--; }
    void start(int event) { scene = event; }
    void main() {
      timer = system.newTimer();
      timer.setHandler(onTick);
      timer.setProperty("name", "clock");
      system.callRoutine(inner, 4);
      system.transitionTo(start);
    }
  )");
  EXPECT_EQ(rt->Global("maxDepth"), 5);
  EXPECT_EQ(rt->Global("depth"), 0);
  int32_t timer = rt->Global("timer");
  const auto& obj = rt->Get(timer);
  EXPECT_EQ(obj.handler, rt->Routine("onTick"));
  EXPECT_EQ(obj.properties.at("name"), "clock");
  EXPECT_EQ(rt->scene, rt->Routine("start"));
  rt->RunHandler(obj.handler, {timer});
  rt->RunHandler(obj.handler, {timer});
  EXPECT_EQ(rt->Global("ticks"), 2);
  EXPECT_EQ(rt->Global("lastTimer"), timer);
  rt->RunHandler(rt->scene, {1});
  EXPECT_EQ(rt->Global("scene"), 1);
  EXPECT_EQ(rt->Stack().Size(), 0);
}

TEST(Compiler, StringHandlerArgumentsAreOwnedByTheRoutine) {
  // An object pushes new strings for a handler's string arguments; the routine releases them.
  auto rt = RunProgram(R"(
    string seen;
    void onWord(Crossword c, string word, string cue) { seen = word + "=" + cue; }
    void main() {}
  )");
  size_t before = rt->LiveCount();
  // The first argument is 0 for the Crossword. Because LiveCount equals its value from before the
  // two strings were made, the routine must have released both argument strings.
  rt->RunHandler(rt->Routine("onWord"), {0, rt->NewString("CAT"), rt->NewString("a pet")});
  EXPECT_EQ(rt->Text(rt->Global("seen")), "CAT=a pet");
  EXPECT_EQ(rt->LiveCount(), before);
  EXPECT_EQ(rt->Stack().Size(), 0);
}

TEST(Compiler, OffsetZeroIsNoRoutine) {
  // Nothing refers to offset 0; running it anyway stops the program.
  auto rt = RunProgram("void main() {}");
  // Offset 0 holds op_stop, as ImageLayout checks. A live count of zero shows that stopping also
  // released every object.
  rt->RunHandler(0, {});
  EXPECT_TRUE(rt->stopped);
  EXPECT_EQ(rt->LiveCount(), 0u);
}

// exit ends main and runs the stop routine, which releases "keep" and the system object. No note
// follows "before".
TEST(Compiler, ExitRunsTheStopRoutine) {
  auto rt = RunProgram(R"(
    string keep = "k";
    void main() { system.showNote("before"); exit; }
  )");
  EXPECT_TRUE(rt->stopped);
  EXPECT_EQ(rt->notes, std::vector<std::string>{"before"});
  EXPECT_EQ(rt->LiveCount(), 0u);
}

// The image starts with a 20-byte header: "KTBC", a zero word, the main entry, the stop entry and
// the body length. Every word is little-endian, as the word lambda assembles it.
TEST(Compiler, ImageLayout) {
  ktc::CompiledImage img = Build(R"(
    string title = "T";
    int counter = 3;
    void helper() {}
    void main() { helper(); }
  )");
  std::vector<uint8_t> bytes = img.ImageBytes();
  ASSERT_GE(bytes.size(), 20u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "KTBC");
  auto word = [&](size_t at) { return uint32_t(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24); };
  EXPECT_EQ(word(4), 0u);
  EXPECT_EQ(word(8), uint32_t(img.mainEntry));
  EXPECT_EQ(word(12), uint32_t(img.stopEntry));
  EXPECT_EQ(word(16), bytes.size() - 20);
  // Offset 0 holds a stop that no routine starts at; main and stop come last, then data.
  EXPECT_EQ(img.body[0], ktinstr::op_stop);
  // Routine names ending in '$', such as none$ at offset 0 and main$, are skipped, so only the
  // program's own routines must lie between 0 and main.
  int32_t lastRoutine = 0;
  for (const auto& e : img.map)
    if (e.kind == "routine" && e.name.back() != '$') {
      EXPECT_GT(e.offset, 0);
      lastRoutine = std::max(lastRoutine, e.offset);
    }
  EXPECT_LT(lastRoutine, img.mainEntry);
  EXPECT_LT(img.mainEntry, img.stopEntry);
  EXPECT_LT(img.stopEntry, img.dataStart);
  // The main routine creates the system object into the first data cell first of all.
  const uint8_t* m = img.body.data() + img.mainEntry;
  EXPECT_EQ(m[0], ktinstr::op_zero);
  EXPECT_EQ(m[1], ktinstr::op_loadcon);
  // loadcon's operand is a 4-byte little-endian value, here the address of the first data cell,
  // where the system object is stored.
  EXPECT_EQ(int32_t(m[2] | m[3] << 8 | m[4] << 16 | m[5] << 24), img.dataStart);
  EXPECT_EQ(m[6], ktinstr::op_one);
  EXPECT_EQ(m[7], ktinstr::op_createobj);
  EXPECT_EQ(m[8], ktinstr::op_gstore);
  // Global cells are zero in the file; the string constant follows them.
  std::string map = img.MapText();
  // Map lines read "offset name ; kind", and constants start with "#". Global cells lie 4 bytes
  // apart (system, title, counter), so the text "T" starts at dataStart + 12.
  EXPECT_NE(map.find("\n" + std::to_string(img.dataStart) + " system ; global System\n"), std::string::npos);
  EXPECT_NE(map.find("\n" + std::to_string(img.dataStart + 4) + " title ; global string\n"), std::string::npos);
  EXPECT_NE(map.find("\n" + std::to_string(img.dataStart + 8) + " counter ; global int\n"), std::string::npos);
  EXPECT_NE(map.find("\n# " + std::to_string(img.dataStart + 12) + " string \"T\"\n"), std::string::npos);
  EXPECT_NE(map.find("\n0 none$ ; routine\n"), std::string::npos);
  EXPECT_NE(map.find("\n" + std::to_string(img.mainEntry) + " main$ ; routine\n"), std::string::npos);
  // The body's last byte is zero, after the 'T' of the string constant.
  EXPECT_EQ(img.body.back(), 0);
  EXPECT_EQ(img.body[img.dataStart + 12], 'T');
  // The stop routine ends with the system object's destruction and a return.
  const uint8_t* s = img.body.data() + img.stopEntry;
  // The stop routine begins with op_zero. The two bytes before the data are method then return,
  // which closes the stop routine because it comes last.
  EXPECT_EQ(s[0], ktinstr::op_zero);
  EXPECT_EQ(img.body[img.dataStart - 1], ktinstr::op_return);
  EXPECT_EQ(img.body[img.dataStart - 2], ktinstr::op_method);
}

TEST(Compiler, SmallConstantsUseShortForms) {
  // fib's body: one, zero as prologue, and only loadc for the small constants.
  ktc::CompiledImage img = Build("int fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); } void main() {}");
  // fib is the first routine, starting right after the op_stop at offset 0.
  int32_t start = 1;
  EXPECT_EQ(img.body[start], ktinstr::op_one);       // one argument
  EXPECT_EQ(img.body[start + 1], ktinstr::op_zero);  // the result cell
  EXPECT_EQ(img.body[start + 2], ktinstr::op_loadc); // the argument's frame offset
  // The argument's frame offset -12 fits one signed byte, so the short loadc form is used.
  EXPECT_EQ(int8_t(img.body[start + 3]), -12);
}

TEST(Compiler, IncludesAreReadOnceRelativeToTheIncludingFile) {
  // main includes util twice, and consts includes it again through "../lib/util.kts", which
  // resolves from course/lib back to course/lib/util.kts. Each file is read once, so no cycle
  // forms and r = 42 + 100 = 142.
  auto loader = ktc::MemoryLoader({
      {"course/main.kts", "include \"lib/util.kts\";\ninclude \"lib/util.kts\";\nint r; void main() { r = twice(21) + K; }"},
      {"course/lib/util.kts", "include \"consts.kts\";\nint twice(int v) { return v * 2; }"},
      {"course/lib/consts.kts", "include \"../lib/util.kts\";\nconst int K = 100;"},
  });
  StandInRuntime rt(ktc::Compile("course/main.kts", loader));
  rt.RunMain();
  EXPECT_EQ(rt.Global("r"), 142);
  try {
    ktc::Compile("x.kts", ktc::MemoryLoader({{"x.kts", "\n  include \"missing.kts\";"}}));
    FAIL();
  } catch (const ktc::EKtCompileError& e) {
    EXPECT_STREQ(e.what(), "x.kts:2:3: error: cannot read include file 'missing.kts'");
  }
  try {
    ktc::Compile("course/main.kts",
                 ktc::MemoryLoader({{"course/main.kts", "include \"b.kts\"; void main() {}"}, {"course/b.kts", "int x = ;"}}));
    FAIL();
  } catch (const ktc::EKtCompileError& e) {
    // An error inside an included file names that file; column 9 is the ';' of "int x = ;".
    EXPECT_EQ(e.File(), "course/b.kts");
    EXPECT_EQ(e.Line(), 1);
    EXPECT_EQ(e.Column(), 9);
  }
}

// Each case pins the whole message. Columns count bytes from 1: in the U+2192 case, the euro sign
// takes columns 27 to 29 and the space column 30, which puts the arrow at 31. The euro sign has a
// Windows-1252 form, so only the arrow is reported.
TEST(Compiler, CompileErrorsNameFileLineAndColumn) {
  struct Case {
    const char* src;
    const char* expected;
  } cases[] = {
      {"void main() { Sprite s = system.newSprite(); s.setBound(1, 2, 3, 4); }",
       "bad.kts:1:48: error: class Sprite has no message 'setBound'"},
      {"void main() {\n  Sprite s = system.newSprite();\n  s.setBounds(1, 2, 3);\n}",
       "bad.kts:3:5: error: 'setBounds' takes 4 arguments but gets 3: setBounds(int left, int top, int width, int "
       "height)"},
      {"void main() { Sprite s = system.newSprite(); s.setLeft(\"x\"); }",
       "bad.kts:1:56: error: argument 1 (x) of 'setLeft' needs int but gets string"},
      {"void main() { system.playSound(3); }", "bad.kts:1:32: error: argument 1 (audio) of 'playSound' needs string but gets int"},
      {"void main() { Timer t = system.newSprite(); }", "bad.kts:1:32: error: cannot initialize Timer 't' with Sprite"},
      {"void click(int x) {}\nvoid main() { Sprite s = system.newSprite(); s.setOnClick(click); }",
       "bad.kts:2:59: error: 'click' cannot handle this event: a spriteEvent handler is void click(Sprite)"},
      {"void main() { system.transitionTo(5); }", "bad.kts:1:35: error: argument 1 (scene) of 'transitionTo' needs a routine but gets int"},
      {"void main() { int x = y; }", "bad.kts:1:23: error: unknown name 'y'"},
      {"void main() { int x = 1; int x = 2; }", "bad.kts:1:30: error: 'x' is already declared in this block"},
      {"void main() { if (1) {} }", "bad.kts:1:19: error: a condition must be a bool, not int"},
      {"void main() { break; }", "bad.kts:1:15: error: 'break' outside a loop"},
      {"int f() { if (true) return 1; }\nvoid main() {}", "bad.kts:1:5: error: 'f' can reach its end without returning int"},
      {"void main() { string s = \"a\" - \"b\"; }", "bad.kts:1:30: error: '-' cannot combine string and string"},
      {"void main() { int s = \"abc; }", "bad.kts:1:23: error: unterminated string"},
      {"void main() { int s = 1 # 2; }", "bad.kts:1:25: error: unexpected character '#'"},
      {"void main() { return 1; }", "bad.kts:1:22: error: a void function returns no value"},
      {"int main() { return 1; }", "bad.kts:1:5: error: 'main' must be declared as void main()"},
      {"void start() {}", "bad.kts:1:1: error: the program has no function 'main'"},
      {"void main() { string s; delete s; }", "bad.kts:1:32: error: strings are destroyed by the compiler, not by 'delete'"},
      {"void main() { object o = system; o.setLeft(1); }",
       "bad.kts:1:36: error: an object of unknown class takes only getProperty and setProperty; cast it to its class first"},
      {"void main() { new String; }", "bad.kts:1:19: error: strings are made with string literals, not 'new'"},
      {"void f(int a) {}\nvoid main() { f(1, 2); }", "bad.kts:2:15: error: 'f' takes 1 argument but gets 2"},
      {"void main() { 1 < 2 < 3; }", "bad.kts:1:21: error: comparisons cannot be chained; use && or ||"},
      {"const int K = 1; void main() { K = 2; }", "bad.kts:1:32: error: 'K' is a constant"},
      {"void main() { int x = 99999999999; }", "bad.kts:1:23: error: integer literal too large"},
      {"/* open", "bad.kts:1:1: error: unterminated comment"},
      {"void main() { string s = \"\\q\"; }", "bad.kts:1:27: error: unknown escape \\q"},
      {"void main() { string s = \"\xE2\x82\xAC \xE2\x86\x92\"; }", "bad.kts:1:31: error: character U+2192 has no Windows-1252 form"},
      {"void main() {", "bad.kts:1:14: error: expected '}' but found end of file"},
      {"void main() { system.dropTwo(\"a\", 1); }", "bad.kts:1:30: error: argument 1 (first) of 'dropTwo' takes one cell, not string"},
  };
  for (const Case& c : cases) EXPECT_EQ(CompileError(c.src), c.expected) << c.src;
}

TEST(Compiler, NonAsciiTextBecomesWindows1252) {
  auto rt = RunProgram("void main() { system.showNote(\"\xE2\x82\xAC \xC3\xA9\\x41\"); }");
  ASSERT_EQ(rt->notes.size(), 1u);
  // € becomes 0x80, é becomes 0xE9, and the escape \x41 becomes 'A'. The C++ literal is split so
  // that "A" is not read as part of the \xE9 escape.
  EXPECT_EQ(rt->notes[0], "\x80 \xE9" "A");
}

TEST(Compiler, DeepNestingIsAnErrorNotACrash) {
  // Parentheses, a left-leaning chain of 5000 additions and nested blocks each hit the same depth
  // limit and produce a compile error.
  std::string deep = "void main() { int x = " + std::string(5000, '(') + "1" + std::string(5000, ')') + "; }";
  EXPECT_NE(CompileError(deep).find("nested too deeply"), std::string::npos);
  std::string chain = "void main() { int x = 1";
  for (int i = 0; i < 5000; ++i) chain += " + 1";
  chain += "; }";
  EXPECT_NE(CompileError(chain).find("nested too deeply"), std::string::npos);
  std::string blocks = "void main() " + std::string(5000, '{') + std::string(5000, '}');
  EXPECT_NE(CompileError(blocks).find("nested too deeply"), std::string::npos);
}

// Programs that exercise the optimiser: loop counters kept on the operand
// stack (and every way a loop can use, update, leave or give up on them),
// folded constants and tests against zero. Each stores its answer in `result`
// and must leave the stack empty.
TEST(Compiler, OptimisedProgramsKeepTheirMeaning) {
  // Worked results: "-= and *=" gives s = 100 - 15 and p = 120. "computed from itself" runs 1, 4,
  // 13, 40, 121, 364, 1093. "break and continue" sums 1 + 3 + 5 + 7 + 9 and breaks at i = 11.
  // find(50) is 8 because 7*7 < 50, and find(0) is -1. The outer counter in "updates" gains 3 per
  // pass and ends at 21 after 7 passes.
  struct Case {
    const char* name;
    const char* program;
    int32_t result;
  } cases[] = {
      {"do-while counter", "void main() { int i = 0; do { i++; } while (i < 100); result = i; }", 100},
      {"for with accumulator", "void main() { int s = 0; for (int i = 0; i < 10; i++) s += i; result = s; }", 45},
      {"-= and *= from the counter",
       "void main() { int s = 100; int p = 1; for (int i = 1; i <= 5; i++) { s -= i; p *= i; } result = s * 1000 + p; }",
       85120},
      {"counter read after other code",
       "void main() { int s = 0; int i = 0; while (i < 5) { s = s + i * 2; i++; } result = s * 100 + i; }", 2005},
      {"counter computed from itself", "void main() { int i = 1; while (i < 1000) i = i * 3 + 1; result = i; }", 1093},
      {"counter read twice in its update", "void main() { int i = 1; while (i < 100) i = i + i; result = i; }", 128},
      {"counter given a new value",
       "void main() { int i = 0; int n = 0; while (i < 10) { n++; if (n == 3) i = 20; else i++; } result = i * 100 + n; }",
       2003},
      {"break and continue",
       "void main() { int i = 0; int s = 0;\n"
       "  while (i < 100) { i++; if (i % 2 == 0) continue; if (i > 9) break; s += i; }\n"
       "  result = i * 1000 + s; }",
       11025},
      {"continue in do-while",
       "void main() { int i = 0; int s = 0; do { i++; if (i < 5) continue; s++; } while (i < 8); result = i * 10 + s; }",
       84},
      {"return from inside the loop",
       "int find(int n) { int i = 0; while (i < n) { if (i * i >= n) return i; i++; } return -1; }\n"
       "void main() { result = find(50) * 10 + find(0); }",
       79},
      {"nested loops, each with its counter",
       "void main() { int s = 0; for (int i = 0; i < 4; i++) for (int j = 0; j < 3; j++) s += j; result = s; }", 12},
      {"inner loop reads the outer counter",
       "void main() { int s = 0; for (int i = 0; i < 4; i++) for (int j = 0; j < i; j++) s += i * j; result = s; }", 11},
      {"inner loop updates the outer counter",
       "void main() { int i = 0; int k = 0; while (i < 20) { k++; for (int j = 0; j < 3; j++) i++; } result = i * 100 + k; }",
       2107},
      {"counter tested against zero",
       "void main() { int n = 5; int c = 0; while (n != 0) { n--; c += 2; } result = c * 10 + n; }", 100},
      {"bool condition variable",
       "void main() { bool go = true; int k = 0; while (go) { k++; if (k == 4) go = false; } result = k; }", 4},
      {"parameter as counter", "int f(int n) { while (n > 10) n -= 3; return n; }\nvoid main() { result = f(20); }", 8},
      {"local initialised from the counter",
       "void main() { int s = 0; for (int i = 0; i < 3; i++) { int sq = i * i; s += sq; } result = s; }", 5},
      {"shadowed counter",
       "void main() { int i = 0; int r = 0; while (i < 3) { { int i = 10; r += i; } i++; } result = r * 10 + i; }", 303},
      {"counter as message argument",
       "void main() { string t; for (int i = 0; i < 3; i++) t += system.intToStr(i); result = system.strToInt(t); }", 12},
      {"counter appended to a string",
       "void main() { string t = \"1\"; for (int i = 0; i < 3; i++) t += i; result = system.strToInt(t); }", 1012},
      {"routine run with the counter",
       "int total;\nvoid bump(int v) { total += v; }\n"
       "void main() { for (int i = 0; i < 4; i++) system.callRoutine(bump, i); result = total; }",
       6},
      {"counter of a called function's loop",
       "int sum(int n) { int s = 0; for (int i = 1; i <= n; i++) s += i; return s; }\n"
       "void main() { int t = 0; for (int k = 0; k < 4; k++) t += sum(k); result = t; }",
       10},
      {"folded constants", "const int K = 12;\nvoid main() { result = 2 * K + (7 / 2) - (-7 % 2) + (1 << 33) + int(K > 3); }",
       24 + 3 + 1 + 2 + 1},
      {"folded bools and short circuit",
       "int calls;\nbool hit() { calls++; return true; }\n"
       "void main() { if (false && hit()) calls += 10; if (true || hit()) calls += 100; bool b = !(3 < 2) && true;\n"
       "  if (b) calls += 1000; result = calls; }",
       1100},
      {"tests against zero, false and null",
       "void main() { int x = 0; bool f = false; Timer t; int r = 0;\n"
       "  if (x == 0) r += 1; if (0 != x) r += 10; if (f == false) r += 100; if (t == null) r += 1000;\n"
       "  x = 5; if (x == 0) r += 10000; if (x != 0) r += 100000; result = r; }",
       101101},
      {"do body declaring a name its condition reads",
       "string g = \"x\";\nvoid main() { do int g = 7; while (g < 0); result = g; }", 7},
      {"endless loop with a constant condition",
       "void main() { int i = 0; while (1 == 1) { i++; if (i == 7) break; } result = i; }", 7},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE names the case in any failure. Each program is prefixed with the global
    // `result`.
    SCOPED_TRACE(c.name);
    auto rt = RunProgram(std::string("int result;\n") + c.program);
    EXPECT_EQ(rt->Global("result"), c.result);
    EXPECT_EQ(rt->Stack().Size(), 0);
    EXPECT_TRUE(rt->errors.empty());
  }
}

// A zero divisor written outside a const declaration still compiles, whether it is a literal or
// folds from (1 - 1), and it raises at run time.
TEST(Compiler, ConstantDivisionByZeroStillFailsAtRunTime) {
  auto rt = std::make_unique<StandInRuntime>(Build("int r; void main() { r = 5 / 0; }"));
  EXPECT_THROW(rt->RunMain(), EKtProcessor);
  rt = std::make_unique<StandInRuntime>(Build("int r; void main() { r = 5 % (1 - 1); }"));
  EXPECT_THROW(rt->RunMain(), EKtProcessor);
}

TEST(Compiler, ACountingLoopRunsInSevenInstructionsAStep) {
  // The counter stays on the operand stack: one add dupe loadcon lt loadcon brtrue.
  auto rt = std::make_unique<StandInRuntime>(
      Build("int result; void main() { int i = 0; do { i++; } while (i < 1000); result = i; }"));
  const int64_t budget = 1000000;
  rt->Processor().SetStepBudget(budget);
  rt->RunMain();
  EXPECT_EQ(rt->Global("result"), 1000);
  // The steps used are the budget minus StepsLeft. They must stay under 7 instructions per
  // iteration plus 40 for set-up and teardown.
  EXPECT_LT(budget - rt->Processor().StepsLeft(), 1000 * 7 + 40);
}
