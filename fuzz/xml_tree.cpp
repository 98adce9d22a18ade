// The XML tree reader over outside text: whatever parses must print as XML that parses to
// the same tree, so printing the second tree gives the first print again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "config/xml/TreeOptions.h"
#include "runtime/String.h"

using Corvane::ParseXmlText;
using Corvane::TreeOptions;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    Corvane::string text(reinterpret_cast<const char*>(data), static_cast<int>(size));
    Corvane::string error;
    TreeOptions first;
    if (!ParseXmlText(&first, text, error))
        return 0;
    Corvane::string printed = first.Print(0);

    TreeOptions second;
    if (!ParseXmlText(&second, printed, error)) {
        fprintf(stderr, "printed tree does not parse: %s\n%s", error.Text(), printed.Text());
        abort();
    }
    if (!Corvane::CStrEqual(printed.Text(), second.Print(0).Text())) {
        fprintf(stderr, "tree changed on the way:\n%s---\n%s", printed.Text(),
                second.Print(0).Text());
        abort();
    }
    return 0;
}
