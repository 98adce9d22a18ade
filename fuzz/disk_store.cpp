// Fuzzes the store file reader on arbitrary files: loading never fails to leave either the
// whole store or an empty one (count equal to the objects held), and a store that loads
// saves to a file that loads back to the same objects.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "pki/DiskStore.h"

using namespace Corvane;

namespace {

std::string Scratch()
{
    static std::string path = "/tmp/fuzz-disk-store-" + std::to_string(getpid());
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string path = Scratch();
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    fwrite(data, 1, size, file);
    fclose(file);
    DiskStore store(path.c_str());
    if (store.LoadFile() != 0) {
        if (store.m_count != 0 || !store.Objects().empty())
            abort();
        return 0;
    }
    if (store.m_count != store.Objects().size())
        abort();
    bool writable = true;
    for (const DiskObject* object : store.Objects())
        writable = writable && object->Length() > 0;
    if (writable && store.dump_to_disk() == 0) {
        DiskStore again(path.c_str());
        if (again.LoadFile() != 0 || again.Objects().size() != store.Objects().size())
            abort();
        for (size_t i = 0; i < store.Objects().size(); ++i) {
            const DiskObject* a = store.Objects()[i];
            const DiskObject* b = again.Objects()[i];
            if (a->Length() != b->Length() || memcmp(a->Text(), b->Text(), a->Length()) != 0)
                abort();
        }
    }
    unlink(path.c_str());
    return 0;
}
