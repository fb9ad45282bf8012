#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <optional>
#include <random>

#include "kten/script/ktprocessor.h"
#include "script_support.h"

using namespace kttest;

namespace {

// Runs `code` followed by `stop` as a routine at offset 0 and returns the cells
// the routine left above its frame, or the code of the exception it raised.
struct Outcome {
  std::vector<int32_t> cells;
  std::optional<int32_t> error;
  int32_t sizeAfter = 0;  // bytes above the frame when it ended
};

Outcome Exec(std::initializer_list<Ins> code) {
  TKtStack stack;
  TKtProcessor p(stack);
  Recorder r;
  r.Attach(p);
  p.LoadFromBytes(Concat(Bytes(code), Bytes({{op_stop}})));
  Outcome out;
  try {
    p.Run(0);
  } catch (const EMwCodeException& e) {
    out.error = e.Code();
  }
  // Run pushed the saved IP and FP: the frame starts at byte 8.
  out.cells = Cells(stack, 8);
  out.sizeAfter = stack.Size() - 8;
  return out;
}

struct OpCase {
  const char* name;
  std::initializer_list<Ins> code;
  std::vector<int32_t> cells;
};

}  // namespace

TEST(Processor, InstructionsComputeTheirResults) {
  const OpCase cases[] = {
      {"sub", {Con(7), Con(2), {op_sub}}, {5}},
      {"lt is signed, a below b", {Con(7), Con(2), {op_lt}}, {0}},
      {"lt negative", {Con(-7), Con(2), {op_lt}}, {1}},
      {"le ge gt eq ne", {Con(2), Con(2), {op_le}, Con(1), Con(2), {op_ge}, Con(3), Con(2), {op_gt}, Con(5), Con(5), {op_eq}, Con(5), Con(5), {op_ne}}, {1, 0, 1, 1, 0}},
      {"div truncates toward zero", {Con(-7), Con(2), {op_div}}, {-3}},
      {"mod takes the sign of a", {Con(-7), Con(2), {op_mod}, Con(7), Con(-2), {op_mod}}, {-1, 1}},
      {"INT_MIN div -1 wraps", {Con(INT_MIN), {op_minusone}, {op_div}}, {INT_MIN}},
      {"INT_MIN mod -1 is 0", {Con(INT_MIN), {op_minusone}, {op_mod}}, {0}},
      {"add wraps", {Con(INT_MAX), {op_one}, {op_add}}, {INT_MIN}},
      {"mul keeps the low 32 bits", {Con(0x10001), Con(0x10001), {op_mul}}, {0x20001}},
      {"negate INT_MIN wraps", {Con(INT_MIN), {op_negate}, Con(5), {op_negate}}, {INT_MIN, -5}},
      {"shl masks the count", {Con(1), Con(33), {op_shl}}, {2}},
      {"shr is logical", {Con(-1), Con(28), {op_shr}}, {15}},
      {"bitwise not of true", {{op_one}, {op_not}}, {-2}},
      {"and or xor", {Con(12), Con(10), {op_and}, Con(12), Con(10), {op_or}, Con(12), Con(10), {op_xor}}, {8, 14, 6}},
      {"constants", {{op_zero}, {op_one}, {op_minusone}, Con(-123456789)}, {0, 1, -1, -123456789}},
      {"loadc sign-extends", {{op_loadc, 0xFF}, {op_loadc, 0x7F}}, {-1, 127}},
      {"dupe", {Con(3), {op_dupe}}, {3, 3}},
      {"swap", {Con(1), Con(2), {op_swap}}, {2, 1}},
      {"dswap", {Con(1), Con(2), {op_dswap}}, {2, 2, 1}},
      {"wipe", {Con(1), Con(2), {op_wipe}}, {1}},
      {"zerofill", {Con(9), Con(3), {op_zerofill}}, {9, 0, 0, 0}},
      {"zerofill none", {Con(9), {op_zero}, {op_zerofill}}, {9}},
      {"jump", {Con(11), {op_jump}, Con(1), {op_one}}, {1}},
      {"brfalse taken on 0", {{op_zero}, Con(12), {op_brfalse}, Con(5), Con(6)}, {6}},
      {"brfalse falls through on 2", {Con(2), Con(16), {op_brfalse}, Con(5), Con(6)}, {5, 6}},
      {"brtrue taken on -2", {Con(-2), Con(16), {op_brtrue}, Con(5), Con(6)}, {6}},
      {"load and store in the frame", {Con(5), Con(6), Con(4), Con(9), {op_store}, Con(4), {op_load}, Con(0), {op_load}}, {5, 9, 9, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome out = Exec(c.code);
    EXPECT_FALSE(out.error) << "error code " << out.error.value_or(0);
    EXPECT_EQ(out.cells, c.cells);
  }
}

TEST(Processor, FaultsRaiseTheirCodes) {
  struct ErrCase {
    const char* name;
    std::initializer_list<Ins> code;
    int32_t code_;
    int32_t sizeAfter;  // bytes left above the frame
  };
  const ErrCase cases[] = {
      {"div by zero consumes both operands", {Con(1), Con(7), {op_zero}, {op_div}}, 11, 4},
      {"mod by zero consumes both operands", {Con(1), Con(7), {op_zero}, {op_mod}}, 11, 4},
      {"opcode 42", {Con(1), Raw(42)}, 10, 4},
      {"opcode 255", {Raw(255)}, 10, 0},
      {"add on one cell pops it, then underflows", {{op_wipe}, {op_wipe}, Con(1), {op_add}}, 1, -8},
      {"wipe on empty frame reaches the saved registers, not below", {{op_wipe}, {op_wipe}, {op_wipe}}, 1, -8},
      {"load outside the stack", {Con(400), {op_load}}, 2, 0},
      {"load below the stack", {Con(-9), {op_load}}, 2, 0},
      {"store outside the stack", {Con(400), Con(1), {op_store}}, 3, 0},
      {"gload at -1", {{op_minusone}, {op_gload}}, 16, 0},
      {"gload at body size - 3", {Con(4), {op_gload}}, 16, 0},
      {"gstore at body size - 3", {Con(9), Con(1), {op_gstore}}, 17, 0},
      {"zerofill with a negative count", {{op_minusone}, {op_zerofill}}, 18, 0},
      {"zerofill beyond the stack limit", {Con(300000), {op_zerofill}}, 0, 1048576 - 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome out = Exec(c.code);
    EXPECT_EQ(out.error, c.code_);
    EXPECT_EQ(out.sizeAfter, c.sizeAfter);
  }
}

TEST(Processor, GlobalsReachEveryWholeCellOfTheBody) {
  // gload at body size - 4 reads the last cell; gstore changes the body in memory.
  TKtStack stack;
  TKtProcessor p(stack);
  Recorder r;
  r.Attach(p);
  auto body = Concat(Bytes({Con(20), {op_gload}, Con(19), Con(0x01020304), {op_gstore}, {op_stop}}),
                     {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF});
  ASSERT_EQ(body.size(), 24u);
  p.LoadFromBytes(body);
  p.Run(0);
  EXPECT_EQ(stack.ReadAt(8), int32_t(0xFFEEDDCC));
  EXPECT_EQ(p.ReadGlobal(19), 0x01020304);
  EXPECT_EQ(p.ReadGlobal(20), int32_t(0xFF010203));
  EXPECT_THROW(p.ReadGlobal(21), EKtProcessor);
  EXPECT_THROW(p.WriteGlobal(-1, 0), EKtProcessor);
}

namespace {

// A caller with one local (at FP+4, set to 77) that pushes two arguments and
// calls the routine at offset 64, then loads its local again.
std::vector<uint8_t> CallerAndCallee(bool withValue) {
  auto caller = Bytes({{op_zero}, {op_zero}, Con(4), Con(77), {op_store},  // argc, local := 77
                       Con(5), Con(6), Con(64), {op_call},                  // callee(5, 6)
                       Con(4), {op_load},                                   // the caller's local
                       {op_stop}});
  caller.resize(64, 0);
  auto callee = Bytes({Con(2), {op_zero},                       // two arguments, result cell
                       Con(4), Con(-16), {op_load}, {op_store},  // result := first argument
                       Con(4), {op_loadc, 9}, {op_store},        // result := 9
                       {withValue ? op_returnval : op_return}});
  return Concat(caller, callee);
}

}  // namespace

TEST(Processor, ReturnvalLeavesOneCellWhereTheArgumentsWere) {
  for (bool withValue : {true, false}) {
    SCOPED_TRACE(withValue ? "returnval" : "return");
    TKtStack stack;
    TKtProcessor p(stack);
    Recorder r;
    r.Attach(p);
    p.LoadFromBytes(CallerAndCallee(withValue));
    p.Run(0);
    // Frame: argc 0, local 77, [result 9], then the caller's reload of its local.
    std::vector<int32_t> expected = withValue ? std::vector<int32_t>{0, 77, 9, 77} : std::vector<int32_t>{0, 77, 77};
    EXPECT_EQ(Cells(stack, 8), expected);
    EXPECT_EQ(p.FP(), 8);
  }
}

TEST(Processor, RunRestoresIpAndFpOfTheInterruptedActivation) {
  // An outer activation sends a message whose handler runs another routine
  // (as an event delivered during a modal dialog would); both complete.
  TKtStack stack;
  TKtProcessor p(stack);
  Recorder r;
  r.Attach(p);
  auto outer = Bytes({{op_zero}, {op_zero}, Con(4), Con(3), Con(100), {op_method}, Con(1), {op_add}, {op_store}, {op_returnval}});
  outer.resize(32, 0);
  auto handler = Bytes({{op_zero}, {op_zero}, Con(4), Con(41), {op_store}, {op_returnval}});
  p.LoadFromBytes(Concat(outer, handler));
  r.onMethod = [](TKtProcessor& sender, int32_t, int32_t) { sender.Run(32); };  // leaves 41
  stack.Push(-5);  // a cell below, untouched
  p.Run(0);
  EXPECT_EQ(Cells(stack), (std::vector<int32_t>{-5, 42}));
  EXPECT_EQ(p.IP(), 0);
  EXPECT_EQ(p.FP(), 0);
  EXPECT_EQ(p.Depth(), 0);
}

TEST(Processor, EventsReachTheObjectManager) {
  TKtStack stack;
  TKtProcessor p(stack);
  Recorder r;
  r.Attach(p);
  // createobj 5; method2 with message 3 on that handle (the handler pushes 8
  // and 9); method 4 on handle 100 (the handler pops one cell).
  p.LoadFromBytes(Bytes({Con(5), {op_createobj}, Con(3), {op_swap}, {op_method2},
                         Con(4), Con(100), {op_method}, {op_stop}}));
  r.onMethod = [](TKtProcessor& sender, int32_t, int32_t msg) {
    if (msg == 3) {
      sender.Stack().Push(8);
      sender.Stack().Push(9);
    } else {
      sender.Stack().Pop();
    }
  };
  p.Run(0);
  EXPECT_EQ(r.events, (std::vector<Event>{{"create", 5, 0}, {"method", 100, 3}, {"method", 100, 4}, {"stop", 0, 0}}));
  // method2 left the handle on top of what its handler pushed; message 4 then
  // popped that handle.
  EXPECT_EQ(Cells(stack, 8), (std::vector<int32_t>{8, 9}));
}

TEST(Processor, ErrorInANestedCallEndsAllActivationsAndALaterRunWorks) {
  TKtStack stack;
  TKtProcessor p(stack);
  Recorder r;
  r.Attach(p);
  // 0: calls 16; 16: calls 32; 32: sends message 66, whose handler throws.
  // 48: a routine that returns 7.
  std::vector<uint8_t> body = Bytes({{op_zero}, Con(16), {op_call}, {op_return}});
  body.resize(16, 0);
  body = Concat(body, Bytes({{op_zero}, Con(32), {op_call}, {op_return}}));
  body.resize(32, 0);
  body = Concat(body, Bytes({{op_zero}, Con(66), Con(1), {op_method}, {op_return}}));
  body.resize(48, 0);
  body = Concat(body, Bytes({{op_zero}, {op_zero}, Con(4), {op_loadc, 7}, {op_store}, {op_returnval}}));
  p.LoadFromBytes(body);
  r.onMethod = [](TKtProcessor&, int32_t, int32_t msg) {
    if (msg == 66) throw EMwException("handler failed");
  };
  EXPECT_THROW(p.Run(0), EMwException);
  EXPECT_EQ(p.Depth(), 0);
  // Where it failed: after the method instruction of the innermost routine.
  EXPECT_EQ(p.IP(), 32 + 12);
  const int32_t leftover = stack.Size();
  EXPECT_GT(leftover, 0);
  p.Run(48);
  EXPECT_EQ(stack.Size(), leftover + 4);
  EXPECT_EQ(stack.Pop(), 7);
  EXPECT_EQ(p.IP(), 32 + 12);
}

TEST(Processor, ErrorCaughtInsideAHandlerLeavesTheOuterRoutineIntact) {
  TKtStack stack;
  TKtProcessor p(stack);
  Recorder r;
  r.Attach(p);
  auto outer = Bytes({{op_zero}, Con(10), Con(1), Con(2), {op_method}, Con(1), {op_add}, {op_stop}});
  outer.resize(32, 0);
  auto failing = Bytes({{op_zero}, Con(1), {op_zero}, {op_div}});
  p.LoadFromBytes(Concat(outer, failing));
  int32_t sizeInHandler = 0;
  r.onMethod = [&](TKtProcessor& sender, int32_t, int32_t) {
    sizeInHandler = sender.Stack().Size();
    try {
      sender.Run(32);
    } catch (const EKtProcessor& e) {
      EXPECT_EQ(e.Code(), 11);
    }
    // The failed handler run leaves its frame behind; the object that ran it
    // drops it, as the outer routine's operands must come out right.
    sender.Stack().SetSize(sizeInHandler);
  };
  p.Run(0);
  EXPECT_EQ(Cells(stack, 8), (std::vector<int32_t>{0, 11}));
}

TEST(Processor, StopRunsTheHandlerAndEndsEveryEnclosingActivation) {
  TKtStack stack;
  TKtProcessor p(stack);
  Recorder r;
  r.Attach(p);
  // 0: calls 16 then would send message 1; 16: sends message 2, whose handler
  // runs 32; 32: stop. 48: the stop routine sends message 9.
  std::vector<uint8_t> body = Bytes({{op_zero}, Con(16), {op_call}, {op_one}, {op_one}, {op_method}, {op_return}});
  body.resize(16, 0);
  body = Concat(body, Bytes({{op_zero}, Con(2), Con(5), {op_method}, {op_one}, {op_one}, {op_method}, {op_return}}));
  body.resize(32, 0);
  body = Concat(body, Bytes({{op_zero}, {op_stop}, {op_one}, {op_one}, {op_method}, {op_return}}));
  body.resize(48, 0);
  body = Concat(body, Bytes({{op_zero}, Con(9), Con(5), {op_method}, {op_return}}));
  p.LoadFromBytes(body);
  r.onMethod = [](TKtProcessor& sender, int32_t, int32_t msg) {
    if (msg == 2) sender.Run(32);
  };
  r.onStop = [](TKtProcessor& sender) { sender.Run(48); };
  p.Run(0);
  EXPECT_EQ(r.events, (std::vector<Event>{{"method", 5, 2}, {"stop", 0, 0}, {"method", 5, 9}}));
  EXPECT_TRUE(p.Stopped());
  EXPECT_EQ(p.Depth(), 0);
  // A stopped script runs nothing more until it is cleared or reloaded.
  p.Run(48);
  EXPECT_EQ(r.events.size(), 3u);
  p.ClearStopped();
  p.Run(48);
  EXPECT_EQ(r.events.size(), 4u);
}

TEST(Processor, FreedDuringStopTouchesNothingAfterwards) {
  // The director frees the processor and the stack in its stop handler; the
  // activations still on the host stack must not touch them (ASan watches).
  auto stack = std::make_unique<TKtStack>();
  auto p = std::make_unique<TKtProcessor>(*stack);
  Recorder r;
  r.Attach(*p);
  std::vector<uint8_t> body = Bytes({{op_zero}, Con(3), Con(1), {op_method}, {op_one}, {op_return}});
  body.resize(16, 0);
  body = Concat(body, Bytes({{op_zero}, Con(32), {op_call}, {op_return}}));
  body.resize(32, 0);
  body = Concat(body, Bytes({{op_zero}, {op_stop}, {op_return}}));
  p->LoadFromBytes(body);
  r.onMethod = [](TKtProcessor& sender, int32_t, int32_t) { sender.Run(16); };
  r.onStop = [&](TKtProcessor&) {
    p.reset();
    stack.reset();
  };
  TKtProcessor* raw = p.get();
  raw->Run(0);
  EXPECT_FALSE(p);
  EXPECT_EQ(r.events.back(), (Event{"stop", 0, 0}));
}

TEST(Processor, ControlLeavingTheBodyIsReportedWithTheOffset) {
  struct Case {
    const char* name;
    std::vector<uint8_t> body;
    int32_t entry;
    const char* message;
  };
  const Case cases[] = {
      {"empty body", {}, 0, "instruction fetch outside the script body at offset 0"},
      {"entry past the end", Bytes({{op_zero}}), 5, "instruction fetch outside the script body at offset 5"},
      {"negative entry", Bytes({{op_zero}}), -1, "instruction fetch outside the script body at offset -1"},
      {"running off the end", Bytes({{op_zero}, {op_one}}), 0, "instruction fetch outside the script body at offset 2"},
      {"jump target", Bytes({Con(1000), {op_jump}}), 0, "target 1000 outside the script body (jump at offset 5)"},
      {"brfalse target", Bytes({{op_zero}, Con(-4), {op_brfalse}}), 0, "target -4 outside the script body (brfalse at offset 6)"},
      {"brtrue target", Bytes({{op_one}, Con(99), {op_brtrue}}), 0, "target 99 outside the script body (brtrue at offset 6)"},
      {"call target", Bytes({Con(7), {op_call}, {op_zero}}), 0, "target 7 outside the script body (call at offset 5)"},
      {"return address", Bytes({Con(16), {op_call}, {op_stop}, Raw(0), Raw(0), Raw(0), Raw(0), Raw(0), Raw(0), Raw(0), Raw(0), Raw(0),
                                {op_zero}, Con(-8), Con(5000), {op_store}, {op_return}}),
       0, "return address 5000 outside the script body (return at offset 28)"},
      {"loadcon immediate cut off", Concat(Bytes({{op_zero}}), {30, 1, 2}), 0,
       "loadcon immediate runs past the end of the script body at offset 1"},
      {"loadc immediate cut off", Concat(Bytes({{op_zero}}), {41}), 0,
       "loadc immediate runs past the end of the script body at offset 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TKtStack stack;
    TKtProcessor p(stack);
    Recorder r;
    r.Attach(p);
    p.LoadFromBytes(c.body);
    try {
      p.Run(c.entry);
      ADD_FAILURE() << "no error";
    } catch (const EKtProcessor& e) {
      EXPECT_EQ(e.Code(), 12);
      EXPECT_EQ(std::string(e.what()), std::string("Error code = 12 (") + c.message + ")");
    }
    EXPECT_EQ(p.Depth(), 0);
  }
}

namespace {

// A routine at offset 0 taking n and calling itself with n - 1 until n is 0,
// in the compiler's frame layout; returns the depth reached.
std::vector<uint8_t> Countdown() {
  return Bytes({{op_one}, {op_zero},                                       // 0: one argument, result
                Con(-12), {op_load}, Con(33), {op_brtrue},                 // 2: if n goto 33
                Con(4), {op_zero}, {op_store}, {op_returnval},             // 14: result 0
                Raw(0), Raw(0), Raw(0), Raw(0), Raw(0), Raw(0), Raw(0), Raw(0), Raw(0), Raw(0), Raw(0),
                Con(4), Con(-12), {op_load}, {op_minusone}, {op_add},      // 33: result := countdown(n - 1) + 1
                Con(0), {op_call}, {op_one}, {op_add}, {op_store}, {op_returnval}});
}

}  // namespace

TEST(Processor, DeepScriptRecursionRunsAndRunawayRecursionEndsInAnError) {
  auto body = Countdown();
  ASSERT_EQ(body[33], op_loadcon);
  {
    TKtStack stack;
    TKtProcessor p(stack);
    Recorder r;
    r.Attach(p);
    p.LoadFromBytes(body);
    stack.Push(10000);
    p.Run(0);
    EXPECT_EQ(Cells(stack), (std::vector<int32_t>{10000}));
    EXPECT_EQ(p.Depth(), 0);
  }
  {
    // Counting down from -1 never ends: the value stack's limit stops it.
    TKtStack stack;
    TKtProcessor p(stack);
    Recorder r;
    r.Attach(p);
    p.LoadFromBytes(body);
    stack.Push(-1);
    try {
      p.Run(0);
      ADD_FAILURE() << "no error";
    } catch (const EKtStack& e) {
      EXPECT_EQ(e.Code(), 0);
    }
    EXPECT_EQ(p.Depth(), 0);
  }
  {
    // A routine that calls itself with no frame at all uses 8 bytes a level;
    // the nesting limit ends it first.
    TKtStack stack;
    TKtProcessor p(stack);
    Recorder r;
    r.Attach(p);
    p.LoadFromBytes(Bytes({Con(0), {op_call}}));
    try {
      p.Run(0);
      ADD_FAILURE() << "no error";
    } catch (const EKtProcessor& e) {
      EXPECT_EQ(e.Code(), 13);
    }
  }
}

TEST(Processor, HandlersNestedWithoutEndEndInAnError) {
  // Every run sends a message whose handler runs the routine again.
  TKtStack stack;
  TKtProcessor p(stack);
  Recorder r;
  r.Attach(p);
  p.LoadFromBytes(Bytes({{op_zero}, {op_one}, {op_one}, {op_method}, {op_return}}));
  int deepest = 0;
  r.onMethod = [&](TKtProcessor& sender, int32_t, int32_t) {
    deepest = std::max(deepest, sender.Depth());
    sender.Run(0);
  };
  try {
    p.Run(0);
    ADD_FAILURE() << "no error";
  } catch (const EKtProcessor& e) {
    EXPECT_EQ(e.Code(), 13);
  }
  EXPECT_EQ(deepest, TKtProcessor::kMaxRunNesting);
  EXPECT_EQ(p.Depth(), 0);
}

TEST(Processor, StepBudgetEndsEndlessLoops) {
  TKtStack stack;
  TKtProcessor p(stack);
  Recorder r;
  r.Attach(p);
  p.LoadFromBytes(Bytes({Con(0), {op_jump}}));
  p.SetStepBudget(1001);
  try {
    p.Run(0);
    ADD_FAILURE() << "no error";
  } catch (const EKtProcessor& e) {
    EXPECT_EQ(e.Code(), 15);
  }
  EXPECT_EQ(p.StepsLeft(), 0);
  p.ClearStepBudget();
  p.LoadFromBytes(Bytes({{op_zero}, {op_return}}));
  p.Run(0);
}

TEST(Processor, TextsAndAddressesStayInsideTheBody) {
  TKtStack stack;
  TKtProcessor p(stack);
  p.LoadFromBytes({'a', 'b', 0, 'c', 'd'});
  EXPECT_EQ(p.TextAt(0), "ab");
  EXPECT_EQ(p.TextAt(3), "cd");  // no NUL before the end of the body
  EXPECT_EQ(p.TextAt(5), "");
  EXPECT_STREQ(p.AddressOf(1), "b");
  EXPECT_STREQ(p.AddressOf(5), "");
  for (int32_t bad : {-1, 6, INT_MAX}) {
    SCOPED_TRACE(bad);
    try {
      p.TextAt(bad);
      ADD_FAILURE() << "no error";
    } catch (const EKtProcessor& e) {
      EXPECT_EQ(e.Code(), 14);
      EXPECT_NE(std::string(e.what()).find("address " + std::to_string(bad)), std::string::npos);
    }
  }
}

TEST(Processor, RandomBodiesEndInResultsOrErrors) {
  // Malformed code must end in an exception, never in a crash or a hang.
  std::mt19937 rng(12345);
  int errors = 0;
  for (int round = 0; round < 2000; ++round) {
    std::vector<uint8_t> body(1 + rng() % 64);
    for (auto& b : body) b = uint8_t(rng() % 48);
    TKtStack stack(64, 4096, 64);
    TKtProcessor p(stack);
    Recorder r;
    r.Attach(p);
    r.onMethod = [](TKtProcessor& sender, int32_t h, int32_t) { sender.Stack().Push(h); };
    p.LoadFromBytes(body);
    p.SetStepBudget(5000);
    try {
      p.Run(0);
    } catch (const EMwException&) {
      ++errors;
    }
    EXPECT_EQ(p.Depth(), 0);
  }
  EXPECT_GT(errors, 1000);
}

TEST(Processor, MissingEventHandlersAreReportedNotCalled) {
  struct Case {
    std::initializer_list<Ins> code;
    const char* message;
  };
  const Case cases[] = {
      {{{op_one}, {op_createobj}}, "The script processor has no OnCreateObject handler"},
      {{{op_one}, {op_one}, {op_method}}, "The script processor has no OnMethod handler"},
      {{{op_one}, {op_one}, {op_method2}}, "The script processor has no OnMethod handler"},
      {{{op_stop}}, "The script processor has no OnStop handler"},
  };
  for (const auto& c : cases) {
    TKtStack stack;
    TKtProcessor p(stack);
    p.LoadFromBytes(Bytes(c.code));
    try {
      p.Run(0);
      ADD_FAILURE() << "no error";
    } catch (const EMwException& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}
