// The texts written to the kernel modules' files: the cpld value parser, a /proc
// write and read through the entry the first byte picks, the /proc path splitter,
// and the a8287 control byte for the parsed value.
#include "kernel/a8287/a8287_fields.h"
#include "kernel/cpld/cpld_fields.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

uint8_t mainWindow[256];
uint8_t dcWindow[256];

uint8_t MainGet(uint32_t offset)
{
    return mainWindow[offset & 0xff];
}
void MainPut(uint32_t offset, uint8_t value)
{
    mainWindow[offset & 0xff] = value;
}
uint8_t DcGet(uint32_t offset)
{
    return dcWindow[offset & 0xff];
}
void DcPut(uint32_t offset, uint8_t value)
{
    dcWindow[offset & 0xff] = value;
}

void Require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

size_t EntryCount()
{
    size_t count = 0;
    while (proc_entries[count].ops)
        ++count;
    return count;
}

}  // namespace

extern "C" {
const struct cpld_port_ops funcs = {MainGet, MainPut};
const struct cpld_port_ops dc_funcs = {DcGet, DcPut};
void cpld_delay_us(unsigned int) {}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The modules take the text as a terminated string of a bounded length.
    std::string text(reinterpret_cast<const char*>(data) + 1, size > 64 ? 63 : size - 1);
    const char* terminated = text.c_str();

    uint32_t value = 0;
    if (common_proc_ston(terminated, &value) == 0) {
        char again[16];
        std::snprintf(again, sizeof again, "%u", value);
        uint32_t reparsed = ~value;
        Require(common_proc_ston(again, &reparsed) == 0 && reparsed == value);

        uint8_t control = 0;
        int result = a8287_control_byte(A8287_VSEL, value, 0x20, &control);
        Require(result == 0 ? value <= 15 && control == (0x20 | value) : value > 15);
    }

    const cpld_proc_entry& row = proc_entries[data[0] % EntryCount()];
    if (row.ops->put) {
        int written = row.ops->put(terminated, text.size(), row.field);
        Require(written == static_cast<int>(text.size()) || written < 0);
    }
    char page[32];
    int length = row.ops->get(page, sizeof page, row.field);
    Require(length > 0 && length < static_cast<int>(sizeof page) && page[length - 1] == '\n');

    char buf[CPLD_PATH_MAX];
    const char* parts[CPLD_PATH_PARTS];
    int count = cpld_path_split(terminated, buf, parts);
    Require(count <= CPLD_PATH_PARTS - 1);
    for (int i = 0; i < count; ++i)
        Require(parts[i][0] != '\0' && !std::strchr(parts[i], '/'));
    return 0;
}
