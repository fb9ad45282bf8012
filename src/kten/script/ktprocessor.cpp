#include "kten/script/ktprocessor.h"

#include <climits>
#include <iterator>

#include "kten/script/ktinstr.h"

namespace {

inline int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }
inline int32_t AddW(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
inline int32_t SubW(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
inline int32_t MulW(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }

std::string OffsetText(int64_t offset) { return "offset " + std::to_string(offset); }

}  // namespace

void TKtProcessor::LoadFromStream(std::istream& stream) {
  std::vector<uint8_t> body((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  LoadFromBytes(std::move(body));
}

void TKtProcessor::LoadFromBytes(std::vector<uint8_t> body) { image_ = std::move(body); }

int32_t TKtProcessor::ReadGlobal(int32_t offset) const {
  if (offset < 0 || int64_t(offset) > int64_t(image_.size()) - 4) throw EKtProcessor(16);
  int32_t value;
  std::memcpy(&value, image_.data() + offset, 4);
  return value;
}

void TKtProcessor::WriteGlobal(int32_t offset, int32_t value) {
  if (offset < 0 || int64_t(offset) > int64_t(image_.size()) - 4) throw EKtProcessor(17);
  std::memcpy(image_.data() + offset, &value, 4);
}

const char* TKtProcessor::AddressOf(int32_t offset) const {
  if (offset < 0 || size_t(offset) > image_.size())
    throw EKtProcessor(14, "address outside the script body at " + OffsetText(offset));
  return reinterpret_cast<const char*>(image_.data()) + offset;
}

std::string TKtProcessor::TextAt(int32_t offset) const {
  const char* start = AddressOf(offset);
  size_t limit = image_.size() - size_t(offset);
  size_t len = 0;
  while (len < limit && start[len] != '\0') ++len;
  return std::string(start, len);
}

void TKtProcessor::Run(int32_t entry) {
  if (stopped_) return;
  if (runNesting_ >= kMaxRunNesting || depth_ >= kMaxDepth)
    throw EKtProcessor(13, "script activations nested too deeply");

  // Restores the nesting counters however this activation ends.
  struct Nesting {
    TKtProcessor& p;
    int32_t depth, run;
    ~Nesting() {
      p.depth_ = depth;
      p.runNesting_ = run;
    }
  } nesting{*this, depth_, runNesting_};
  ++runNesting_;
  ++depth_;

  TKtStack& s = stack_;
  s.Push(ip_);
  int32_t ip = entry;
  s.Push(fp_);
  int32_t fp = s.Size();
  // Script calls run in this same loop: each `call` saves IP and FP on the
  // value stack like a nested Run would, and the matching `return` of the
  // outermost routine leaves the loop. The host stack does not grow.
  int32_t calls = 0;
  const uint8_t* mem = image_.data();
  const uint32_t size = static_cast<uint32_t>(image_.size());

  try {
#define FETCH_OP()                                                                               \
  do {                                                                                           \
    if (static_cast<uint32_t>(ip) >= size)                                                       \
      throw EKtProcessor(12, "instruction fetch outside the script body at " + OffsetText(ip)); \
    op = mem[ip++];                                                                              \
  } while (0)
#if defined(__GNUC__)
    static void* const kLabels[ktinstr::kCount] = {
#define KT_LABEL(name, code, imm) &&L_##name,
        KT_INSTRUCTIONS(KT_LABEL)
#undef KT_LABEL
    };
#define CASE(name) L_##name:
#define NEXT()                                 \
  do {                                         \
    FETCH_OP();                                \
    if (op >= ktinstr::kCount) goto L_invalid; \
    goto* kLabels[op];                         \
  } while (0)
#else
#define CASE(name) case ktinstr::op_##name:
#define NEXT() goto next
#endif
    uint8_t op;
#if defined(__GNUC__)
    NEXT();
#else
  next:
    FETCH_OP();
    switch (op) {
#endif

    CASE(stop) {
      ip_ = ip;
      fp_ = fp;
      OnStop(*this);
      stopped_ = true;
      return;
    }
    CASE(jump) {
      ip = s.Pop();
      NEXT();
    }
    CASE(brfalse) {
      int32_t t = s.Pop();
      if (s.Pop() == 0) ip = t;
      NEXT();
    }
    CASE(brtrue) {
      int32_t t = s.Pop();
      if (s.Pop() != 0) ip = t;
      NEXT();
    }
    CASE(call) {
      int32_t t = s.Pop();
      if (depth_ >= kMaxDepth) throw EKtProcessor(13, "script calls nested too deeply at " + OffsetText(ip - 1));
      s.Push(ip);
      ip = t;
      s.Push(fp);
      fp = s.Size();
      ++depth_;
      ++calls;
      NEXT();
    }
    CASE(return) {
      ip = s.ReadAt(SubW(fp, 8));
      int32_t n = s.ReadAt(fp);
      int32_t newSize = Wrap(int64_t(fp) - 8 - 4 * int64_t(n));
      fp = s.ReadAt(SubW(fp, 4));
      s.SetSize(newSize);
      if (calls == 0) goto leave;
      --calls;
      --depth_;
      NEXT();
    }
    CASE(returnval) {
      ip = s.ReadAt(SubW(fp, 8));
      int32_t n = s.ReadAt(fp);
      int32_t base = Wrap(int64_t(fp) - 8 - 4 * int64_t(n));
      s.WriteAt(base, s.ReadAt(AddW(fp, 4)));
      fp = s.ReadAt(SubW(fp, 4));
      s.SetSize(AddW(base, 4));
      if (calls == 0) goto leave;
      --calls;
      --depth_;
      NEXT();
    }
    CASE(zerofill) {
      s.PushZeros(s.Pop());
      NEXT();
    }
    CASE(dupe) {
      int32_t a = s.Pop();
      s.Push(a);
      s.Push(a);
      NEXT();
    }
    CASE(swap) {
      int32_t b = s.Pop();
      int32_t a = s.Pop();
      s.Push(b);
      s.Push(a);
      NEXT();
    }
    CASE(dswap) {
      int32_t b = s.Pop();
      int32_t a = s.Pop();
      s.Push(b);
      s.Push(b);
      s.Push(a);
      NEXT();
    }
    CASE(wipe) {
      s.Pop();
      NEXT();
    }
#define BINARY(name, expr)   \
  CASE(name) {               \
    int32_t b = s.Pop();     \
    int32_t a = s.Pop();     \
    s.Push(expr);            \
    NEXT();                  \
  }
    BINARY(add, AddW(a, b))
    BINARY(sub, SubW(a, b))
    BINARY(mul, MulW(a, b))
    CASE(div) {
      int32_t b = s.Pop();
      int32_t a = s.Pop();
      if (b == 0) throw EKtProcessor(11);
      // INT_MIN div -1 wraps to INT_MIN instead of trapping.
      s.Push(b == -1 ? SubW(0, a) : a / b);
      NEXT();
    }
    BINARY(shl, static_cast<int32_t>(static_cast<uint32_t>(a) << (b & 31)))
    BINARY(shr, static_cast<int32_t>(static_cast<uint32_t>(a) >> (b & 31)))
    CASE(mod) {
      int32_t b = s.Pop();
      int32_t a = s.Pop();
      if (b == 0) throw EKtProcessor(11);
      s.Push(b == -1 ? 0 : a % b);
      NEXT();
    }
    CASE(negate) {
      s.Push(SubW(0, s.Pop()));
      NEXT();
    }
    BINARY(and, a & b)
    BINARY(or, a | b)
    CASE(not) {
      s.Push(~s.Pop());
      NEXT();
    }
    BINARY(xor, a ^ b)
    BINARY(lt, a < b)
    BINARY(le, a <= b)
    BINARY(eq, a == b)
    BINARY(ne, a != b)
    BINARY(ge, a >= b)
    BINARY(gt, a > b)
#undef BINARY
    CASE(loadcon) {
      if (size - static_cast<uint32_t>(ip) < 4)
        throw EKtProcessor(12, "instruction fetch outside the script body at " + OffsetText(ip));
      int32_t k;
      std::memcpy(&k, mem + ip, 4);
      ip += 4;
      s.Push(k);
      NEXT();
    }
    CASE(zero) {
      s.Push(0);
      NEXT();
    }
    CASE(one) {
      s.Push(1);
      NEXT();
    }
    CASE(minusone) {
      s.Push(-1);
      NEXT();
    }
    CASE(load) {
      int32_t d = s.Pop();
      s.Push(s.ReadAt(AddW(fp, d)));
      NEXT();
    }
    CASE(store) {
      int32_t v = s.Pop();
      int32_t d = s.Pop();
      s.WriteAt(AddW(fp, d), v);
      NEXT();
    }
    CASE(gload) {
      s.Push(ReadGlobal(s.Pop()));
      NEXT();
    }
    CASE(gstore) {
      int32_t v = s.Pop();
      WriteGlobal(s.Pop(), v);
      NEXT();
    }
    CASE(createobj) {
      int32_t c = s.Pop();
      int32_t h = 0;
      ip_ = ip;
      fp_ = fp;
      OnCreateObject(*this, c, h);
      if (stopped_) return;
      s.Push(h);
      NEXT();
    }
    CASE(method) {
      int32_t h = s.Pop();
      int32_t m = s.Pop();
      ip_ = ip;
      fp_ = fp;
      OnMethod(*this, h, m);
      if (stopped_) return;
      NEXT();
    }
    CASE(method2) {
      int32_t h = s.Pop();
      int32_t m = s.Pop();
      ip_ = ip;
      fp_ = fp;
      OnMethod(*this, h, m);
      if (stopped_) return;
      s.Push(h);
      NEXT();
    }
    CASE(loadc) {
      if (static_cast<uint32_t>(ip) >= size)
        throw EKtProcessor(12, "instruction fetch outside the script body at " + OffsetText(ip));
      s.Push(static_cast<int8_t>(mem[ip++]));
      NEXT();
    }
#if defined(__GNUC__)
  L_invalid:
#else
    default:
#endif
    throw EKtProcessor(10);
#if !defined(__GNUC__)
    }
#endif
  } catch (...) {
    ip_ = ip;
    fp_ = fp;
    throw;
  }
leave:
  ip_ = ip;
  fp_ = fp;
}
