// fib(30) by plain recursion, in the course language; the same program as fib.kasm.
int result;

int fib(int n) {
  if (n < 2) return n;
  return fib(n - 1) + fib(n - 2);
}

void main() { result = fib(30); }
