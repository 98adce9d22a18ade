#include "mgmt/packages/McastSession.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/statfs.h>

#include "mgmt/packages/FlashHold.h"
#include "mgmt/packages/Package.h"
#include "runtime/ByteOrder.h"
#include "runtime/ProcessUtil.h"
#include "runtime/SystemRoot.h"
#include "runtime/Tick.h"

namespace Corvane {
namespace MCAST {

namespace {

constexpr uint32_t kCommonHeader = 4;
constexpr uint32_t kAnnounceFixed = 20;
constexpr uint32_t kTargetEntry = 8;
constexpr uint32_t kDataFixed = 12;
constexpr uint32_t kEndFixed = 6;
constexpr uint32_t kKbPerBlock = 4;
constexpr uint32_t kStatusWords = 2;
constexpr uint32_t kResendWords = 3;

int g_recordedTmpMb = 6;
uint32_t g_lastResendTick = 0;
int g_sessions = 0;  // sessions running in the process

// The hold of a session whose receiver went before it ended (its connection closed) is
// released on the next pass of the event loop, unless another session runs by then: not
// from inside the destruction, where the callbacks waiting for the hold must not run.
class OrphanedHold : public BaseTimer {
public:
    OrphanedHold() : BaseTimer("MCAST orphaned hold") {}
    void Schedule()
    {
        if (m_active)
            return;
        SetExpiryAfter(0);
        Keeper()->AddTimer(this);
    }
    void OnExpiry(const timeval&) override
    {
        if (g_sessions == 0)
            FlashHold::ReleaseHold();
    }
};

OrphanedHold& TheOrphanedHold()
{
    static OrphanedHold* hold = new OrphanedHold;  // outlives every receiver
    return *hold;
}

unsigned ReadBoardModel()
{
    char text[17] = {};
    FILE* file = fopen(SystemPath("/proc/board_info/model_number").c_str(), "r");
    if (!file)
        return 0;
    size_t got = fread(text, 1, 16, file);
    fclose(file);
    text[got] = '\0';
    return static_cast<unsigned>(strtoul(text, nullptr, 10));
}

// Version 2, a header inside the message, and a header checksum of 0 or one that holds.
bool HeaderValid(const uint8_t* m, uint32_t length)
{
    if (length < kCommonHeader || (m[0] >> 4) != kVersion)
        return false;
    const uint32_t headerLength = (m[0] & 0x0F) * 4u;
    if (headerLength > length)
        return false;
    return LoadBe16(m + 2) == 0 || PackageChecksum(m, headerLength, 0) == kChecksumValid;
}

}  // namespace

void SealHeader(uint8_t* message, unsigned headerWords)
{
    StoreBe16(message + 2, 0);
    StoreBe16(message + 2, PackageChecksumSeed(message, headerWords * 4));
}

// --- Manager ---

uint32_t Manager::RequiredTmpKbFor(unsigned model)
{
    if ((model >= 100 && model <= 105) || model == 132 || model == 134 || model == 135)
        return 20000;
    if (model == 146)
        return 64000;
    return 12000;
}

Manager::Manager() : m_requiredTmpKb(RequiredTmpKbFor(ReadBoardModel())) {}

int Manager::RecordedTmpMb()
{
    return g_recordedTmpMb;
}

void Manager::Printf(const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Print(text);
}

bool Manager::ReadTmpBlocks(uint64_t* blocks)
{
    struct statfs figures;
    if (statfs(SystemPath("/tmp/").c_str(), &figures) != 0)
        return false;
    *blocks = figures.f_blocks;
    return true;
}

void Manager::Remount(long megabytes)
{
    char size[40];
    snprintf(size, sizeof size, "size=%ldM,remount", megabytes);
    const std::string path = SystemPath("/bin/mount");
    const char* argv[] = {"mount", "-o", size, "/tmp", nullptr};
    string output;
    RunProgram(path.c_str(), 4, argv, output);
}

void Manager::CheckTmpSpace()
{
    uint64_t blocks = 0;
    m_tmpBlocks = ReadTmpBlocks(&blocks) ? blocks : 0;
    const uint64_t capacityKb = m_tmpBlocks * kKbPerBlock;
    g_recordedTmpMb = static_cast<int>(capacityKb / 1000);
    if (capacityKb <= m_requiredTmpKb) {
        const int megabytes = static_cast<int>(m_requiredTmpKb / 1000);
        Printf("Not enough space, remounting /tmp filesystem to %dMB capacity\n", megabytes);
        Remount(megabytes);
    }
}

void Manager::RestoreTmpSize()
{
    if (!m_tmpBlocks)
        return;
    const long megabytes = static_cast<long>(m_tmpBlocks * kKbPerBlock / 1000);
    Printf("Remounting /tmp filesystem to original %ldM capacity\n", megabytes);
    Remount(megabytes);
}

// --- RxService ---

RxService::RxService(Manager* manager, const uint32_t& ownAddress, uint32_t ownDeviceId)
{
    Bind(manager, ownAddress, ownDeviceId);
}

RxService::~RxService()
{
    if (m_manager && !FlashHold::InProgress())
        m_manager->RestoreTmpSize();
    m_timer.Stop();
    if (m_data) {
        --g_sessions;
        TheOrphanedHold().Schedule();
    }
    delete m_data;
    delete m_reply;
}

void RxService::SessionTimer::Restart(long ms)
{
    Stop();
    SetExpiryAfter(ms);
    Keeper()->AddTimer(this);
}

void RxService::SessionTimer::Stop()
{
    if (m_active)
        Keeper()->RemoveTimer(this);
}

void RxService::SessionTimer::OnExpiry(const timeval&)
{
    m_owner->TimedOut();
}

void RxService::TimedOut()
{
    if (!m_data)
        return;
    SessionLine("PKG: ", "Failed! (timeout)");
    EndSession();
    FlashHold::ReleaseHold();
}

void RxService::Bind(Manager* manager, const uint32_t& ownAddress, uint32_t ownDeviceId)
{
    m_manager = manager;
    m_ownAddress = &ownAddress;
    m_ownDeviceId = ownDeviceId;
}

void RxService::Receive(StreamSegment* message, uint32_t address, uint16_t port)
{
    if (!message || !m_manager)
        return;
    const uint8_t* m = message->Data();
    const uint32_t length = message->Length();
    if (!m || !HeaderValid(m, length))
        return;
    switch (m[1]) {
    case kAnnounceDevices:
        if (m_ownDeviceId == 0 || m_ownDeviceId == 0xFFFFFFFF)
            return;
        Announce(m, length, address, port);
        return;
    case kAnnounceAddresses:
        Announce(m, length, address, port);
        return;
    case kData:
        if (length >= kDataFixed && FromSession(m, address, port)) {
            m_timer.Restart(kSessionTimeoutMs);
            Data(m, length);
        }
        return;
    case kEnd:
    case kEndAndReset:
        if (length >= kEndFixed && FromSession(m, address, port)) {
            m_timer.Restart(kSessionTimeoutMs);
            End(m[1]);
        }
        return;
    default:
        return;
    }
}

bool RxService::NamesThisUnit(uint8_t type, const uint8_t* targets, uint16_t count) const
{
    for (uint32_t i = 0; i < count; ++i) {
        if (type == kAnnounceDevices) {
            if (LoadBe32(targets + 4 * i) == m_ownDeviceId)
                return true;
        } else {
            const uint32_t address = LoadBe32(targets + kTargetEntry * i);
            const uint32_t mask = LoadBe32(targets + kTargetEntry * i + 4);
            if (address == (*m_ownAddress & mask))
                return true;
        }
    }
    return false;
}

void RxService::Announce(const uint8_t* m, uint32_t length, uint32_t address, uint16_t port)
{
    if (length < kAnnounceFixed)
        return;
    const uint16_t count = LoadBe16(m + 18);
    const uint32_t nameAt = kAnnounceFixed + kTargetEntry * count;
    if (nameAt >= length)
        return;
    const void* nul = memchr(m + nameAt, '\0', length - nameAt);
    if (!nul)
        return;
    const std::string name(reinterpret_cast<const char*>(m + nameAt),
                           static_cast<const uint8_t*>(nul) - (m + nameAt));
    const uint16_t seed = LoadBe16(m + 10);
    const uint32_t total = LoadBe32(m + 12);

    m_manager->Print("\r\n");
    const char* refusal = nullptr;
    if (!NamesThisUnit(m[1], m + kAnnounceFixed, count))
        refusal = "Ignored (target-list).";
    else if (LoadBe32(m + 4) != m_manager->Credential())
        refusal = "Ignored (credentials).";
    if (refusal) {
        m_manager->Printf("[%04X] %s (%u) - %s\r\n", seed, name.c_str(), total, refusal);
        return;
    }
    StartSession(name, m, address, port);
}

void RxService::StartSession(const std::string& name, const uint8_t* m, uint32_t address,
                             uint16_t port)
{
    if (m_data)
        --g_sessions;
    delete m_data;
    m_name = name;
    m_data = new (std::nothrow) SegmentList;
    if (!m_data)
        return;
    ++g_sessions;
    m_replySent = false;
    m_sender = address;
    m_senderPort = port;
    m_sessionId = LoadBe16(m + 8);
    m_seed = LoadBe16(m + 10);
    m_total = LoadBe32(m + 12);
    m_received = 0;
    m_manager->CheckTmpSpace();
    SessionLine("PKG: ", "Session Started");
    FlashHold::RequestHold();
    m_timer.Restart(kSessionTimeoutMs);
    m_manager->Print("[");
}

bool RxService::FromSession(const uint8_t* m, uint32_t address, uint16_t port) const
{
    return m_data && address == m_sender && port == m_senderPort &&
           LoadBe16(m + 4) == m_sessionId;
}

void RxService::Data(const uint8_t* m, uint32_t length)
{
    const uint16_t n = LoadBe16(m + 6);
    const uint32_t offset = LoadBe32(m + 8);
    if (kDataFixed + n > length)
        return;
    if (offset > m_received) {
        SendNak(false);  // a piece is missing
        return;
    }
    if (offset < m_received || static_cast<uint64_t>(m_received) + n > m_total)
        return;
    StreamSegment* piece = new (std::nothrow) StreamSegment;
    if (!piece) {
        SessionLine("PKG: ", "Failed! (out-of-memory)");
        return;
    }
    if (!piece->Init(n)) {
        delete piece;
        return;
    }
    NoteProgress();
    m_manager->Print(".");
    if (n)
        memcpy(piece->Data(), m + kDataFixed, n);
    piece->SetLength(n);
    m_data->Append(piece);
    m_received += n;
}

void RxService::End(uint8_t type)
{
    if (m_received < m_total) {
        SendNak(true);
        SendNak(true);
        return;
    }
    SendComplete();
    m_manager->Print("]\r\n");
    uint16_t sum = m_seed;
    for (StreamSegment* s = m_data->First(); s; s = m_data->Next(s))
        sum = PackageChecksum(s->Data(), s->Length(), sum);
    if (sum == kChecksumValid) {
        SessionLine("PKG: ", "Session Completed");
        m_manager->PushPackage(m_name, *m_data);
        if (type == kEndAndReset)
            m_manager->RequestReset();
    } else {
        SessionLine("PKG: ", "Failed! (checksum)");
        FlashHold::ReleaseHold();
    }
    EndSession();
}

void RxService::EndSession()
{
    m_timer.Stop();
    if (m_data)
        --g_sessions;
    delete m_data;
    m_data = nullptr;
    m_name.clear();
    m_replySent = false;
    m_received = 0;
}

void RxService::SessionLine(const char* prefix, const char* what)
{
    m_manager->Printf("%s[%04X] %s (%u) - %s\r\n", prefix, m_seed, m_name.c_str(), m_total, what);
}

void RxService::Reply(uint8_t* message, uint32_t length, unsigned headerWords)
{
    if (!m_reply) {
        m_reply = new (std::nothrow) StreamSegment;
        if (m_reply && !m_reply->Init(kReplyCapacity)) {
            delete m_reply;
            m_reply = nullptr;
        }
    }
    if (!m_reply)
        return;
    SealHeader(message, headerWords);
    memcpy(m_reply->Data(), message, length);
    m_reply->SetLength(length);
    m_manager->Send(m_reply, m_sender, m_senderPort);
}

void RxService::SendNak(bool force)
{
    const uint32_t now = GetTick();
    if (now - g_lastResendTick >= kResendSpacingMs)
        m_replySent = false;
    if (m_replySent && !force)
        return;
    g_lastResendTick = now;
    m_manager->Print("!");
    uint8_t message[kResendWords * 4] = {(kVersion << 4) | kResendWords, kResendRequest};
    StoreBe16(message + 4, m_sessionId);
    StoreBe32(message + 8, m_received);
    Reply(message, sizeof message, kResendWords);
    m_replySent = true;
}

void RxService::SendComplete()
{
    if (m_replySent)
        return;
    uint8_t message[kStatusWords * 4] = {(kVersion << 4) | kStatusWords, kStatus};
    StoreBe16(message + 4, m_sessionId);
    StoreBe16(message + 6, kStatusReceived);
    Reply(message, sizeof message, kStatusWords);
    m_replySent = true;
}

}  // namespace MCAST
}  // namespace Corvane
