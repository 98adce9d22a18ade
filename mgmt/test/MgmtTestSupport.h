// Small helpers shared by the management tests: a timer manager fired by hand and a console
// session that keeps what a command prints.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "console/Command.h"
#include "console/Session.h"
#include "runtime/Timer.h"

namespace Corvane {
namespace testing_support {

// A top-level timer manager that the test fires with FireExpired.
class ManualManager : public Timer::Manager {
public:
    ManualManager() : Manager("manual", 0) {}
    bool Reschedule() override { return true; }
};

class ConsoleSink : public Console::Session {
public:
    explicit ConsoleSink(uint32_t level = Console::kLevelAdmin) : Session(nullptr)
    {
        SetUserLevel(level);
    }
    ~ConsoleSink() override { ClearValues(); }
    int write(const char* data, int len) override
    {
        text.append(data, static_cast<size_t>(len));
        return len;
    }
    // Runs the handler on the words of line (split at blanks); what it printed.
    std::string Run(Console::Handler handler, void* context, const char* line)
    {
        text.clear();
        std::string copy = line;
        std::vector<char*> words;
        for (char* w = strtok(&copy[0], " "); w; w = strtok(nullptr, " "))
            words.push_back(w);
        handler(context, this, static_cast<int>(words.size()), words.data());
        return text;
    }

    std::string text;
};

}  // namespace testing_support
}  // namespace Corvane
