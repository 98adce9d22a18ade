// Regex: one POSIX regular expression (basic syntax, case-sensitive) with its pattern text
// and the text of its last error. Console sessions filter their output with it: a session
// prints only the lines that match its filter.
//
// The compiled pattern lives in a RegexRep shared by count between copies of a handle, and
// is freed with the last of them. A handle whose pattern did not compile matches nothing;
// callers test IsValid before filtering and treat an invalid filter as no filter. Errors
// are reported only through the results and GetError; nothing is logged. Main thread only.
#pragma once

#include <regex.h>

#include "runtime/String.h"

namespace Corvane {

class RegexRep {
public:
    RegexRep();
    ~RegexRep();

    RegexRep(const RegexRep&) = delete;
    RegexRep& operator=(const RegexRep&) = delete;

    string m_pattern;  // the pattern text
    regex_t m_regex;   // valid only when m_compiled
    bool m_compiled;   // regcomp succeeded
    int m_refcount;    // handles sharing the body
};

class Regex {
public:
    Regex();
    Regex(const Regex& other);
    Regex& operator=(const Regex& other);
    ~Regex();

    // Replaces the handle's pattern by a newly compiled one. False with the C library's
    // message in GetError when the pattern does not compile (the handle then holds the
    // invalid pattern), or with "Out of memory" (the old pattern stays).
    bool Compile(const string& pattern);

    // A pattern is set and compiled.
    bool IsValid() const;

    // True when the pattern matches anywhere in text (a null text is ""). False when it
    // does not, and also without a pattern ("No pattern Set") or with one that did not
    // compile ("Pattern Invalid").
    bool Match(const char* text);

    // Drops the pattern; the handle then has none.
    void Clear();

    // The pattern text ("" without one) and the last error text ("" before any error).
    const char* GetPattern() const;
    const char* GetError() const { return m_error.Text(); }

private:
    static void Drop(RegexRep* rep);

    RegexRep* m_rep;  // null when no pattern is set
    string m_error;   // the last error, null until one happens
};

}  // namespace Corvane
