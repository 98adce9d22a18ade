// A layer's place in its chain as PrintHookup prints it, without the layers' addresses
// (they differ from run to run): "upper<=layer=>lower=>...".
#pragma once

#include <string>

#include "net/core/Protocol.h"
#include "runtime/Writable.h"

namespace Corvane {

inline std::string HookupNames(const ::Protocol& layer)
{
    struct Text : Writable {
        int write(const char* data, int len) override
        {
            text.append(data, size_t(len));
            return len;
        }
        std::string text;
    } out;
    layer.PrintHookup(out);
    std::string plain;
    for (size_t i = 0; i < out.text.size(); ++i) {
        if (out.text[i] == '(')
            i = out.text.find(')', i);
        else
            plain += out.text[i];
    }
    return plain;
}

}  // namespace Corvane
