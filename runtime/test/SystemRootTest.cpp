/*
 * Checks how SystemPath puts the root from SORVIK_SYSROOT before absolute paths, both as a
 * returned text and in a caller's buffer. The root lives in the process environment, so each test
 * sets it before the calls and unsets it at the end, or it would leak into later tests.
 */
#include "runtime/SystemRoot.h"

#include <gtest/gtest.h>
#include <cstdlib>

using namespace Corvane;

TEST(SystemRoot, PrefixesAbsolutePathsOnly)
{
    struct Case {
        const char* root;
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {nullptr, "/proc/board_info/model_number", "/proc/board_info/model_number"},
        {"", "/etc/x", "/etc/x"},
        {"/tmp/board", "/etc/x", "/tmp/board/etc/x"},
        {"/tmp/board//", "/etc/x", "/tmp/board/etc/x"},
        {"/tmp/board", "relative/name", "relative/name"},
    };
    for (const Case& c : cases) {
        // A null root removes the variable, which is a different state from setting it empty; both
        // leave the path unchanged.
        if (c.root)
            setenv("SORVIK_SYSROOT", c.root, 1);
        else
            unsetenv("SORVIK_SYSROOT");
        EXPECT_EQ(SystemPath(c.path), c.expected) << (c.root ? c.root : "(unset)");
        char buf[64];
        ASSERT_TRUE(SystemPath(c.path, buf, sizeof buf));
        EXPECT_STREQ(buf, c.expected);
    }
    unsetenv("SORVIK_SYSROOT");
}

TEST(SystemRoot, RefusesWhatDoesNotFit)
{
    setenv("SORVIK_SYSROOT", "/tmp/board", 1);
    char small[12];
    // The root has 10 characters, the path 6, and the NUL makes 17. A result that does not fit
    // leaves an empty text, never a cut path.
    EXPECT_FALSE(SystemPath("/etc/x", small, sizeof small));  // needs 17 bytes
    EXPECT_STREQ(small, "");
    char exact[17];
    EXPECT_TRUE(SystemPath("/etc/x", exact, sizeof exact));
    unsetenv("SORVIK_SYSROOT");
}
