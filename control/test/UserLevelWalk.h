// The user-level walk over the live command tree: every top-level command that the user
// login may run is given each write word in the usual places ("<cmd> set x 1",
// "<cmd> params set x 1", "<cmd> stats set", "<cmd> 1 set x 1"). Each must be refused (a
// refusal, usage or "unknown" line, or "read only"), or answered exactly as a meaningless
// word in the same place is (a command that only shows). run executes a line at the user
// level and returns the session's output.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "console/Command.h"

namespace Corvane {
namespace testing_support {

inline void ExpectUserWritesRefused(const std::function<std::string(const std::string&)>& run)
{
    const char* const kWords[] = {"set", "reset",  "enable", "disable", "clear",  "add",
                                  "del", "delete", "flash",  "copy",    "reload", "debug"};
    const char* const kForms[] = {"%s %s x 1", "%s params %s x 1", "%s stats %s", "%s 1 %s x 1"};
    std::vector<std::string> names;
    for (Console::Command* command : Console::RootCommand()->Children())
        if (Console::CheckAccess(command->GetAccessMask(), Console::kLevelUser))
            names.push_back(command->GetName());
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        for (const char* word : kWords) {
            for (const char* form : kForms) {
                char line[160], neutral[160];
                snprintf(line, sizeof line, form, name.c_str(), word);
                snprintf(neutral, sizeof neutral, form, name.c_str(), "zzz");
                std::string out = run(line);
                if (out == run(neutral))
                    continue;
                std::string lower = out;
                for (char& c : lower)
                    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
                bool refused = false;
                for (const char* mark : {"not allowed", "usage", "unknown", "read only"})
                    refused = refused || lower.find(mark) != std::string::npos;
                EXPECT_TRUE(refused) << "\"" << line << "\" as user gave:\n" << out;
            }
        }
    }
}

}  // namespace testing_support
}  // namespace Corvane
