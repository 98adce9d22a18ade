// A test fixture that keeps the buffer pool's books: every test starts and must end with all
// buffers free, and no buffer may be released twice (the pool logs a double release to
// syslog, which the fixture captures).
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "messages/MssgBuf.h"
#include "runtime/Syslog.h"

namespace Corvane {

class PoolBooksTest : public testing::Test {
protected:
    class CapturedSyslog : public SyslogBackend {
    public:
        void Open(const char*, int, int) override {}
        void Write(int, const char* fmt, va_list args) override
        {
            char line[512];
            vsnprintf(line, sizeof line, fmt, args);
            text += line;
        }
        void Close() override {}
        std::string text;
    };

    void SetUp() override
    {
        m_saved_syslog = SetSyslogBackend(&m_syslog);
        ASSERT_EQ(MssgBuf::TotalCount(), MssgBuf::FreeCount());
    }
    void TearDown() override
    {
        SetSyslogBackend(m_saved_syslog);
        EXPECT_EQ(MssgBuf::TotalCount(), MssgBuf::FreeCount()) << "a buffer was not given back";
        EXPECT_EQ(std::string::npos, m_syslog.text.find("Doubly released")) << m_syslog.text;
    }

    static MssgBuf* NewBuffer(const char* owner = "test")
    {
        return MssgBuf::Allocate(owner, MssgBuf::kDefaultHeadroom);
    }

    CapturedSyslog m_syslog;
    SyslogBackend* m_saved_syslog = nullptr;
};

}  // namespace Corvane
