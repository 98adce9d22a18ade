// What the transmit control fuzz targets share: register files in memory (an unknown file
// reads "0"), a console sink that only counts, quiet logs and no waits, and the console words
// of one command read from the input (a word count below max_words, per word a length byte
// below 24 and its bytes; NUL bytes dropped), with an argument vector that ends in null as
// the console's does.
#pragma once

#include <cstdarg>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "FuzzReader.h"
#include "hw/ValueFile.h"
#include "hw/Wait.h"
#include "runtime/Print.h"
#include "runtime/Writable.h"

class MemoryValueFiles : public Corvane::ValueFiles {
public:
    int Read(const char* path, void* buffer, size_t size) override
    {
        auto it = m_files.find(path);
        std::string text = it == m_files.end() ? "0" : it->second;
        size_t n = text.size() < size ? text.size() : size;
        memcpy(buffer, text.data(), n);
        return static_cast<int>(n);
    }
    int Write(const char* path, const void* data, size_t size, bool) override
    {
        m_files[path] = std::string(static_cast<const char*>(data), size);
        return static_cast<int>(size);
    }

private:
    std::map<std::string, std::string> m_files;
};

class CountingSink : public Corvane::Writable {
public:
    int write(const char*, int len) override
    {
        text_length += len;
        return len;
    }
    long text_length = 0;
};

inline int QuietPrint(int, const char*, va_list)
{
    return 0;
}
inline void NoFuzzWait(unsigned) {}

// Logs dropped and waits skipped for the whole run.
inline void QuietTxFuzz()
{
    Corvane::SetPrintLevelHook(QuietPrint);
    Corvane::SetWaitHook(NoFuzzWait);
    Corvane::SetWaitMicrosecondsHook(NoFuzzWait);
}

class ConsoleWords {
public:
    ConsoleWords(FuzzReader& in, const char* command, int max_words) : m_words{command}
    {
        for (int w = in.U8() % max_words; w > 0; --w) {
            std::string word;
            for (int n = in.U8() % 24; n > 0; --n) {
                char c = static_cast<char>(in.U8());
                if (c)
                    word.push_back(c);
            }
            m_words.push_back(word);
        }
        for (std::string& word : m_words)
            m_argv.push_back(&word[0]);
        m_argv.push_back(nullptr);
    }
    int Argc() const { return static_cast<int>(m_words.size()); }
    char** Argv() { return m_argv.data(); }
    const std::string& Word(size_t index) const { return m_words[index]; }

private:
    std::vector<std::string> m_words;
    std::vector<char*> m_argv;
};
