#include "runtime/Regex.h"

#include <new>

#include "runtime/Mem.h"

namespace Corvane {

RegexRep::RegexRep() : m_regex(), m_compiled(false), m_refcount(1) {}

RegexRep::~RegexRep()
{
    if (m_compiled)
        regfree(&m_regex);
}

Regex::Regex() : m_rep(nullptr) {}

Regex::Regex(const Regex& other) : m_rep(other.m_rep), m_error(other.m_error)
{
    if (m_rep)
        ++m_rep->m_refcount;
}

Regex& Regex::operator=(const Regex& other)
{
    RegexRep* rep = other.m_rep;
    if (rep)
        ++rep->m_refcount;
    Drop(m_rep);
    m_rep = rep;
    m_error = other.m_error;
    return *this;
}

Regex::~Regex()
{
    Drop(m_rep);
}

void Regex::Drop(RegexRep* rep)
{
    if (rep && --rep->m_refcount <= 0)
        delete rep;
}

bool Regex::Compile(const string& pattern)
{
    RegexRep* rep = new (std::nothrow) RegexRep;
    if (!rep) {
        m_error = string("Out of memory", false);
        return false;
    }
    Drop(m_rep);
    m_rep = rep;
    rep->m_pattern = pattern;

    int code = regcomp(&rep->m_regex, pattern.Text(), 0);
    if (code == 0) {
        rep->m_compiled = true;
        return true;
    }
    size_t size = regerror(code, &rep->m_regex, nullptr, 0);
    char* text = static_cast<char*>(MemMalloc(size));
    if (text) {
        regerror(code, &rep->m_regex, text, size);
        string message;
        if (message.AttachBuffer(text, static_cast<int>(size)))
            m_error = message;
        else
            MemFree(text);
    }
    return false;
}

bool Regex::IsValid() const
{
    return m_rep && m_rep->m_compiled;
}

bool Regex::Match(const char* text)
{
    if (!m_rep) {
        m_error = string("No pattern Set", false);
        return false;
    }
    if (!m_rep->m_compiled) {
        m_error = string("Pattern Invalid", false);
        return false;
    }
    return regexec(&m_rep->m_regex, text ? text : "", 0, nullptr, 0) == 0;
}

void Regex::Clear()
{
    Drop(m_rep);
    m_rep = nullptr;
}

const char* Regex::GetPattern() const
{
    return m_rep ? m_rep->m_pattern.Text() : "";
}

}  // namespace Corvane
