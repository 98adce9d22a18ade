// The hubsim program as a child process of a test: commands to its standard input, the
// lines it prints collected from its standard output. SORVIK_HUBSIM names the program (and
// SORVIK_HUBSIM_EMULATOR the emulator command a cross build runs it with); it is empty
// where the program is not built, and suites skip.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

#ifndef SORVIK_HUBSIM
#define SORVIK_HUBSIM ""
#endif
#ifndef SORVIK_HUBSIM_EMULATOR
#define SORVIK_HUBSIM_EMULATOR ""
#endif

namespace Corvane {

class HubSimProcess {
public:
    static bool Available() { return std::string(SORVIK_HUBSIM) != ""; }

    // Starts hubsim with the arguments given.
    bool Start(const std::vector<std::string>& args)
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<std::string> words;
        std::istringstream emulator(SORVIK_HUBSIM_EMULATOR);
        for (std::string word; emulator >> word;)
            words.push_back(word);
        words.push_back(SORVIK_HUBSIM);
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(&word[0]);
        argv.push_back(nullptr);
        int failed = posix_spawnp(&m_pid, words[0].c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_out = out[0];
        ::fcntl(m_out, F_SETFL, O_NONBLOCK);
        if (failed != 0)
            m_pid = -1;
        return failed == 0;
    }
    ~HubSimProcess() { Stop(); }
    // Closes hubsim's input (it ends there) and waits for it; its exit status, or -1.
    int Stop()
    {
        if (m_in >= 0)
            ::close(m_in);
        m_in = -1;
        int status = -1;
        if (m_pid > 0 && ::waitpid(m_pid, &status, 0) == m_pid)
            status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        m_pid = -1;
        if (m_out >= 0)
            ::close(m_out);
        m_out = -1;
        return status;
    }
    void Command(const std::string& line)
    {
        std::string text = line + "\n";
        ASSERT_EQ(::write(m_in, text.data(), text.size()), ssize_t(text.size()));
    }
    // Collects what hubsim printed so far.
    void Collect()
    {
        char chunk[65536];
        ssize_t n;
        while (m_out >= 0 && (n = ::read(m_out, chunk, sizeof chunk)) > 0)
            m_pending.append(chunk, size_t(n));
        for (size_t end; (end = m_pending.find('\n')) != std::string::npos;) {
            lines.push_back(m_pending.substr(0, end));
            m_pending.erase(0, end + 1);
        }
    }
    std::vector<std::string> lines;

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_pending;
};

}  // namespace Corvane
