// `string`: the program's own text type, used across nearly every interface (names of
// timers, handlers and layers, option keys and values, console output, log lines).
//
// A `string` is one pointer to a shared, reference-counted body (`string::Rep`), or null;
// a null handle is the empty text. Copying a handle shares the body and costs one counter
// change; every operation that changes the text first makes the body private to its
// handle (copy-on-write), so a body seen by two handles is never written. A body either
// owns its text (allocated with MemMalloc, freed with MemFree) or refers to a text that
// the caller keeps alive, such as a literal (`string (text, false)`), which costs no
// allocation until the first write copies it.
//
// The body caches the text's length. The cache is trusted only for an owned text whose
// length cannot change behind the body's back; a referenced text, or one handed out with
// GetBuffer (true), is counted with strlen at each call.
//
// Allocation failures never abort and are never logged: constructors leave a body without
// text (reading as ""), the bool operations return false and keep the old body, Append and
// AppendChar leave the text as it was, GetBuffer returns null, Format the null handle.
//
// Handles and bodies are not thread-safe: a string and every handle sharing its body
// belong to one thread. Copy a text into a body of its own before handing it to another.
#pragma once

#include <cstdarg>
#include <cstring>
#include <type_traits>

#include "runtime/Mem.h"

namespace Corvane {

class string {
public:
    // The shared body.
    struct Rep {
        char* m_text;         // NUL-terminated text, or null for an empty body
        int m_capacity;       // bytes behind m_text (NUL included) when owned, else 0
        bool m_owned;         // m_text came from MemMalloc and is freed with the body
        bool m_length_stale;  // the text may change behind the body: never trust the cache
        int m_cached_length;  // 0 means unknown
        int m_refcount;       // handles sharing the body; a new body starts at 1

        // text null: no text. copy set: an owned copy (no text when the allocation
        // fails). copy clear: refers to the caller's text, which must outlive the body.
        explicit Rep(const char* text, bool copy = true);
        ~Rep()
        {
            if (m_owned)
                MemFree(m_text);
        }
        Rep(const Rep&) = delete;
        Rep& operator=(const Rep&) = delete;

        // On a body without text: an owned buffer of n+1 bytes holding at most the first
        // n bytes of text (copying stops at an earlier NUL, the rest is zeroed), byte n
        // NUL; length unknown. Stays without text when text is null or memory fails.
        void InitSubstring(const char* text, int n);
        // On a body without text: an owned buffer of size bytes holding "".
        void InitCapacity(int size);

        // True when m_cached_length may be used as the length.
        bool LengthTrusted() const { return m_cached_length != 0 && m_owned && !m_length_stale; }
        // The length by the cache rule; counts and stores it when the cache is not trusted.
        int Length()
        {
            if (!m_text)
                return 0;
            if (!LengthTrusted())
                m_cached_length = static_cast<int>(strlen(m_text));
            return m_cached_length;
        }
    };

    // The null handle.
    string() noexcept : m_rep(nullptr) {}
    // A new body for text (see Rep::Rep): copied by default, referenced with copy false.
    string(const char* text, bool copy = true);
    // A new owned body holding the first n bytes of text (see Rep::InitSubstring).
    template <typename N, typename = std::enable_if_t<std::is_integral<N>::value &&
                                                      !std::is_same<N, bool>::value>>
    string(const char* text, N n) : m_rep(nullptr)
    {
        InitSubstring(text, static_cast<int>(n));
    }
    string(const string& other) noexcept : m_rep(other.m_rep)
    {
        if (m_rep)
            ++m_rep->m_refcount;
    }
    string(string&& other) noexcept : m_rep(other.m_rep) { other.m_rep = nullptr; }
    ~string() { Drop(m_rep); }

    // Shares other's body; assigning a handle to itself is harmless.
    string& operator=(const string& other) noexcept
    {
        Rep* rep = other.m_rep;
        if (rep)
            ++rep->m_refcount;
        Drop(m_rep);
        m_rep = rep;
        return *this;
    }
    string& operator=(string&& other) noexcept
    {
        if (this != &other) {
            Drop(m_rep);
            m_rep = other.m_rep;
            other.m_rep = nullptr;
        }
        return *this;
    }

