// Parses the bytes as an options text (in strip mode and without), prints the tree, parses
// the printed text and prints it again: the two printed texts must be equal, and the
// printed text must always parse. An unchanged tree must also give its input back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/Options.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& text)
{
    fprintf(stderr, "%s:\n%s\n", what, text.c_str());
    abort();
}

void RoundTrip(const std::string& text, bool strip)
{
    Corvane::Options first;
    if (!first.Parse(text.c_str(), strip))
        return;
    // The text is read up to its first NUL.
    if (strcmp(first.GetText(false).Text(), text.c_str()) != 0)
        Fail("the unchanged text differs from the input", text);

    std::string printed = first.Format(false).Text();
    Corvane::Options second;
    if (!second.Parse(printed.c_str(), strip))
        Fail("the printed text does not parse", printed);
    if (printed != second.Format(false).Text())
        Fail("printing the reparsed tree changed the text", printed);
    if (!first.IsEqual(second))
        Fail("the reparsed tree differs", printed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    RoundTrip(text, true);
    RoundTrip(text, false);
    return 0;
}
