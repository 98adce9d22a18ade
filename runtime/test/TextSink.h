// A Writable for tests of code that prints to a sink: everything written to it is kept, in
// order, as one string.
#pragma once

#include <cstddef>
#include <string>

#include "runtime/Writable.h"

namespace Corvane {

class TextSink : public Writable {
public:
    int write(const char* data, int len) override
    {
        text.append(data, static_cast<size_t>(len));
        return len;
    }
    // The text so far; the sink is empty again.
    std::string Take()
    {
        std::string taken;
        taken.swap(text);
        return taken;
    }

    std::string text;
};

}  // namespace Corvane
