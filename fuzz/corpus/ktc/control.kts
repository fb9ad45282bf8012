const int N = 0x10 << 2;
int fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }
int r;
void main() {
  int i = 0;
  do { i++; if (i % 3 == 0) continue; r ^= ~i & N | -i >> 1; } while (i < N);
  while (true) { if (r > 1000) break; r = r * 2 + fib(5); }
  bool b = int(true) == 1 && routine(0) == null;
  exit;
}
