/*
 * Plays the transmit firmware on a memory-mapped file of burst event pages. Open maps the area,
 * Poll copies ready pages out as commands and frees them, and Close unmaps it. The header word of
 * each page is the hand-over between the program and this class.
 */
#include "sim/hubsim/BurstFirmware.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "hw/burst/BurstEvents.h"

namespace Corvane {

using namespace BurstEvents;

BurstFirmware::~BurstFirmware()
{
    Close();
}

bool BurstFirmware::Open(const std::string& path)
{
    Close();
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    // A mapping longer than its file would raise SIGBUS when the missing part is touched.
    if (::fstat(fd, &info) != 0 || size_t(info.st_size) < kAreaBytes) {
        ::close(fd);
        return false;
    }
    // Shared, so that the freed headers reach the program; the mapping stays valid after the
    // descriptor is closed.
    void* area = ::mmap(nullptr, kAreaBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (area == MAP_FAILED)
        return false;
    m_area = static_cast<uint8_t*>(area);
    m_length = kAreaBytes;
    m_next = 0;
    return true;
}

void BurstFirmware::Close()
{
    if (m_area)
        ::munmap(m_area, m_length);
    m_area = nullptr;
    m_length = 0;
}

uint32_t* BurstFirmware::Page(size_t index) const
{
    // Checks nothing: callers make sure that the area is mapped and the index is in range.
    return reinterpret_cast<uint32_t*>(m_area + index * kPageStride);
}

uint32_t BurstFirmware::Header(size_t index) const
{
    return m_area && index < kPageCount ? LoadHeader(Page(index)) : 0;
}

std::vector<BurstPage> BurstFirmware::Poll()
{
    std::vector<BurstPage> taken;
    if (!m_area || m_hold)
        return taken;
    for (size_t turn = 0; turn < kPageCount; ++turn) {
        const size_t index = (m_next + turn) % kPageCount;
        uint32_t* page = Page(index);
        const uint32_t header = LoadHeader(page);
        if ((header & 0xF0000000u) != kHeaderReady)
            continue;
        BurstPage out;
        out.index = index;
        out.header = header;
        // The words the header counts, within the page whatever it claims.
        size_t words = header & 0xFFFF;
        if (words > kPageWords)
            words = kPageWords;
        // The count includes the header word, so 5 words hold two commands; with 4, the unpaired
        // last word is left out.
        for (size_t w = 1; w + 1 < words; w += 2) {
            BurstCommand command;
            command.control = page[w];
            command.value = page[w + 1];
            const Kind kind = KindOf(command.control);
            command.kind = KindName(kind);
            if (kind != Kind::Config)
                command.time = EventTime(command.control, command.value);
            out.commands.push_back(command);
        }
        // Freed only after the commands are copied, since the program may refill a free page at
        // once.
        StoreHeader(page, kHeaderFree);
        taken.push_back(std::move(out));
        m_next = (index + 1) % kPageCount;
    }
    return taken;
}

}  // namespace Corvane
