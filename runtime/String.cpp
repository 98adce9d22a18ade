// The reference-counted string: bodies, copy-on-write, appending and formatting.
#include "runtime/String.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <new>

namespace Corvane {

const char string::s_empty[1] = {'\0'};

namespace {

// Copies at most n bytes of src (null counts as "") into dst, which has n+1 bytes; the rest
// of dst, byte n included, is zeroed.
void CopyPrefix(char* dst, const char* src, int n)
{
    size_t k = src ? strnlen(src, static_cast<size_t>(n)) : 0;
    memcpy(dst, src ? src : "", k);
    memset(dst + k, 0, static_cast<size_t>(n) + 1 - k);
}

// A buffer of len+1 bytes holding the len bytes at text and a NUL; null when memory fails.
char* CopyText(const char* text, int len)
{
    char* buf = static_cast<char*>(MemMalloc(static_cast<size_t>(len) + 1));
    if (!buf)
        return nullptr;
    memcpy(buf, text, static_cast<size_t>(len));
    buf[len] = '\0';
    return buf;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

// ---- Bodies

string::Rep::Rep(const char* text, bool copy)
    : m_text(nullptr), m_capacity(0), m_owned(true), m_length_stale(false), m_cached_length(0),
      m_refcount(1)
{
    if (!text)
        return;
    if (copy) {
        int len = static_cast<int>(strlen(text));
        m_text = CopyText(text, len);
        if (m_text) {
            m_capacity = len + 1;
            m_cached_length = len;
        }
    } else {
        m_text = const_cast<char*>(text);  // never written: the first write copies it
        m_owned = false;
        m_length_stale = true;
    }
}

void string::Rep::InitSubstring(const char* text, int n)
{
    if (!text || n < 0)
        return;
    char* buf = static_cast<char*>(MemMalloc(static_cast<size_t>(n) + 1));
    if (!buf)
        return;
    CopyPrefix(buf, text, n);
    m_text = buf;
    m_capacity = n + 1;
    m_owned = true;
    m_cached_length = 0;
}

void string::Rep::InitCapacity(int size)
{
    if (size <= 0)
        return;
    char* buf = static_cast<char*>(MemMalloc(static_cast<size_t>(size)));
    if (!buf)
        return;
    buf[0] = '\0';
    m_text = buf;
    m_capacity = size;
    m_owned = true;
    m_cached_length = 0;
}

// ---- Construction

string::string(const char* text, bool copy) : m_rep(new (std::nothrow) Rep(text, copy)) {}

void string::InitSubstring(const char* text, int n)
{
    m_rep = new (std::nothrow) Rep(nullptr);
    if (m_rep)
        m_rep->InitSubstring(text, n);
}

string string::Adopt(char* buf, int capacity, int length)
{
    string s;
    s.m_rep = new (std::nothrow) Rep(nullptr);
    if (!s.m_rep) {
        MemFree(buf);
        return s;
    }
    s.m_rep->m_text = buf;
    s.m_rep->m_capacity = capacity;
    s.m_rep->m_cached_length = length;
    return s;
}

string string::Join(const char* a, const char* b)
{
    if (!a)
        a = "";
    if (!b)
        b = "";
    size_t la = strlen(a), lb = strlen(b);
    char* buf = static_cast<char*>(MemMalloc(la + lb + 1));
    if (!buf)
        return string();
    memcpy(buf, a, la);
    memcpy(buf + la, b, lb + 1);
    return Adopt(buf, static_cast<int>(la + lb + 1), static_cast<int>(la + lb));
}

string string::JoinList(const char* text, ...)
{
    va_list args;
    va_start(args, text);
    va_list count;
    va_copy(count, args);
    size_t total = 0;
    for (const char* t = text; t; t = va_arg(count, const char*))
        total += strlen(t);
    va_end(count);

    char* buf = static_cast<char*>(MemMalloc(total + 1));
    if (!buf) {
        va_end(args);
        return string();
    }
    char* p = buf;
    for (const char* t = text; t; t = va_arg(args, const char*)) {
        size_t n = strlen(t);
        memcpy(p, t, n);
        p += n;
    }
    *p = '\0';
    va_end(args);
    return Adopt(buf, static_cast<int>(total + 1), static_cast<int>(total));
}

string string::Format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    string s = VFormat(fmt, args);
    va_end(args);
    return s;
}

string string::VFormat(const char* fmt, va_list args)
{
    va_list measure;
    va_copy(measure, args);
    int n = vsnprintf(nullptr, 0, fmt, measure);
    va_end(measure);
    if (n <= 0 || n == INT_MAX)
        return string();

    char* buf = static_cast<char*>(MemMalloc(static_cast<size_t>(n) + 1));
    if (!buf)
        return string();
    vsnprintf(buf, static_cast<size_t>(n) + 1, fmt, args);
    string s;
    if (!s.AttachBuffer(buf, n + 1)) {
        MemFree(buf);
        return string();
    }
    s.m_rep->m_cached_length = n;
    return s;
}

// ---- Making a body private

bool string::MakeUnique()
{
    if (!m_rep) {
        m_rep = new (std::nothrow) Rep(nullptr);
        return m_rep != nullptr;
    }
    Rep* r = m_rep;
    if (r->m_refcount > 1) {
        Rep* copy = new (std::nothrow) Rep(nullptr);
        if (!copy)
            return false;
        if (r->m_text) {
            int len = r->Length();
            copy->m_text = CopyText(r->m_text, len);
            if (!copy->m_text) {
                delete copy;
                return false;
            }
            copy->m_capacity = len + 1;
            copy->m_cached_length = len;
        }
        --r->m_refcount;
        m_rep = copy;
        return true;
    }
    if (!r->m_owned) {
        // A referenced text: copy it into a buffer of our own. The stale flag stays set.
        int len = r->Length();
        char* buf = CopyText(r->m_text, len);
        if (!buf)
            return false;
        r->m_text = buf;
        r->m_capacity = len + 1;
        r->m_owned = true;
        r->m_cached_length = len;
    }
    return true;
}

char* string::GetBuffer(bool mark_stale)
{
    if (!MakeUnique())
        return nullptr;
    m_rep->m_cached_length = 0;
    if (mark_stale && m_rep->m_text)
        m_rep->m_length_stale = true;
    return m_rep->m_text;
}

bool string::Resize(int n)
{
    if (n < 0)
        return false;
    Rep* r = m_rep;
    if (r && r->m_refcount == 1 && r->m_owned && r->m_capacity == n + 1)
        return true;

    char* buf = static_cast<char*>(MemMalloc(static_cast<size_t>(n) + 1));
    if (!buf)
        return false;
    CopyPrefix(buf, r ? r->m_text : nullptr, n);

    if (!r || r->m_refcount > 1) {
        Rep* fresh = new (std::nothrow) Rep(nullptr);
        if (!fresh) {
            MemFree(buf);
            return false;
        }
        fresh->m_text = buf;
        fresh->m_capacity = n + 1;
        if (r)
            --r->m_refcount;
        m_rep = fresh;
        return true;
    }
    if (r->m_owned)
        MemFree(r->m_text);
    r->m_text = buf;
    r->m_capacity = n + 1;
    r->m_owned = true;
    r->m_cached_length = 0;
    return true;
}

void string::Truncate(int i)
{
    if (!m_rep || i < 0 || !MakeUnique())
        return;
    if (i < m_rep->m_capacity) {
        m_rep->m_text[i] = '\0';
        m_rep->m_cached_length = 0;
    }
}

void string::Clear()
{
    Rep* r = m_rep;
    if (!r)
        return;
    if (!r->m_text) {
        Release();
        return;
    }
    if (r->m_refcount == 1 && r->m_owned) {
        r->m_text[0] = '\0';
        r->m_cached_length = 0;
        return;
    }
    // Making the body private would copy the text only to empty it: make the private
    // buffer (of the size that copy would have) directly.
    int size = r->Length() + 1;
    char* buf = static_cast<char*>(MemMalloc(static_cast<size_t>(size)));
    if (!buf) {
        Release();
        return;
    }
    buf[0] = '\0';
    if (r->m_refcount > 1) {
        Rep* fresh = new (std::nothrow) Rep(nullptr);
        if (!fresh) {
            MemFree(buf);
            Release();
            return;
        }
        fresh->m_text = buf;
        fresh->m_capacity = size;
        --r->m_refcount;
        m_rep = fresh;
        return;
    }
    r->m_text = buf;  // a referenced text, left to its owner
    r->m_capacity = size;
    r->m_owned = true;
    r->m_cached_length = 0;
}

// ---- Appending

char* string::Grow(int len, int a, char** old)
{
    *old = nullptr;
    if (a > INT_MAX - 1 - len)
        return nullptr;
    int need = len + a + 1;

    Rep* r = m_rep;
    if (!r) {
        char* buf = static_cast<char*>(MemMalloc(static_cast<size_t>(a) + 1));
        if (!buf)
            return nullptr;
        r = new (std::nothrow) Rep(nullptr);
        if (!r) {
            MemFree(buf);
            return nullptr;
        }
        r->m_text = buf;
        r->m_capacity = a + 1;
        m_rep = r;
        return buf;
    }
    if (r->m_refcount > 1) {
        // Leave the shared body to its other holders; the copy is sized exactly.
        char* buf = static_cast<char*>(MemMalloc(static_cast<size_t>(need)));
        if (!buf)
            return nullptr;
        Rep* fresh = new (std::nothrow) Rep(nullptr);
        if (!fresh) {
            MemFree(buf);
            return nullptr;
        }
        if (len)
            memcpy(buf, r->m_text, static_cast<size_t>(len));
        fresh->m_text = buf;
        fresh->m_capacity = need;
        --r->m_refcount;
        m_rep = fresh;
        return buf + len;
    }
    if (r->m_capacity < need) {
        // Private but too small (or a referenced text): grow by doubling.
        int capacity = r->m_capacity > INT_MAX / 2 ? INT_MAX : 2 * r->m_capacity;
        if (capacity < need)
            capacity = need;
        char* buf = static_cast<char*>(MemMalloc(static_cast<size_t>(capacity)));
        if (!buf)
            return nullptr;
        if (len)
            memcpy(buf, r->m_text, static_cast<size_t>(len));
        if (r->m_owned)
            *old = r->m_text;
        r->m_text = buf;
        r->m_capacity = capacity;
        r->m_owned = true;
        return buf + len;
    }
    return r->m_text + len;
}

bool string::AppendBytes(const char* text, int a)
{
    if (a <= 0)
        return true;
    int len = Length();
    char* old;
    char* dst = Grow(len, a, &old);
    if (!dst)
        return false;
    memcpy(dst, text, static_cast<size_t>(a));
    dst[a] = '\0';
    m_rep->m_cached_length = len + a;
    MemFree(old);
    return true;
}

void string::Append(const char* text)
{
    if (text)
        AppendBytes(text, static_cast<int>(strlen(text)));
}

void string::AppendChar(char c)
{
    if (c)
        AppendBytes(&c, 1);
}

bool string::AppendFormat(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    bool ok = AppendVFormat(fmt, args);
    va_end(args);
    return ok;
}

bool string::AppendVFormat(const char* fmt, va_list args)
{
    va_list measure;
    va_copy(measure, args);
    int a = vsnprintf(nullptr, 0, fmt, measure);
    va_end(measure);
    if (a < 0)
        return false;
    if (a == 0)
        return true;

    int len = Length();
    char* old;
    char* dst = Grow(len, a, &old);
    if (!dst)
        return false;
    vsnprintf(dst, static_cast<size_t>(a) + 1, fmt, args);
    m_rep->m_cached_length = len + a;
    MemFree(old);
    return true;
}

// ---- Buffers

bool string::AttachBuffer(char* buf, int size)
{
    if (buf && size <= 0) {
        MemFree(buf);  // no room even for the NUL: nothing to hold
        buf = nullptr;
    }
    if (!buf)
        size = 0;
    if (buf)
        buf[size - 1] = '\0';

    Rep* r = m_rep;
    if (!r || r->m_refcount > 1) {
        Rep* fresh = new (std::nothrow) Rep(nullptr);
        if (!fresh)
            return false;
        if (r)
            --r->m_refcount;
        m_rep = r = fresh;
    } else if (r->m_owned && r->m_text != buf) {
        MemFree(r->m_text);
    }
    r->m_text = buf;
    r->m_capacity = size;
    r->m_owned = true;
    r->m_cached_length = 0;
    return true;
}

char* string::Detach()
{
    Rep* r = m_rep;
    if (!r)
        return nullptr;
    if (!r->m_text) {
        Release();
        return nullptr;
    }
    if (r->m_refcount == 1 && r->m_owned) {
        char* text = r->m_text;
        r->m_text = nullptr;
        delete r;
        m_rep = nullptr;
        return text;
    }
    char* copy = CopyText(r->m_text, r->Length());
    if (copy)
        Release();
    return copy;
}

// ---- Functions on NUL-terminated texts

bool CStrLess(const char* a, const char* b)
{
    return strcmp(a, b) < 0;
}

bool CStrEqual(const char* a, const char* b)
{
    return strcmp(a, b) == 0;
}

bool CStrContains(const char* a, const char* b)
{
    return strstr(a, b) != nullptr;
}

bool StrPrefixNoCase(const char* prefix, const char* text)
{
    if (!prefix)
        return true;
    if (!text)
        text = "";
    for (; *prefix; ++prefix, ++text) {
        // At the end of text the NUL differs from the prefix's character: no overrun.
        if (tolower(static_cast<unsigned char>(*prefix)) !=
            tolower(static_cast<unsigned char>(*text)))
            return false;
    }
    return true;
}

string TrimWhitespace(const char* s)
{
    return s ? TrimWhitespace(s, static_cast<int>(strlen(s))) : string();
}

string TrimWhitespace(const char* s, int n)
{
    if (!s)
        return string();
    int begin = 0, end = n < 0 ? 0 : n;
    while (begin < end && IsBlank(s[begin]))
        ++begin;
    while (end > begin && IsBlank(s[end - 1]))
        --end;
    return string(s + begin, end - begin);
}

}  // namespace Corvane
