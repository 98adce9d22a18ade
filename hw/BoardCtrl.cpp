#include "hw/BoardCtrl.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "config/BoardIdentity.h"
#include "config/BoardInfo.h"
#include "config/Options.h"
#include "hw/Device.h"
#include "hw/DeviceFactory.h"
#include "hw/EventMgr.h"
#include "hw/ExtIntf.h"
#include "hw/HwConsole.h"
#include "runtime/Print.h"
#include "runtime/Writable.h"

namespace Corvane {
namespace {

BoardCtrl* s_instance = nullptr;

enum BoardType : int { kZenta = 1, kPellam = 4, kOstro = 6 };

// The "dumpreg" command of the current board control.
void DumpregCommand(void*, Writable& out, int argc, char** argv)
{
    if (BoardCtrl* board = BoardCtrl::Instance())
        board->RunDumpreg(out, argc, argv);
}

// A decimal device id: digits only, 0 to 63.
bool ParseDeviceId(const char* text, int* id)
{
    if (!text || !text[0])
        return false;
    char* end = nullptr;
    long value = strtol(text, &end, 10);
    if (*end != '\0' || value < 0 || value >= kDeviceSlots)
        return false;
    *id = static_cast<int>(value);
    return true;
}

}  // namespace

BoardCtrl::BoardCtrl(MdmCtrl* owner) : m_owner(owner) {}

BoardCtrl::~BoardCtrl()
{
    // Slot by slot, each emptied before its device goes, so a destructor that still sends
    // or unsubscribes finds a consistent table and a live event manager.
    for (int id = 0; id < kDeviceSlots; ++id) {
        std::unique_ptr<Device> device = std::move(m_devices[id]);
        device.reset();
    }
    m_event_mgr.reset();
}

BoardCtrl* BoardCtrl::Acquire(MdmCtrl* owner)
{
    if (!s_instance)
        s_instance = new BoardCtrl(owner);
    ++s_instance->m_references;
    return s_instance;
}

BoardCtrl* BoardCtrl::Instance()
{
    return s_instance;
}

void BoardCtrl::Release()
{
    PrintLevel(0, "BoardCtrl object Ref. count: %d\n", m_references);
    if (--m_references > 0)
        return;
    PrintLevel(0, "Deleting BoardCtrl object\n");
    if (s_instance == this)
        s_instance = nullptr;
    delete this;
}

int BoardCtrl::UpstreamModeOf(Options* options)
{
    return UpstreamModeOfOptions(options);
}

const char* BoardCtrl::GetDeviceName(int id)
{
    return DeviceName(id);
}

void BoardCtrl::ReadProductMode()
{
    Group* group = m_options ? m_options->GetGroup("OPTIONS_FILE") : nullptr;
    const char* mode = GetOptionString(group, "product_mode", "");
    if (!mode[0])
        mode = "corvane_scpc";
    m_product_mode = strcmp(mode, "dvbs2") == 0 ? kProductModeDvbs2 : kProductModeDefault;
}

void BoardCtrl::ReadUpstreamMode()
{
    m_upstream_mode = UpstreamModeOf(m_options);
}

bool BoardCtrl::CreateDevices(std::initializer_list<int> ids)
{
    for (int id : ids) {
        std::unique_ptr<Device> device = MakeDevice(DeviceClassName(id), this, id, m_board_type);
        if (!device)
            return false;
        SetDevice(id, std::move(device));
    }
    return true;
}

bool BoardCtrl::CreateRx1Path()
{
    bool made = true;
    if (m_board_type == kZenta)
        made = CreateDevices({DEV_RX1_PLL, DEV_RX1_EXPBRD, DEV_RX1_EXPPCI});
    else if (m_board_type == kPellam)
        made = CreateDevices({DEV_RX1_GDC, DEV_RX1_STV0900, DEV_RX1_STB6100});
    else if (m_board_type == kOstro)
        made = CreateDevices({DEV_RX1_PLL, DEV_RX1_STV0900, DEV_RX1_STV6111});
    return made && CreateDevices({DEV_RX1_CRYPT});
}

bool BoardCtrl::CreateTxCommonPath()
{
    if (!CreateDevices({DEV_TX_TXCTRL, DEV_TX_LFC, DEV_TX_IQOFFSET, DEV_TX_IQPATTERN,
                        DEV_TX_IQPHASE, DEV_TX_POWER, DEV_TX_DDS, DEV_TX_ODU}))
        return false;
    return m_upstream_mode != kUpstreamScpc || CreateDevices({DEV_TX_LFO, DEV_TX_SCPCFLL});
}

bool BoardCtrl::CreateTxPath()
{
    if (m_board_type == kZenta)
        return CreateDevices({DEV_TX_SYNTH, DEV_TX_PLL, DEV_TX_EXPBRD, DEV_TX_CRYPT});
    if (m_board_type == kPellam)
        return CreateDevices({DEV_TX_SYNTH});
    if (m_board_type == kOstro)
        return CreateDevices({DEV_TX_ADRF6755});
    return true;
}

void BoardCtrl::CreateEventMgr()
{
    if (!m_event_mgr)
        m_event_mgr = std::make_unique<EventMgr>();
    m_event_mgr->RegisterConsole();
    for (int id = 0; id < kDeviceSlots; ++id)
        if (m_devices[id])
            m_devices[id]->Create(m_options);
}

void BoardCtrl::InitAndSubscribeDevices()
{
    for (int id = 0; id < kDeviceSlots; ++id)
        if (m_devices[id])
            m_devices[id]->Init();
    for (int id = 0; id < kDeviceSlots; ++id)
        if (m_devices[id])
            m_devices[id]->Subscribe();
}

bool BoardCtrl::ProgramDevices(Options* options)
{
    if (!options)
        return false;
    m_options = options;
    m_board_type = GetPlatformFamily();
    ReadProductMode();
    ReadUpstreamMode();

    if (!CreateDevices({DEV_COMMON_EXT})) {
        PrintLevel(0, "ProgramExtIntf  failed\n");
        return false;
    }
    if (!CreateDevices({DEV_COMMON_HDLC, DEV_COMMON_FAN})) {
        PrintLevel(0, "ProgramCommonDevices failed\n");
        return false;
    }
    if (!CreateDevices({DEV_RX1_RXCTRL, DEV_RX1_SYNTH, DEV_RX1_AMBRETT, DEV_RX1_AGC, DEV_RX1_AGCFE,
                        DEV_RX1_DIAG, DEV_RX1_DDS, DEV_RX1_ODU})) {
        PrintLevel(0, "CreateRx1CommonPath failed\n");
        return false;
    }
    if (!CreateRx1Path()) {
        PrintLevel(0, "CreateRx1Path failed\n");
        return false;
    }
    if (!CreateTxCommonPath()) {
        PrintLevel(0, "CreateTxCommonPath failed\n");
        return false;
    }
    if (!CreateTxPath()) {
        PrintLevel(0, "CreateTxPath failed\n");
        return false;
    }
    CreateEventMgr();
    InitAndSubscribeDevices();
    return true;
}

bool BoardCtrl::ReloadDevices()
{
    for (int id = 0; id < kDeviceSlots; ++id)
        if (m_devices[id] && !m_devices[id]->Reload())
            return false;
    return true;
}

bool BoardCtrl::StartDevices()
{
    for (int id = 0; id < kDeviceSlots; ++id)
        if (m_devices[id])
            m_devices[id]->Start();
    static bool registered = false;  // the command tree keeps a command for good
    if (!registered)
        registered = RegisterHwCommand("dumpreg", "Dump register Values", kHwDebugCommandMask, true,
                                       DumpregCommand, nullptr);
    return true;
}

void BoardCtrl::ActivateDevice(int id)
{
    if (m_devices[id])
        m_devices[id]->ActivateTimer();
}

bool BoardCtrl::ActivateTimer()
{
    for (int id : {DEV_RX1_AMBRETT, DEV_RX1_RXCTRL, DEV_RX1_DIAG, DEV_TX_TXCTRL, DEV_TX_LFC})
        ActivateDevice(id);
    if (m_board_type == kPellam)
        ActivateDevice(DEV_RX1_GDC);
    if (m_upstream_mode == kUpstreamScpc && m_board_type != kOstro)
        ActivateDevice(DEV_TX_SCPCFLL);
    if (m_board_type == kZenta || m_board_type == kOstro) {
        Device* fan = m_devices[DEV_COMMON_FAN].get();
        if (!fan || !fan->ActivateTimer())
            PrintLevel(0, "\nBoardCtrl::ActivateTimer(): Error activating timer for "
                          "DEV_COMMON_FAN\n");
    }
    return true;
}

bool BoardCtrl::HasDevice(int id) const
{
    return GetDevice(id) != nullptr;
}

Device* BoardCtrl::GetDevice(int id) const
{
    return id >= 0 && id < kDeviceSlots ? m_devices[id].get() : nullptr;
}

void BoardCtrl::SetDevice(int id, std::unique_ptr<Device> device)
{
    if (id <= 0 || id >= kDeviceSlots)
        return;
    std::unique_ptr<Device> old = std::move(m_devices[id]);
    m_devices[id] = std::move(device);
    old.reset();
}

void BoardCtrl::DumpDevice(int id)
{
    if (Device* device = GetDevice(id))
        device->DumpRegisters();
}

void BoardCtrl::ListDevices(Writable& out) const
{
    for (int id = 0; id < kDeviceSlots; ++id)
        if (m_devices[id])
            out.Printf("Device id %d name %s\n", id, DeviceName(id));
}

ExtIntf* BoardCtrl::GetExtIntf() const
{
    auto* device = dynamic_cast<ExtDevice*>(GetDevice(DEV_COMMON_EXT));
    return device ? device->GetExtIntf() : nullptr;
}

bool BoardCtrl::EnableAntennaPointer(bool on)
{
    SetDevice(DEV_COMMON_ANTENNA, nullptr);
    if (!on)
        return false;
    std::unique_ptr<Device> device =
        MakeDevice(DeviceClassName(DEV_COMMON_ANTENNA), this, DEV_COMMON_ANTENNA, m_board_type);
    if (!device)
        return false;
    Device* pointer = device.get();
    SetDevice(DEV_COMMON_ANTENNA, std::move(device));
    pointer->Create(m_options);
    pointer->Init();
    pointer->Reload();
    pointer->Subscribe();
    pointer->Start();
    return true;
}

bool BoardCtrl::ActivateAntennaPointer()
{
    ActivateDevice(DEV_COMMON_ANTENNA);
    return true;
}

bool BoardCtrl::RegisterEvent(int event, int listener)
{
    return m_event_mgr && m_event_mgr->Register(event, listener);
}

bool BoardCtrl::SubscribeEvent(int event, int sender)
{
    return m_event_mgr && m_event_mgr->Subscribe(event, sender);
}

bool BoardCtrl::SubscribeEventTo(int event, int sender, int listener)
{
    return m_event_mgr && m_event_mgr->SubscribeTo(event, sender, listener);
}

void BoardCtrl::UnsubscribeEvent(int event, int sender)
{
    if (m_event_mgr)
        m_event_mgr->Unsubscribe(event, sender);
}

void BoardCtrl::UnregisterEvent(int event, int sender)
{
    if (m_event_mgr)
        m_event_mgr->Unsubscribe(event, sender);
}

void BoardCtrl::UnsubscribeEventFrom(int event, int sender, int listener)
{
    if (m_event_mgr)
        m_event_mgr->UnsubscribeFrom(event, sender, listener);
}

bool BoardCtrl::SendEvent(int event, int sender, int receiver, void* data)
{
    Device* device = GetDevice(receiver);
    if (device && device->HandleEvent(event, data))
        return true;
    PrintLevel(6, "\nSend Event Failed\nFailed Event:%d\n:: Sender      :%s\nReceiver    :%s\n",
               event, DeviceName(sender), DeviceName(receiver));
    CountSendEventFailure();
    return false;
}

void BoardCtrl::RunDumpreg(Writable& out, int argc, char** argv)
{
    const char* command = argc >= 2 ? argv[1] : nullptr;
    if (!command) {
        out.Printf("Usage:\tdevice [#]|display\n");
    } else if (strcasecmp(command, "display") == 0) {
        ListDevices(out);
    } else if (strcasecmp(command, "device") == 0) {
        int id;
        if (argc >= 3 && ParseDeviceId(argv[2], &id))
            DumpDevice(id);
    } else {
        out.Printf("Usage:\tdevice [#]|display\n");
    }
}

}  // namespace Corvane
