#pragma once
// What other script objects need of a string list object (ClassIndex 19):
// its lines, read and replaced as a whole. The string list class implements
// it; the system object fills lists (listResources, loadScriptText,
// splitParams) and searches them (findLine) through it.
#include <string>
#include <vector>

class TIKtStringLines {
public:
  virtual ~TIKtStringLines() = default;
  virtual std::vector<std::string> GetLines() const = 0;
  virtual void SetLines(std::vector<std::string> lines) = 0;
};
