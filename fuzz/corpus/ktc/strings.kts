include "lib.kts";
string title = "Lesson " + K;
string join(string a, string b) { return a + ", " + b; }
void main() {
  string s = join(title, "one");
  s += twice(K);
  if (s == "x" || s < title && !(s != s)) system.showNote(s);
  for (int i = 0; i < 3; i++) { string t; t += i; system.showNote(t + s); }
}