    // a followed by b (a null text counts as ""); length cached.
    static string Join(const char* a, const char* b);
    // Every text of a list that ends with a null pointer, in order.
    static string JoinList(const char* text, ...) __attribute__((sentinel));
    // printf-style formatting into a body of exactly the output's size. An output of zero
    // length, a formatting error or an allocation failure gives the null handle.
    static string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    static string VFormat(const char* fmt, va_list args) __attribute__((format(printf, 1, 0)));

    // Drops the reference and makes the handle null.
    void Release()
    {
        Drop(m_rep);
        m_rep = nullptr;
    }

    // The text; "" (one constant of the program) for a null handle or a body without
    // text. Never null.
    const char* Text() const { return (m_rep && m_rep->m_text) ? m_rep->m_text : s_empty; }
    // The text's length (0 for a null handle or a body without text).
    int Length() const { return m_rep ? m_rep->Length() : 0; }
    // Bytes a caller may write behind GetBuffer (NUL included); 0 without an owned text.
    int Capacity() const { return m_rep ? m_rep->m_capacity : 0; }
    // True for the null handle (no body at all).
    bool IsNull() const { return m_rep == nullptr; }

    // Makes the body private to this handle and its text owned (an empty body for a null
    // handle). False, with the handle unchanged, when memory fails.
    bool MakeUnique();
    // MakeUnique, then the text for writing in place within Capacity (); the length is
    // recounted afterwards. Pass mark_stale when writing a new text through the buffer
    // (the length is then never cached again for this body). Null on failure or when
    // the body has no text.
    char* GetBuffer(bool mark_stale);
    // Gives the handle a private owned buffer of exactly n+1 bytes holding at most the
    // first n bytes of the old text. False, with the old body kept, when memory fails.
    bool Resize(int n);
    // Cuts the text at byte i when i lies below the capacity of the private body.
    void Truncate(int i);
    // Makes the text "" keeping the buffer; a handle without text becomes null.
    void Clear();

    // Appending: a null text and the NUL character change nothing. A private buffer grows
    // by doubling; a shared body is copied into a body of exactly the needed size. The
    // arguments must not point into this string's own text.
    void Append(const char* text);
    void AppendChar(char c);
    bool AppendFormat(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    bool AppendVFormat(const char* fmt, va_list args) __attribute__((format(printf, 2, 0)));

    // Adopts buf (size bytes from MemMalloc) as the handle's owned text; byte size-1 is set
    // to NUL. False only when a new body cannot be allocated; buf then stays the caller's.
    bool AttachBuffer(char* buf, int size);
    // Hands the text to the caller (free it with MemFree) and leaves the handle null. Null
    // for a null handle or a body without text; on a failed copy null with the handle kept.
    char* Detach();

private:
    static void Drop(Rep* rep)
    {
        if (rep && --rep->m_refcount <= 0)
            delete rep;
    }
    // A handle on a new body that owns buf; the null handle (buf freed) when the body
    // cannot be allocated.
    static string Adopt(char* buf, int capacity, int length);
    void InitSubstring(const char* text, int n);
    // Appends the a bytes at text; false when memory fails.
    bool AppendBytes(const char* text, int a);
    // Makes room for a bytes behind the text (of length len) and returns the place to write
    // them, or null when memory fails (nothing changed). A buffer given up on the way is
    // returned in *old, to be freed once the new bytes are written (they may come from it).
    char* Grow(int len, int a, char** old);

    static const char s_empty[1];
    Rep* m_rep;
};

// strcmp (a, b) < 0: the ordering of text keys in sorted containers.
bool CStrLess(const char* a, const char* b);
// strcmp (a, b) == 0.
bool CStrEqual(const char* a, const char* b);
// b occurs in a.
bool CStrContains(const char* a, const char* b);
// Ordering object for sorted containers keyed by NUL-terminated texts.
struct CStrLessOrder {
    bool operator()(const char* a, const char* b) const { return CStrLess(a, b); }
};

// True when prefix matches the start of text, ignoring case; an empty prefix matches
// every text, a text shorter than the prefix fails. A null text counts as "".
bool StrPrefixNoCase(const char* prefix, const char* text);

// A new owned string holding s without its leading and trailing blanks, tabs, carriage
// returns and line feeds; "" when nothing else is left.
string TrimWhitespace(const char* s);
// The same for the n bytes at s (which need not be NUL-terminated).
string TrimWhitespace(const char* s, int n);

}  // namespace Corvane
