#pragma once
// Comparison of a learner's typed answer with the expected alternatives: the
// answer normalisation shared by the gap-fill hint, the system object's answer
// messages and the letter speller.
#include <string>
#include <string_view>
#include <vector>

namespace kt {

// Trims the text (characters up to the blank), shrinks every run of blanks and
// control characters to its first character, turns the acute accent (0xB4)
// and the right single quotation mark (0x92) into an apostrophe and puts the
// text in lower case (Windows-1252).
std::string NormalizeAnswer(std::string_view text);

// The alternatives of a text separated by vertical bars; an empty text has
// none, a trailing bar gives a final empty alternative.
std::vector<std::string> SplitAlternatives(std::string_view alternatives);

// The alternative whose normalised form shares the longest leading run of
// characters with the normalised answer; the earlier one wins a tie, so an
// answer that shares nothing yields the first alternative. Empty when there
// are no alternatives.
std::string ClosestAnswer(std::string_view answer, const std::vector<std::string>& alternatives);
std::string ClosestAnswer(std::string_view answer, std::string_view alternatives);

// True when the closest alternative, normalised, equals the normalised answer.
bool AnswerMatches(std::string_view answer, std::string_view alternatives);

}  // namespace kt
