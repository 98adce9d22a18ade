// The user-level walk over the live command tree: every command the user login may reach,
// at any depth of the tree ("rx freq" as well as "rx"), is given each write word in the usual
// places ("<cmd> set x 1", "<cmd> params set x 1", "<cmd> stats set", "<cmd> 1 set x 1"),
// and so is every subcommand word that the command's own usage text names ("<cmd> <sub> set
// x 1", "<cmd> <sub> set"), since most commands parse their subcommands themselves. Each
// must be refused (a refusal, usage or "unknown" line, or "read only"), or answered exactly
// as a meaningless word in the same place is, the word echoed or not (a command that only
// shows). run executes a
// line at the user level and returns the session's output.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "console/Command.h"

namespace Corvane {
namespace testing_support {

// The paths ("rx freq") of every command below node that the level may reach.
inline void UserReachable(Console::Command* node, const std::string& prefix, uint32_t level,
                          std::vector<std::string>* paths)
{
    for (Console::Command* command : node->Children()) {
        if (!Console::CheckAccess(command->GetAccessMask(), level))
            continue;
        const std::string path =
            prefix.empty() ? command->GetName() : prefix + " " + command->GetName();
        paths->push_back(path);
        UserReachable(command, path, level, paths);
    }
}

// The words a command's answer to a meaningless word names: its usage text's subcommands.
inline std::vector<std::string> NamedWords(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    for (size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : ' ';
        if (isalnum(static_cast<unsigned char>(c)) || c == '_') {
            word += c;
            continue;
        }
        if (word.size() > 1 && isalpha(static_cast<unsigned char>(word[0])) &&
            !Console::IsWriteWord(word.c_str()) && word != "Usage" && word != "zzz" &&
            std::find(words.begin(), words.end(), word) == words.end())
            words.push_back(word);
        word.clear();
    }
    return words;
}

inline void ExpectUserWritesRefused(const std::function<std::string(const std::string&)>& run)
{
    const char* const kWords[] = {"set", "reset",  "enable", "disable", "clear",  "add",
                                  "del", "delete", "flash",  "copy",    "reload", "debug"};
    const char* const kForms[] = {"%s %s x 1",   "%s params %s x 1", "%s stats %s",
                                  "%s 1 %s x 1", "%s %s on",         "%s params %s on",
                                  "%s %s 1",     "%s stats %s x 1"};
    const char* const kSubForms[] = {"%s %s x 1", "%s %s"};
    std::vector<std::string> paths;
    UserReachable(Console::RootCommand(), "", Console::kLevelUser, &paths);
    ASSERT_FALSE(paths.empty());
    // A command that only shows may echo the word it was given: read with the word in its
    // place, its answer is the neutral one.
    auto check = [&run](const std::string& line, const std::string& neutral, const char* word) {
        const std::string out = run(line);
        std::string echoed = out;
        const std::string written(word);
        for (size_t at = echoed.find(written); at != std::string::npos;
             at = echoed.find(written, at + 3))
            echoed.replace(at, written.size(), "zzz");
        if (out == run(neutral) || echoed == run(neutral))
            return;
        std::string lower = out;
        for (char& c : lower)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        bool refused = false;
        for (const char* mark : {"not allowed", "usage", "unknown", "read only"})
            refused = refused || lower.find(mark) != std::string::npos;
        EXPECT_TRUE(refused) << "\"" << line << "\" as user gave:\n" << out;
    };
    for (const std::string& path : paths) {
        std::vector<std::string> heads = {path};
        for (const std::string& sub : NamedWords(run(path + " zzz")))
            heads.push_back(path + " " + sub);
        for (const char* word : kWords) {
            for (const char* form : kForms) {
                char line[320], neutral[320];
                snprintf(line, sizeof line, form, path.c_str(), word);
                snprintf(neutral, sizeof neutral, form, path.c_str(), "zzz");
                check(line, neutral, word);
            }
            for (size_t h = 1; h < heads.size(); ++h)
                for (const char* form : kSubForms) {
                    char line[320], neutral[320];
                    snprintf(line, sizeof line, form, heads[h].c_str(), word);
                    snprintf(neutral, sizeof neutral, form, heads[h].c_str(), "zzz");
                    check(line, neutral, word);
                }
        }
    }
}

}  // namespace testing_support
}  // namespace Corvane
