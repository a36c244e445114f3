// Jet's SQL dialect turned into SQLite's, in one place.
#include <cctype>
#include <cmath>
#include <cstdio>

#include "zk/db/db.h"

namespace zk::db {
namespace {

bool identStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
// The '$' keeps a name such as Str$ in one word.
bool identChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The last word written (for LIKE before a quoted string).
bool endsWithWord(const std::string& out, std::string_view word) {
  // Blanks at the end are skipped, then the word must stand alone. For "Name LIKE " e is 9 and b
  // is 5, and the blank before it passes; "UNLIKE" fails on its N.
  std::size_t e = out.size();
  while (e > 0 && std::isspace(static_cast<unsigned char>(out[e - 1]))) --e;
  if (e < word.size()) return false;
  std::size_t b = e - word.size();
  if (b > 0 && identChar(out[b - 1])) return false;
  return iequals(std::string_view(out).substr(b, word.size()), word);
}

// Turns the pattern *50%? into %50\%_: Jet's wildcards are replaced, while characters that are
// special just to SQLite are escaped to stay literal.
std::string likeFromJet(std::string_view pattern) {
  std::string r;
  for (char c : pattern) {
    if (c == '*') r += '%';
    else if (c == '?') r += '_';
    else if (c == '%' || c == '_' || c == '\\') {
      r += '\\';
      r += c;
    } else r += c;
  }
  return r;
}

// One pass over the text, with i, inPos and out shared by nested runs. Values are appended as each
// '?' is written, which keeps literals and the caller's values in step: A="x" AND B=? with 5
// becomes A=? AND B=? with "x", 5. The input values are held by reference and must outlive the
// translator.
struct Translator {
  std::string_view s;
  std::size_t i = 0;
  const std::vector<Value>& in;
  std::size_t inPos = 0;
  Sql out;
  bool inGroupBy = false;

  // Copies up to the end, or (nested) up to the ')' that closes the current level, which is consumed.
  void run(bool nested) {
    // Counts the parentheses opened in this run only, so a nested run can tell its own closing one
    // from inner ones.
    int depth = 0;
    while (i < s.size()) {
      char c = s[i];
      // Copied untouched, so a '?' or keyword inside the literal is not translated. A doubled
      // quote does not end it.
      if (c == '\'') {
        std::size_t b = i++;
        while (i < s.size()) {
          if (s[i] == '\'' && i + 1 < s.size() && s[i + 1] == '\'') {
            i += 2;
            continue;
          }
          if (s[i++] == '\'') break;
        }
        out.text.append(s.substr(b, i - b));
      } else if (c == '"') {
        std::string v;
        ++i;
        while (i < s.size()) {
          if (s[i] == '"') {
            if (i + 1 < s.size() && s[i + 1] == '"') {
              v += '"';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          v += s[i++];
        }
        // Decided from the output so far, because the word before the string has already been
        // written there.
        if (endsWithWord(out.text, "LIKE")) {
          out.text += "? ESCAPE '\\'";
          out.values.emplace_back(likeFromJet(v));
        } else {
          out.text += '?';
          out.values.emplace_back(std::move(v));
        }
      } else if (c == '[') {
        // A bracketed name is copied whole, so a column called [Desc] is not mistaken for the
        // keyword.
        std::size_t e = s.find(']', i);
        e = e == std::string_view::npos ? s.size() : e + 1;
        out.text.append(s.substr(i, e - i));
        i = e;
      } else if (c == '?') {
        out.text += '?';
        if (inPos >= in.size()) throw Error("More '?' in the statement than values");
        out.values.push_back(in[inPos++]);
        ++i;
      } else if (identStart(c)) {
        std::size_t b = i;
        while (i < s.size() && identChar(s[i])) ++i;
        std::string_view word = s.substr(b, i - b);
        // Looks ahead with j, leaving i in place so the blanks are still copied when this is no
        // IsNull call.
        std::size_t j = i;
        while (j < s.size() && std::isspace(static_cast<unsigned char>(s[j]))) ++j;
        if (iequals(word, "IsNull") && j < s.size() && s[j] == '(') {
          i = j + 1;
          out.text += '(';
          bool g = inGroupBy;
          inGroupBy = false;
          // The nested run stops after the matching ')' without writing it. IsNull(f(x)) thus
          // becomes (f(x) IS NULL).
          run(true);
          inGroupBy = g;
          out.text += " IS NULL)";
          continue;
        }
        if (iequals(word, "GROUP")) inGroupBy = true;
        else if (iequals(word, "ORDER") || iequals(word, "HAVING") || iequals(word, "LIMIT") || iequals(word, "UNION"))
          inGroupBy = false;
        // GROUP BY Kind DESC ORDER BY Kind DESC keeps its second DESC, since ORDER has cleared the
        // flag by then.
        if (inGroupBy && iequals(word, "DESC")) {
          while (!out.text.empty() && out.text.back() == ' ') out.text.pop_back();
          continue;
        }
        out.text.append(word);
      } else if (c == '(') {
        ++depth;
        out.text += c;
        ++i;
      } else if (c == ')') {
        ++i;
        if (depth == 0 && nested) return;
        // An unmatched ')' at the top level is copied for SQLite to reject, without driving depth
        // below zero.
        if (depth > 0) --depth;
        out.text += c;
      } else if (std::isdigit(static_cast<unsigned char>(c))) {
        // Letters are taken along, so the e of 1e5 or the x of 0x1F does not start a word.
        std::size_t b = i;
        while (i < s.size() && (identChar(s[i]) || s[i] == '.')) ++i;
        out.text.append(s.substr(b, i - b));
      } else {
        out.text += c;
        ++i;
      }
    }
    if (nested) throw Error("Unbalanced parentheses in a statement");
  }
};

}  // namespace

Sql translateJet(std::string_view text, std::vector<Value> values) {
  Translator t{text, 0, values, 0, {}, false};
  t.run(false);
  // Together with the check in run, this makes the number of '?' and of values equal.
  if (t.inPos != values.size()) throw Error("More values than '?' in the statement");
  return std::move(t.out);
}

std::string jetStr(std::int64_t v) { return v >= 0 ? " " + std::to_string(v) : std::to_string(v); }

std::string jetStr(double v) {
  // Whole numbers below 1e15 print as integers, so 3.0 gives " 3". The range test comes before the
  // cast, which is undefined for values that do not fit; 1e15 itself prints as " 1e+15".
  if (std::isfinite(v) && std::floor(v) == v && std::fabs(v) < 1e15) return jetStr(static_cast<std::int64_t>(v));
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return v >= 0 ? std::string(" ") + buf : std::string(buf);
}

// Here * and ? are ordinary characters, unlike in likeFromJet. The text 50% becomes %50\%%, and an
// empty text becomes %%, which matches any text but not NULL.
std::string likeContains(std::string_view text) {
  std::string r = "%";
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') r += '\\';
    r += c;
  }
  r += '%';
  return r;
}

}  // namespace zk::db
