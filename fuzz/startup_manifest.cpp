// Fuzzes the start-up checks' readers: the input split at its first NUL byte is a manifest
// (XML) and a signature file. Neither reader reads past its input; a manifest that loads
// holds its own path; parsing signatures marks only entries the manifest holds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "control/StartupVerifier.h"

using namespace Corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    size_t split = strnlen(text, size);
    static std::string path = "/tmp/fuzz-startup-manifest-" + std::to_string(getpid()) + ".xml";
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    fwrite(data, 1, split, file);
    fclose(file);
    StartupVerifier verifier;
    bool loaded = verifier.LoadManifest(path.c_str());
    if (loaded && !verifier.Manifest().count(path))
        abort();
    size_t rest = split < size ? size - split - 1 : 0;
    verifier.ParseSignatures(text + size - rest, rest);
    for (const auto& entry : verifier.Manifest())
        if (entry.second.is_signed && entry.first != entry.second.signature.m_name.Text())
            abort();
    unlink(path.c_str());
    return 0;
}
