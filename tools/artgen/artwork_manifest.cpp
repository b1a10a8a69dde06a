/*
 * Turns manifest text into picture entries: each line that is not blank or a comment is split into
 * words, the first seven are checked field by field, and the rest are kept as the recipe's
 * arguments. Parsing stops at the first bad line and puts its one-based number in the error. Sets
 * of seen names and probe colours reject repeats across the whole text. parse_colour is shared
 * with the recipes, which read their colour arguments through it.
 */
#include "tools/artgen/artwork_manifest.h"

#include <set>
#include <sstream>

namespace artgen {
namespace {

// Whitespace-separated words; "..." keeps spaces.
bool split_words(const std::string& line, std::vector<std::string>& words) {
  // Spaces, tabs and carriage returns separate words. A quote opens a quoted word only at the
  // start of a word, so a"b stays one word with its quote in it.
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    if (line[i] == '"') {
      const auto end = line.find('"', i + 1);
      if (end == std::string::npos) return false;
      words.push_back(line.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    const auto end = line.find_first_of(" \t\r", i);
    words.push_back(line.substr(i, end == std::string::npos ? std::string::npos : end - i));
    i = end == std::string::npos ? line.size() : end;
  }
  return true;
}

bool parse_int(const std::string& text, int& value) {
  // Five digits at most keeps the value at or below 99999, so the accumulation cannot overflow
  // int; empty text and signs are rejected.
  if (text.empty() || text.size() > 5) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

bool parse_pair(const std::string& text, char separator, int& a, int& b) {
  const auto at = text.find(separator);
  // Splits at the first separator: "64x32" gives 64 and 32, while "64x32x1" fails because "32x1"
  // is not all digits.
  return at != std::string::npos && parse_int(text.substr(0, at), a) && parse_int(text.substr(at + 1), b);
}

}  // namespace

bool parse_colour(const std::string& text, std::uint32_t& argb) {
  if ((text.size() != 7 && text.size() != 9) || text[0] != '#') return false;
  std::uint32_t value = 0;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return false;
    value = value << 4 | static_cast<std::uint32_t>(digit);
  }
  // "#ff8000" has seven characters and becomes 0xffff8000; a nine-character colour such as
  // "#80ff8000" is kept as written, 0x80ff8000.
  argb = text.size() == 7 ? 0xff000000u | value : value;
  return true;
}

bool parse_manifest(const std::string& text, std::vector<picture_entry>& entries, std::string& error) {
  std::istringstream in(text);
  std::string line;
  std::set<std::string> names;
  std::set<std::uint32_t> probes;
  // Counts every line read, skipped ones included, so an error names the line as an editor numbers
  // it.
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const auto first = line.find_first_not_of(" \t\r");
    // A first non-blank '#' marks a comment, so a picture name cannot start with '#'.
    if (first == std::string::npos || line[first] == '#') continue;
    const auto fail = [&](const std::string& why) {
      error = "line " + std::to_string(number) + ": " + why;
      return false;
    };
    std::vector<std::string> words;
    if (!split_words(line, words)) return fail("unterminated quote");
    if (words.size() < 7) return fail("expected name, size, format, alpha, probe, colour and recipe");
    picture_entry entry;
    entry.line = number;
    entry.name = words[0];
    if (!parse_pair(words[1], 'x', entry.width, entry.height) || entry.width < 1 || entry.height < 1)
      return fail("bad size " + words[1]);
    entry.format = words[2];
    if (entry.format != "png" && entry.format != "jpeg") return fail("format is png or jpeg");
    if (entry.format == "jpeg" && words[3] == "alpha") return fail("a JPEG has no alpha");
    if (words[3] != "alpha" && words[3] != "opaque") return fail("alpha or opaque");
    entry.alpha = words[3] == "alpha";
    if (!parse_pair(words[4], ',', entry.probe_x, entry.probe_y) || entry.probe_x >= entry.width ||
        entry.probe_y >= entry.height)
      return fail("probe outside the picture");
    std::uint32_t probe = 0;
    // Only the six-digit form is accepted here, and the alpha bits are dropped, so probes are
    // compared by RGB alone.
    if (words[5].size() != 7 || !parse_colour(words[5], probe)) return fail("probe colour is #RRGGBB");
    entry.probe_rgb = probe & 0xffffffu;
    entry.recipe = words[6];
    entry.arguments.assign(words.begin() + 7, words.end());
    // Repeats are checked after every field has parsed, so a line with a bad field and a repeated
    // name reports the bad field. Entries pushed before a failing line stay in entries.
    if (!names.insert(entry.name).second) return fail("repeated name " + entry.name);
    if (!probes.insert(entry.probe_rgb).second) return fail("probe colour " + words[5] + " already used");
    entries.push_back(std::move(entry));
  }
  return true;
}

}  // namespace artgen
