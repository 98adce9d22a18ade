/*
 * Serves the chip driver from two pieces of process-wide state, an MII request record and a
 * semaphore pool, each behind its own mutex. SwMiiOpen publishes the record only once a PHY has
 * answered, and register reads and writes then funnel through Access, which reuses that record.
 * Semaphore calls first turn the handle into a live slot. The chip type is a plain value beside
 * them.
 */
#include "switch/layer/SwitchMii.h"

#include <cerrno>
#include <cstring>
#include <linux/mii.h>
#include <mutex>
#include <net/if.h>
#include <semaphore.h>

#include "runtime/MiiAccess.h"

namespace Corvane {

namespace {

// IFNAMSIZ counts the terminating null, so 16 leaves 15 characters for the name.
constexpr size_t kMaxNameLength = IFNAMSIZ - 1;

// A socket of -1 means closed. The request keeps the interface name from the open, and each access
// rewrites only its MII block.
struct MiiState {
    std::mutex lock;
    int socket = -1;
    bool standard = false;
    ifreq request{};
};

MiiState& Mii()
{
    static MiiState state;
    return state;
}

// The block overlays the request's union, which lies apart from ifr_name, so filling it leaves the
// name intact.
mii_ioctl_data* Block(ifreq& request)
{
    static_assert(sizeof(mii_ioctl_data) <= sizeof request.ifr_ifru, "MII block fits the ifreq");
    return reinterpret_cast<mii_ioctl_data*>(&request.ifr_ifru);
}

// Slots never move, because a handle is the address of its slot and a POSIX semaphore must not be
// copied.
struct SemPool {
    std::mutex lock;
    sem_t slots[kSwSemPoolSize];
    bool live[kSwSemPoolSize] = {};
};

SemPool& Pool()
{
    static SemPool pool;
    return pool;
}

// The live slot of a handle, or null.
sem_t* LiveSlot(SwSemHandle handle)
{
    // The handle is compared with slot addresses and never dereferenced, so 0 or a deleted handle
    // simply finds nothing. The lock ends on return, which lets SwSemTake block without holding up
    // SwSemGive.
    SemPool& pool = Pool();
    std::lock_guard<std::mutex> hold(pool.lock);
    for (int i = 0; i < kSwSemPoolSize; ++i)
        if (pool.live[i] && handle == reinterpret_cast<SwSemHandle>(&pool.slots[i]))
            return &pool.slots[i];
    return nullptr;
}

int g_chipType = kSwChip083;

}  // namespace

int SwMiiOpen(const char* interface, uint32_t* phy)
{
    MiiState& mii = Mii();
    std::lock_guard<std::mutex> hold(mii.lock);
    if (mii.socket >= 0 || !interface || strlen(interface) > kMaxNameLength)
        return 0;
    MiiAccess& access = SystemMiiAccess();
    int socket = access.OpenChannel();
    if (socket < 0)
        return 0;
    ifreq request;
    // The zeroed request supplies the null after the copied name, which is at most 15 characters
    // here.
    memset(&request, 0, sizeof request);
    memcpy(request.ifr_name, interface, strlen(interface));
    bool standard = true;
    if (!SwMiiAskPhy(access, socket, &request, &standard)) {
        access.CloseChannel(socket);
        return 0;
    }
    if (phy)
        *phy = Block(request)->phy_id;
    // Reached only after an answer, so every earlier return leaves the shared state closed.
    mii.request = request;
    mii.standard = standard;
    mii.socket = socket;
    return 1;
}

int SwMiiClose()
{
    MiiState& mii = Mii();
    std::lock_guard<std::mutex> hold(mii.lock);
    if (mii.socket >= 0)
        SystemMiiAccess().CloseChannel(mii.socket);
    mii.socket = -1;
    return 1;
}

bool SwMiiIsOpen()
{
    MiiState& mii = Mii();
    std::lock_guard<std::mutex> hold(mii.lock);
    return mii.socket >= 0;
}

// Takes the socket as an argument and no lock, since SwMiiOpen calls it while holding the
// non-recursive one.
bool SwMiiAskPhy(MiiAccess& access, int socket, ifreq* request, bool* standard)
{
    *standard = access.Request(socket, kSiocGMiiPhy, request);
    return *standard || access.Request(socket, kSiocDevPrivate, request);
}

bool SwMiiIsStandard()
{
    MiiState& mii = Mii();
    std::lock_guard<std::mutex> hold(mii.lock);
    return mii.socket >= 0 && mii.standard;
}

namespace {

// One register request on the shared record under the lock; the value out of a read.
int Access(uint32_t addr, uint32_t reg, bool write, uint32_t in, uint32_t* out)
{
    MiiState& mii = Mii();
    std::lock_guard<std::mutex> hold(mii.lock);
    if (mii.socket < 0)
        return 0;
    mii_ioctl_data* block = Block(mii.request);
    // Each access sets its own PHY address, so the one reported at open is not reused.
    block->phy_id = static_cast<uint16_t>(addr);
    block->reg_num = static_cast<uint16_t>(reg);
    block->val_in = static_cast<uint16_t>(in);
    // The private family counts up from its base: +0 asks the PHY address, +1 reads, +2 writes.
    unsigned long request =
        mii.standard ? (write ? kSiocSMiiReg : kSiocGMiiReg) : kSiocDevPrivate + (write ? 2 : 1);
    if (!SystemMiiAccess().Request(mii.socket, request, &mii.request))
        return 0;
    if (out)
        *out = block->val_out;
    return 1;
}

}  // namespace

int SwMiiRead(SwitchDevice*, uint32_t addr, uint32_t reg, uint32_t* value)
{
    return Access(addr, reg, false, 0, value);
}

int SwMiiWrite(SwitchDevice*, uint32_t addr, uint32_t reg, uint32_t value)
{
    return Access(addr, reg, true, value, nullptr);
}

int SwMiiReadCallback(SwitchDevice* dev, uint8_t addr, uint8_t reg, uint32_t* value)
{
    return SwMiiRead(dev, addr, reg, value);
}

int SwMiiWriteCallback(SwitchDevice* dev, uint8_t addr, uint8_t reg, uint16_t value)
{
    return SwMiiWrite(dev, addr, reg, value);
}

SwSemHandle SwSemCreate(uint32_t initial)
{
    SemPool& pool = Pool();
    std::lock_guard<std::mutex> hold(pool.lock);
    for (int i = 0; i < kSwSemPoolSize; ++i) {
        if (pool.live[i])
            continue;
        if (sem_init(&pool.slots[i], 0, initial) != 0)
            return 0;
        // Marked only after sem_init succeeds, so a failed slot stays free.
        pool.live[i] = true;
        return reinterpret_cast<SwSemHandle>(&pool.slots[i]);
    }
    return 0;
}

int SwSemDelete(SwSemHandle handle)
{
    sem_t* slot = LiveSlot(handle);
    if (!slot || sem_destroy(slot) != 0)
        return 1;
    // LiveSlot has released this lock by now. The slot is freed after sem_destroy, so SwSemCreate
    // cannot initialise it before it is destroyed.
    SemPool& pool = Pool();
    std::lock_guard<std::mutex> hold(pool.lock);
    pool.live[slot - pool.slots] = false;
    return 0;
}

int SwSemTake(SwSemHandle handle, uint32_t)
{
    sem_t* slot = LiveSlot(handle);
    if (!slot)
        return 1;
    // A signal can end the wait early with EINTR; without the retry the caller would get a failure
    // although nothing is wrong with the semaphore.
    while (sem_wait(slot) != 0) {
        if (errno != EINTR)
            return 1;
    }
    return 0;
}

int SwSemGive(SwSemHandle handle)
{
    sem_t* slot = LiveSlot(handle);
    return slot && sem_post(slot) == 0 ? 0 : 1;
}

int SwSemLive()
{
    SemPool& pool = Pool();
    std::lock_guard<std::mutex> hold(pool.lock);
    int live = 0;
    for (bool used : pool.live)
        live += used ? 1 : 0;
    return live;
}

void SwSetChipType(int selector)
{
    static const int kTypes[] = {kSwChip048, kSwChip083, kSwChip065, kSwChip04A};
    // The bound is the length of kTypes and must change with it.
    if (selector >= 0 && selector < 4)
        g_chipType = kTypes[selector];
}

int SwGetChipType()
{
    return g_chipType;
}

void SwStoreChipType(int type)
{
    g_chipType = type;
}

}  // namespace Corvane
