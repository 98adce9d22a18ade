// Scripted draws for the QoS scheduler's random source: while a ScriptedRandom lives, each
// draw takes the next value of its script (the last value repeats once the script is
// used up); the previous source comes back when it dies.
#pragma once

#include <vector>

#include "qos/core/QoSRandom.h"

namespace Corvane {

class ScriptedRandom {
public:
    explicit ScriptedRandom(std::vector<int> script) : m_old(QoS::SetRandomSource(&Draw))
    {
        Script() = std::move(script);
        Position() = 0;
    }
    ~ScriptedRandom() { QoS::SetRandomSource(m_old); }
    ScriptedRandom(const ScriptedRandom&) = delete;
    ScriptedRandom& operator=(const ScriptedRandom&) = delete;

    static int Draws() { return static_cast<int>(Position()); }

private:
    static std::vector<int>& Script()
    {
        static std::vector<int> script;
        return script;
    }
    static size_t& Position()
    {
        static size_t position = 0;
        return position;
    }
    static int Draw()
    {
        std::vector<int>& script = Script();
        if (script.empty())
            return 0;
        size_t at = Position() < script.size() ? Position() : script.size() - 1;
        ++Position();
        return script[at];
    }

    QoS::RandomSource m_old;
};

}  // namespace Corvane
