/*
 * Loads a script body and runs it as a stack machine with a computed-goto dispatch loop.
 * LoadFromBytes places a 0xFF sentinel and a NUL after the body. Run pushes the caller's IP and
 * FP, starts at an entry offset and enters Execute, which keeps the hot state in locals and runs
 * nested script calls inside the same loop. Instructions that raise events call out through the
 * On... handlers; after each handler the loop checks whether the processor was destroyed or
 * stopped. Activations link the runs currently on the host stack, so the destructor can mark every
 * one of them.
 */
#include "kten/script/ktprocessor.h"

#include <climits>
#include <cstring>

#include "kten/script/ktinstr.h"

#if !defined(__GNUC__)
#error "the dispatch loop needs computed goto (GCC or Clang)"
#endif

namespace {

inline int32_t Load32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void Store32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }

// 32-bit two's complement arithmetic that wraps instead of overflowing.
inline int32_t AddW(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
inline int32_t SubW(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
inline int32_t MulW(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }
// FP - 8 - 4n, the base of a frame with n arguments, in wrapping arithmetic.
inline int32_t FrameBase(int32_t fp, int32_t n) { return SubW(SubW(fp, 8), MulW(n, 4)); }

[[gnu::cold, gnu::noinline]] EKtProcessor FetchError(int64_t at) {
  return EKtProcessor(12, "instruction fetch outside the script body at offset " + std::to_string(at));
}

// `what` names the value ("jump target", "return address"), `op` the instruction.
[[gnu::cold, gnu::noinline]] EKtProcessor TransferError(const char* what, const char* op, int32_t target,
                                                       int64_t at) {
  return EKtProcessor(12, std::string(what) + " " + std::to_string(target) + " outside the script body (" + op +
                              " at offset " + std::to_string(at) + ")");
}

[[gnu::cold, gnu::noinline]] EKtProcessor ImmediateError(const char* name, int64_t at) {
  return EKtProcessor(12, std::string(name) + " immediate runs past the end of the script body at offset " +
                              std::to_string(at));
}

[[gnu::cold, gnu::noinline]] EKtProcessor DepthError(int64_t at) {
  return EKtProcessor(13, "script calls nested deeper than " + std::to_string(TKtProcessor::kMaxDepth) +
                              " at offset " + std::to_string(at));
}

[[gnu::cold, gnu::noinline]] EKtProcessor ZerofillError(int32_t count, int64_t at) {
  return EKtProcessor(18, "negative zerofill count " + std::to_string(count) + " at offset " + std::to_string(at));
}

[[gnu::cold, gnu::noinline]] EKtProcessor BudgetError(int64_t at) {
  return EKtProcessor(15, "step budget used up at offset " + std::to_string(at));
}

[[gnu::cold, gnu::noinline]] EMwException NoHandlerError(const char* event) {
  return EMwException(std::string("The script processor has no ") + event + " handler");
}

}  // namespace

// Marks each running activation, so that Execute and Run's guard, once a handler returns into
// them, leave without touching the freed processor.
TKtProcessor::~TKtProcessor() {
  for (Activation* a = active_; a; a = a->outer) a->destroyed = true;
}

// Stops reading once the body exceeds INT32_MAX bytes, so LoadFromBytes refuses it as too large
// instead of reading an endless stream.
void TKtProcessor::LoadFromStream(std::istream& stream) {
  std::vector<uint8_t> body;
  char chunk[65536];
  for (;;) {
    stream.read(chunk, sizeof chunk);
    body.insert(body.end(), chunk, chunk + stream.gcount());
    if (!stream) break;
    if (body.size() > size_t(INT32_MAX)) break;
  }
  if (stream.bad()) throw EMwException("Stream read error while reading the script body");
  LoadFromBytes(std::move(body));
}

void TKtProcessor::LoadFromBytes(std::vector<uint8_t> body) {
  // Execute holds a raw pointer into image_, so replacing the body at any nonzero depth is
  // refused.
  if (depth_ > 0) throw EMwException("A script body cannot be loaded while a script routine runs");
  // The 16-byte margin keeps bodySize_, and the size with the two sentinel bytes, within int32.
  if (body.size() > size_t(INT32_MAX) - 16)
    throw EMwException("Script body of " + std::to_string(body.size()) + " bytes is too large");
  bodySize_ = static_cast<int32_t>(body.size());
  body.push_back(0xFF);  // not an opcode: running off the end stops at the fetch
  body.push_back(0x00);  // ends an unterminated last text
  image_ = std::move(body);
  stopped_ = false;
}

int32_t TKtProcessor::ReadGlobal(int32_t offset) const {
  // offset > bodySize_ - 4 rejects any word that would reach the sentinel; with a 10-byte body,
  // the last readable word starts at 6.
  if (offset < 0 || offset > bodySize_ - 4) throw EKtProcessor(16);
  return Load32(image_.data() + offset);
}

void TKtProcessor::WriteGlobal(int32_t offset, int32_t value) {
  if (offset < 0 || offset > bodySize_ - 4) throw EKtProcessor(17);
  Store32(image_.data() + offset, value);
}

const char* TKtProcessor::AddressOf(int32_t offset) const {
  if (offset < 0 || offset > bodySize_)
    throw EKtProcessor(14, "address " + std::to_string(offset) + " outside the script body of " +
                               std::to_string(bodySize_) + " bytes");
  // The end of the body is an empty text, not the sentinel behind it.
  if (offset == bodySize_) return "";
  return reinterpret_cast<const char*>(image_.data()) + offset;
}

std::string TKtProcessor::TextAt(int32_t offset) const {
  const char* start = AddressOf(offset);
  // The scan ends at bodySize_ even when the text has no NUL, so it never depends on the sentinel.
  size_t limit = size_t(bodySize_ - offset);
  size_t len = 0;
  while (len < limit && start[len] != '\0') ++len;
  return std::string(start, len);
}

// A stopped processor ignores Run. runNesting_ counts Run calls nested on the host stack, while
// depth_ counts every call level, including calls made inside the loop.
void TKtProcessor::Run(int32_t entry) {
  if (stopped_) return;
  if (runNesting_ >= kMaxRunNesting)
    throw EKtProcessor(13, "script handlers nested deeper than " + std::to_string(kMaxRunNesting) +
                               " when starting offset " + std::to_string(entry));
  if (depth_ >= kMaxDepth) throw DepthError(entry);

  // The guard restores depth_ and runNesting_ and unlinks this activation whether Execute returns
  // or throws. The checks above run before anything changes, so their throws need no undoing.
  Activation act{active_, false};
  // Puts the counters back however the activation ends, unless the processor
  // itself went away meanwhile.
  struct Guard {
    TKtProcessor& p;
    Activation& act;
    int32_t depth, nesting;
    ~Guard() {
      if (act.destroyed) return;
      p.active_ = act.outer;
      p.depth_ = depth;
      p.runNesting_ = nesting;
    }
  } guard{*this, act, depth_, runNesting_};
  active_ = &act;
  ++depth_;
  ++runNesting_;

  // The frame holds the return IP at FP-8 and the saved FP at FP-4, the same layout `call` builds.
  // This lets `return` treat both kinds of frame alike; it reads the argument count from the cell
  // at FP.
  stack_.Push(ip_);
  ip_ = entry;
  stack_.Push(fp_);
  fp_ = stack_.Size();
  // Only the counted instantiation pays for a budget check on every dispatch.
  if (budgeted_)
    Execute<true>(act);
  else
    Execute<false>(act);
}

// The dispatch loop. IP, FP and the stack's buffer, size and capacity live in
// locals; SYNC writes them back before anything outside can look (events,
// exceptions, the slow paths of the stack), RELOAD picks them up again.
// Script calls run in this same loop: `call` saves IP and FP on the value stack
// as a nested Run would, and the `return` that matches this activation's entry
// leaves the loop. Only handler runs started by events nest on the host stack.
template <bool kCounted>
void TKtProcessor::Execute(Activation& act) {
  TKtStack& s = stack_;
  uint8_t* const mem = image_.data();
  const uint32_t size = static_cast<uint32_t>(bodySize_);
  const int32_t baseDepth = depth_;
  // Limits in-loop calls so that baseDepth + calls never exceeds kMaxDepth; depth_ itself is
  // written back only by SYNC.
  const int32_t callsAllowed = kMaxDepth - depth_;
  int32_t calls = 0;  // script calls entered in this loop and not yet returned
  int32_t fp = fp_;
  uint8_t* buf = s.buffer_;
  int32_t sp = s.size_;
  int32_t cap = s.capacity_;

  // The unsigned compare rejects negative entries as well, and the sentinel offset size is never a
  // valid start.
  if (static_cast<uint32_t>(ip_) >= size) throw FetchError(ip_);
  const uint8_t* pc = mem + ip_;

#define SYNC()                          \
  do {                                  \
    ip_ = static_cast<int32_t>(pc - mem); \
    fp_ = fp;                           \
    s.size_ = sp;                       \
    depth_ = baseDepth + calls;         \
  } while (0)
#define RELOAD()         \
  do {                   \
    buf = s.buffer_;     \
    sp = s.size_;        \
    cap = s.capacity_;   \
  } while (0)
#define FAIL(...)      \
  do {                 \
    SYNC();            \
    throw __VA_ARGS__; \
  } while (0)
// Runs rare cases through the stack's own checked operations.
#define SLOW(...)   \
  do {              \
    SYNC();         \
    __VA_ARGS__;    \
    RELOAD();       \
  } while (0)
// An instruction that pops k cells found fewer than k: the pops before the
// failing one have happened, which leaves Size mod 4 bytes.
#define UNDERFLOW()   \
  do {                \
    sp &= 3;          \
    FAIL(EKtStack(1)); \
  } while (0)
#define RD(off) Load32(buf + (off))
#define WR(off, v) Store32(buf + (off), (v))
// A cell that fits is written straight into the buffer. Otherwise the stack's own Push grows it,
// and RELOAD picks up the new buffer and capacity.
#define PUSH(v)                  \
  do {                           \
    int32_t pv_ = (v);           \
    if (sp > cap - 4) {          \
      SLOW(s.Push(pv_));         \
    } else {                     \
      WR(sp, pv_);               \
      sp += 4;                   \
    }                            \
  } while (0)
// Offset of the instruction being executed, for messages (1-byte instructions).
#define HERE() (static_cast<int64_t>(pc - mem) - 1)
#define JUMP_TO(what, op, t)                 \
  do {                                       \
    int32_t t_ = (t);                        \
    if (static_cast<uint32_t>(t_) >= size) { \
      int64_t at_ = HERE();                  \
      SYNC();                                \
      ip_ = t_;                              \
      throw TransferError(what, op, t_, at_); \
    }                                        \
    pc = mem + t_;                           \
  } while (0)
// When the budget would drop below zero, it is clamped to 0 and the reported offset is that of the
// instruction not yet run.
#define NEXT()                                        \
  do {                                                \
    if constexpr (kCounted) {                         \
      if (--stepsLeft_ < 0) {                         \
        stepsLeft_ = 0;                               \
        FAIL(BudgetError(pc - mem));                  \
      }                                               \
    }                                                 \
    goto* kTable[*pc++];                              \
  } while (0)
// After an event: the processor may have been freed, or the script stopped.
#define AFTER_EVENT()                   \
  do {                                  \
    if (act.destroyed || stopped_) return; \
    RELOAD();                           \
  } while (0)

// The table has 42 + 13·16 + 4 + 2 = 256 entries, so any opcode byte indexes it.
#define KT_LABEL(name, code, imm) &&L_##name,
#define KT_INV4 &&L_invalid, &&L_invalid, &&L_invalid, &&L_invalid
#define KT_INV16 KT_INV4, KT_INV4, KT_INV4, KT_INV4
  // Opcodes 0..41, then 214 invalid bytes (the sentinel after the body among them).
  static const void* const kTable[256] = {
      KT_INSTRUCTIONS(KT_LABEL) KT_INV16, KT_INV16, KT_INV16, KT_INV16, KT_INV16, KT_INV16, KT_INV16,
      KT_INV16, KT_INV16, KT_INV16, KT_INV16, KT_INV16, KT_INV16, KT_INV4, &&L_invalid, &&L_invalid};
#undef KT_INV16
#undef KT_INV4
#undef KT_LABEL

  NEXT();

// stopped_ is set only if the processor outlived the handler; after that, every Run returns at
// once until a new body is loaded.
L_stop: {
  SYNC();
  if (!OnStop) throw NoHandlerError("OnStop");
  OnStop(*this);
  if (act.destroyed) return;
  stopped_ = true;
  return;
}
L_jump: {
  if (sp < 4) UNDERFLOW();
  sp -= 4;
  JUMP_TO("target", "jump", RD(sp));
  NEXT();
}
L_brfalse: {
  if (sp < 8) UNDERFLOW();
  sp -= 8;
  // The condition is the deeper cell and the target the top one; pushing 0 then 40 jumps to offset
  // 40.
  if (RD(sp) == 0) JUMP_TO("target", "brfalse", RD(sp + 4));
  NEXT();
}
L_brtrue: {
  if (sp < 8) UNDERFLOW();
  sp -= 8;
  if (RD(sp) != 0) JUMP_TO("target", "brtrue", RD(sp + 4));
  NEXT();
}
// The target is popped before the depth check, so a call that fails the check leaves it off the
// stack. The return offset is the byte after the call.
L_call: {
  if (sp < 4) UNDERFLOW();
  int32_t t = RD(sp - 4);
  sp -= 4;
  if (calls >= callsAllowed) FAIL(DepthError(HERE()));
  int32_t ret = static_cast<int32_t>(pc - mem);
  // The check covers both cells; the slow path pushes them one at a time, so growth goes through
  // the stack.
  if (sp > cap - 8) {
    SLOW(s.Push(ret); s.Push(fp));
  } else {
    WR(sp, ret);
    WR(sp + 4, fp);
    sp += 8;
  }
  fp = sp;
  ++calls;
  JUMP_TO("target", "call", t);
  NEXT();
}
L_return: {
  int32_t rip, n, newFp;
  // The fast path needs the saved IP, the saved FP and the count cell inside the current stack.
  // Otherwise the checked ReadAt raises the error, with ip_ already set to the return address once
  // it has been read.
  if (fp >= 8 && fp <= sp - 4) {
    rip = RD(fp - 8);
    n = RD(fp);
    newFp = RD(fp - 4);
  } else {
    SLOW(rip = s.ReadAt(SubW(fp, 8)); ip_ = rip; n = s.ReadAt(fp); newFp = s.ReadAt(SubW(fp, 4)));
  }
  // Drops the whole frame along with its n arguments; for FP 20 and n 2, 20 - 8 - 8 = 4.
  int32_t newSize = FrameBase(fp, n);
  fp = newFp;
  if (newSize >= 0 && newSize <= cap) {
    sp = newSize;
  } else {
    SLOW(ip_ = rip; s.SetSize(newSize));
  }
  // calls 0 means this return ends the routine that Run entered, so the state is written back and
  // the loop ends. A deeper return continues in the loop at the return address.
  if (calls == 0) {
    ip_ = rip;
    fp_ = fp;
    s.size_ = sp;
    return;
  }
  --calls;
  JUMP_TO("return address", "return", rip);
  NEXT();
}
// The value at FP+4, just above the count cell, is copied to the frame base, where the first
// argument was, and the stack ends just after it. With n 0, it lands in the saved-IP slot.
L_returnval: {
  int32_t rip = 0, n = 0, base = -1, newFp = 0;
  bool fast = fp >= 8 && fp <= sp - 8;
  if (fast) {
    n = RD(fp);
    base = FrameBase(fp, n);
    // This keeps the write inside the stack even for a negative or huge count.
    fast = base >= 0 && base <= sp - 4;
  }
  if (fast) {
    rip = RD(fp - 8);
    WR(base, RD(fp + 4));
    newFp = RD(fp - 4);
  } else {
    SLOW(rip = s.ReadAt(SubW(fp, 8)); ip_ = rip; n = s.ReadAt(fp); base = FrameBase(fp, n);
         s.WriteAt(base, s.ReadAt(AddW(fp, 4))); newFp = s.ReadAt(SubW(fp, 4)));
  }
  fp = newFp;
  int32_t newSize = AddW(base, 4);
  if (newSize >= 0 && newSize <= cap) {
    sp = newSize;
  } else {
    SLOW(ip_ = rip; s.SetSize(newSize));
  }
  if (calls == 0) {
    ip_ = rip;
    fp_ = fp;
    s.size_ = sp;
    return;
  }
  --calls;
  JUMP_TO("return address", "returnval", rip);
  NEXT();
}
L_zerofill: {
  if (sp < 4) UNDERFLOW();
  sp -= 4;
  int32_t n = RD(sp);
  if (n < 0) FAIL(ZerofillError(n, HERE()));
  // Comparing in cells means n * 4 is computed only when it fits, so it cannot overflow.
  if (n <= (cap - sp) / 4) {
    std::memset(buf + sp, 0, size_t(n) * 4);
    sp += n * 4;
  } else {
    SLOW(s.PushZeros(n));
  }
  NEXT();
}
L_dupe: {
  if (sp < 4) UNDERFLOW();
  if (sp > cap - 4) {
    // Routes growth through the stack by popping and then pushing the value twice.
    SLOW(int32_t a = s.Pop(); s.Push(a); s.Push(a));
  } else {
    WR(sp, RD(sp - 4));
    sp += 4;
  }
  NEXT();
}
L_swap: {
  if (sp < 8) UNDERFLOW();
  int32_t b = RD(sp - 4);
  WR(sp - 4, RD(sp - 8));
  WR(sp - 8, b);
  NEXT();
}
// Turns a, b (b on top) into b, b, a, so the stack grows by one cell.
L_dswap: {
  if (sp < 8) UNDERFLOW();
  if (sp > cap - 4) {
    SLOW(int32_t b = s.Pop(); int32_t a = s.Pop(); s.Push(b); s.Push(b); s.Push(a));
  } else {
    int32_t b = RD(sp - 4);
    int32_t a = RD(sp - 8);
    WR(sp - 8, b);
    WR(sp - 4, b);
    WR(sp, a);
    sp += 4;
  }
  NEXT();
}
L_wipe: {
  if (sp < 4) UNDERFLOW();
  sp -= 4;
  NEXT();
}

// a is the deeper cell and b the top; the result replaces a, and comparisons give 1 or 0.
#define BINARY(name, expr)   \
  L_##name : {               \
    if (sp < 8) UNDERFLOW(); \
    int32_t b = RD(sp - 4);  \
    int32_t a = RD(sp - 8);  \
    WR(sp - 8, (expr));      \
    sp -= 4;                 \
    NEXT();                  \
  }
BINARY(add, AddW(a, b))
BINARY(sub, SubW(a, b))
BINARY(mul, MulW(a, b))
BINARY(shl, static_cast<int32_t>(static_cast<uint32_t>(a) << (b & 31)))
BINARY(shr, static_cast<int32_t>(static_cast<uint32_t>(a) >> (b & 31)))
BINARY(and, a & b)
BINARY(or, a | b)
BINARY(xor, a ^ b)
BINARY(lt, a < b)
BINARY(le, a <= b)
BINARY(eq, a == b)
BINARY(ne, a != b)
BINARY(ge, a >= b)
BINARY(gt, a > b)
#undef BINARY

L_div: {
  if (sp < 8) UNDERFLOW();
  int32_t b = RD(sp - 4);
  int32_t a = RD(sp - 8);
  // Both operands are popped before the zero check, so a failing div leaves neither on the stack.
  sp -= 8;
  if (b == 0) FAIL(EKtProcessor(11));
  // -2147483648 div -1 wraps to -2147483648 instead of trapping.
  WR(sp, b == -1 ? SubW(0, a) : a / b);
  sp += 4;
  NEXT();
}
L_mod: {
  if (sp < 8) UNDERFLOW();
  int32_t b = RD(sp - 4);
  int32_t a = RD(sp - 8);
  // As with div, both operands are gone before a zero divisor raises error 11.
  sp -= 8;
  if (b == 0) FAIL(EKtProcessor(11));
  // Anything mod -1 is 0; the host's remainder would trap on -2147483648.
  WR(sp, b == -1 ? 0 : a % b);
  sp += 4;
  NEXT();
}
L_negate: {
  if (sp < 4) UNDERFLOW();
  WR(sp - 4, SubW(0, RD(sp - 4)));
  NEXT();
}
L_not: {
  if (sp < 4) UNDERFLOW();
  WR(sp - 4, ~RD(sp - 4));
  NEXT();
}
L_loadcon: {
  // The unsigned difference is the number of body bytes after the opcode. When fewer than four
  // remain, pc is moved to the body end, so the synced IP equals the body size.
  if (size - static_cast<uint32_t>(pc - mem) < 4) {
    int64_t at = HERE();
    pc = mem + size;
    FAIL(ImmediateError("loadcon", at));
  }
  int32_t k = Load32(pc);
  pc += 4;
  PUSH(k);
  NEXT();
}
L_zero: {
  PUSH(0);
  NEXT();
}
L_one: {
  PUSH(1);
  NEXT();
}
L_minusone: {
  PUSH(-1);
  NEXT();
}
// The top cell is an offset from FP and is replaced by the cell it names, which must lie below the
// offset cell. -12 reads the last argument pushed before the call.
L_load: {
  if (sp < 4) UNDERFLOW();
  int32_t off = AddW(fp, RD(sp - 4));
  if (off < 0 || off > sp - 8) {
    sp -= 4;
    FAIL(EKtStack(2));
  }
  WR(sp - 4, RD(off));
  NEXT();
}
// The value is on top with the FP-relative offset under it. Both are popped first, so the target
// must lie within what remains.
L_store: {
  if (sp < 8) UNDERFLOW();
  int32_t v = RD(sp - 4);
  int32_t off = AddW(fp, RD(sp - 8));
  sp -= 8;
  if (off < 0 || off > sp - 4) FAIL(EKtStack(3));
  WR(off, v);
  NEXT();
}
// Globals are words anywhere in the body, code included, under the same range rule as ReadGlobal.
L_gload: {
  if (sp < 4) UNDERFLOW();
  int32_t a = RD(sp - 4);
  if (a < 0 || a > bodySize_ - 4) {
    sp -= 4;
    FAIL(EKtProcessor(16));
  }
  WR(sp - 4, Load32(mem + a));
  NEXT();
}
L_gstore: {
  if (sp < 8) UNDERFLOW();
  int32_t v = RD(sp - 4);
  int32_t a = RD(sp - 8);
  sp -= 8;
  if (a < 0 || a > bodySize_ - 4) FAIL(EKtProcessor(17));
  Store32(mem + a, v);
  NEXT();
}
// The class value is popped before the handler, and the handle the handler sets in h is pushed
// after it. If the processor went away or the script stopped, nothing is pushed.
L_createobj: {
  if (sp < 4) UNDERFLOW();
  sp -= 4;
  int32_t c = RD(sp);
  int32_t h = 0;
  SYNC();
  if (!OnCreateObject) throw NoHandlerError("OnCreateObject");
  OnCreateObject(*this, c, h);
  AFTER_EVENT();
  PUSH(h);
  NEXT();
}
// The handle is on top with the method value under it; both are popped before the handler runs.
L_method: {
  if (sp < 8) UNDERFLOW();
  int32_t h = RD(sp - 4);
  int32_t m = RD(sp - 8);
  sp -= 8;
  SYNC();
  if (!OnMethod) throw NoHandlerError("OnMethod");
  OnMethod(*this, h, m);
  AFTER_EVENT();
  NEXT();
}
// Works like method, but the handle is pushed back after the handler.
L_method2: {
  if (sp < 8) UNDERFLOW();
  int32_t h = RD(sp - 4);
  int32_t m = RD(sp - 8);
  sp -= 8;
  SYNC();
  if (!OnMethod) throw NoHandlerError("OnMethod");
  OnMethod(*this, h, m);
  AFTER_EVENT();
  PUSH(h);
  NEXT();
}
L_loadc: {
  if (static_cast<uint32_t>(pc - mem) >= size) FAIL(ImmediateError("loadc", HERE()));
  // The immediate is sign-extended, so the byte 0xFF pushes -1.
  int32_t k = static_cast<int8_t>(*pc++);
  PUSH(k);
  NEXT();
}
// Reaching the sentinel at the body end is reported as a fetch outside the body, with IP pulled
// back to the body size; any other byte above 41 raises error 10.
L_invalid: {
  if (static_cast<uint32_t>(HERE()) == size) {
    --pc;
    FAIL(FetchError(size));
  }
  FAIL(EKtProcessor(10));
}

#undef SYNC
#undef RELOAD
#undef FAIL
#undef SLOW
#undef UNDERFLOW
#undef RD
#undef WR
#undef PUSH
#undef HERE
#undef JUMP_TO
#undef NEXT
#undef AFTER_EVENT
}

// Execute is defined only in this file, so both forms that Run uses are instantiated here.
template void TKtProcessor::Execute<true>(Activation&);
template void TKtProcessor::Execute<false>(Activation&);
