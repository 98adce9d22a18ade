// MdmCtrl: the process-wide root of the modem hardware, reference-counted. Acquire makes
// the one instance on first use (modem type "Hub_Rx_Slave") and adds a reference; Release
// takes one away and deletes the instance with the last.
//
// So far it carries only the modem-control interface: the ExtDevice stores the ExtIntf it
// makes here (and clears it when it goes), and an instance made after the board was
// programmed takes the current board's ExtIntf.
//
// Main thread only.
#pragma once

namespace Corvane {

class ExtIntf;

class MdmCtrl {
public:
    static MdmCtrl* Acquire();
    // The instance, or null; adds no reference.
    static MdmCtrl* Instance();
    void Release();

    ExtIntf* GetExtIntf() const { return m_ext; }
    void SetExtIntf(ExtIntf* ext) { m_ext = ext; }
    const char* GetModemType() const { return m_modem_type; }
    // The modem type (at most 255 characters kept); until the modem-control options set
    // it, tests do.
    void SetModemType(const char* type);
    // Role tests by the modem type, compared without regard to case: hub types
    // "Hub_RxTx_Solo", "Hub_RxTx_Master", "Hub_Rx_Slave", "Hub_Rx_Slave_With_TxNoise",
    // "Hub_Tx_Master", "Hub_Rx_Slave_FS_Repeater", "Hub_Standby"; remote types "Remote",
    // "Remote_Rx". Other types are neither.
    bool IsHubRole() const;
    bool IsRemoteRole() const;
    int GetReferenceCount() const;

private:
    MdmCtrl();
    ~MdmCtrl() = default;

    ExtIntf* m_ext = nullptr;  // owned by the ExtDevice
    char m_modem_type[256];
};

}  // namespace Corvane
