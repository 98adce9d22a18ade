// The board control: the board's device table. One process-wide, reference-counted object
// (Acquire / Release) that makes the devices of the board family and operating mode, drives
// them through their life-cycle steps (hw/Device.h), delivers device events between them,
// and offers the "dumpreg" and "evtmgr" debugging consoles.
//
// Devices: 64 slots indexed by device id (hw/DeviceIds.h); slot 0 and every id outside 0 to
// 63 are empty. Each device is made by its class name through the device registry
// (hw/DeviceFactory.h). ProgramDevices makes the board's set in these steps, stopping with
// the step's message at the first device that cannot be made (devices already made stay):
//   ExtDevice 1                                          "ProgramExtIntf  failed\n"
//   HdlcDevice 12, FanDevice 11                          "ProgramCommonDevices failed\n"
//   47, 33, 36, 34, 35, 37, 38, 32                       "CreateRx1CommonPath failed\n"
//   board 1: 41, 39, 40; board 4: 45, 43, 44;
//   board 6: 41, 43, 46; every board: 42                 "CreateRx1Path failed\n"
//   31, 21, 19, 20, 18, 24, 22, 16; SCPC also 28, 29     "CreateTxCommonPath failed\n"
//   board 1: 17, 25, 23, 26; board 4: 17; board 6: 30   "CreateTxPath failed\n"
// then makes the event manager (registering "evtmgr"), runs Create on every device, then
// Init on every device, then Subscribe on every device, all in id order, their results
// ignored. The second receive chain (48 to 63) is never made.
//
// Delivery (SendEvent) is a direct synchronous call of the receiver's HandleEvent; the event
// manager is not consulted. A false answer or an empty slot logs (level 6) "\nSend Event
// Failed\nFailed Event:%d\n:: Sender      :%s\nReceiver    :%s\n", counts one failed send
// (hw/EventMgr.h) and gives false; the sender's block is then as it prepared it.
//
// Modes, from [OPTIONS_FILE]: product mode 2 when product_mode is "dvbs2", else 1 (absent
// or empty reads "corvane_scpc"); upstream mode 1 (SCPC return) when upstream_product_mode
// is exactly "corvane_scpc", else 2 (TDMA), also when absent.
//
// Main thread only.
#pragma once

#include <initializer_list>
#include <memory>

#include "hw/DeviceIds.h"

namespace Corvane {

class Device;
class EventMgr;
class ExtIntf;
class MdmCtrl;
class Options;
class Writable;

enum ProductMode : int { kProductModeDefault = 1, kProductModeDvbs2 = 2 };
enum UpstreamMode : int { kUpstreamScpc = 1, kUpstreamTdma = 2 };

class BoardCtrl {
public:
    // Makes the table on first use (every slot empty) with the given owner; every call adds
    // one reference.
    static BoardCtrl* Acquire(MdmCtrl* owner);
    // The process-wide object, or null.
    static BoardCtrl* Instance();
    // Logs (level 0) "BoardCtrl object Ref. count: %d\n" with the count before; the last
    // reference logs "Deleting BoardCtrl object\n" and deletes every device and the table.
    void Release();

    // The upstream mode that options give ([OPTIONS_FILE] upstream_product_mode).
    static int UpstreamModeOf(Options* options);
    // The device-id name ("" for an id without one).
    static const char* GetDeviceName(int id);

    bool ProgramDevices(Options* options);
    void ReadProductMode();
    void ReadUpstreamMode();
    // Reload on every present device in id order; false at the first that fails (the rest
    // are not reloaded).
    bool ReloadDevices();
    // Start on every present device (results ignored), then registers "dumpreg". True.
    bool StartDevices();
    // The periodic work: 36, 47, 37, 31, 21; board 4 also 45; SCPC on boards other than 6
    // also 29; boards 1 and 6 also 11, logging
    // "\nBoardCtrl::ActivateTimer(): Error activating timer for DEV_COMMON_FAN\n" when it
    // answers false. True.
    bool ActivateTimer();

    bool HasDevice(int id) const;
    Device* GetDevice(int id) const;
    // Puts a device into a slot, deleting the one there (null empties it). For the
    // programming steps and for tests; an id outside 1 to 63 is ignored.
    void SetDevice(int id, std::unique_ptr<Device> device);
    void DumpDevice(int id);
    // "Device id %d name %s\n" for every present device in id order.
    void ListDevices(Writable& out) const;
    // The device-1 control, when an ExtDevice holds slot 1.
    ExtIntf* GetExtIntf() const;

    // On: makes AntennaPointerDevice into slot 13 (replacing one there) and runs Create,
    // Init, Reload, Subscribe, Start on it; true, or false when it cannot be made. Off:
    // deletes it and answers false.
    bool EnableAntennaPointer(bool on);
    // The antenna pointer device's ActivateTimer when it exists. True.
    bool ActivateAntennaPointer();

    bool RegisterEvent(int event, int listener);
    bool SubscribeEvent(int event, int sender);
    bool SubscribeEventTo(int event, int sender, int listener);
    void UnsubscribeEvent(int event, int sender);
    void UnregisterEvent(int event, int sender);
    void UnsubscribeEventFrom(int event, int sender, int listener);

    bool SendEvent(int event, int sender, int receiver, void* data);

    // The "dumpreg" command: display | device <id>.
    void RunDumpreg(Writable& out, int argc, char** argv);

    MdmCtrl* GetOwner() const { return m_owner; }
    EventMgr* GetEventMgr() const { return m_event_mgr.get(); }
    Options* GetOptions() const { return m_options; }
    int GetBoardType() const { return m_board_type; }
    int GetProductMode() const { return m_product_mode; }
    int GetUpstreamMode() const { return m_upstream_mode; }

private:
    explicit BoardCtrl(MdmCtrl* owner);
    ~BoardCtrl();

    // Makes the devices of the ids into their slots; false at the first that cannot be made.
    bool CreateDevices(std::initializer_list<int> ids);
    bool CreateRx1Path();
    bool CreateTxCommonPath();
    bool CreateTxPath();
    void CreateEventMgr();
    void InitAndSubscribeDevices();
    void ActivateDevice(int id);

    MdmCtrl* m_owner;
    std::unique_ptr<Device> m_devices[kDeviceSlots];
    std::unique_ptr<EventMgr> m_event_mgr;
    Options* m_options = nullptr;
    int m_board_type = 0;
    int m_product_mode = kProductModeDefault;
    int m_upstream_mode = kUpstreamTdma;
    int m_references = 0;
};

}  // namespace Corvane
