// Counts from 0 to 10,000,000, testing after each step, in the course language;
// the same program as loop.kasm.
int result;

void main() {
  int i = 0;
  do {
    i++;
  } while (i < 10000000);
  result = i;
}
