// PVDID: the 32-bit device identifier (DID) by which the hub and the management system know
// every device of the network. It packs a model number and a serial number:
//
//   narrow form (models up to 127, and 1024):  model << 18 | serial & 0x3ffff
//   wide form (models 128 and above but 1024): (model - 126) << 24 | serial & 0xffffff
//
// and decodes a DID as narrow when it is below 0x2000000 or its bits 31-18 hold 1024, as
// wide otherwise. Model 1025 (unknown) is encoded as model 1 when the serial number is 0 or
// above 3000, else as model 0. The wide encoding of model 142 (PVVerRESERVED) would be the
// narrow encoding of model 1024, so that model has no encoding of its own: it is encoded
// in the wide form anyway and decodes as whatever the DID reads as.
//
// Every operation that changes the model or the serial number keeps the DID equal to their
// encoding (assignDID excepted, which stores a received DID as it is). Comparisons look at
// the DIDs only.
//
// The unit's own identifier is one process-wide PVDID (model 1025, serial 0, DID 0 until
// start-up stores the board's with SetDeviceDID); it is read without locks.
#pragma once

#include <cstdint>

#include "runtime/String.h"

namespace Corvane {

// A model number. The named values are the ones with a meaning of their own; any other
// 32-bit value is a model number as well.
enum EPlovarinVersionType : int32_t {
    PVVerRESERVED = 142,            // no encoding of its own (see above)
    PVVerProtocolProcessor = 1024,  // narrow form despite its size
    PVVerUnknown = 1025,            // the model of a default-constructed identifier
};

class PVDID {
public:
    // Model 1025, serial 0, DID 0.
    PVDID();
    PVDID(const PVDID& other) = default;
    PVDID& operator=(const PVDID& other) = default;
    // Decoded with fromDID and encoded again (which leaves every decodable DID unchanged).
    explicit PVDID(uint32_t did);
    // Model 1025 is stored as 1 or 0 as the encoding would use it.
    PVDID(int serial, int model);
    virtual ~PVDID();

    // Decodes the DID, stores model and serial, and encodes them again.
    void setDID(uint32_t did);
    // Stores the DID as it is, with the model and serial it decodes to.
    void assignDID(uint32_t did);

    uint32_t getDID() const { return m_did; }
    operator int() const { return static_cast<int>(m_did); }
    operator unsigned() const { return m_did; }
    EPlovarinVersionType getModel() const { return m_model; }
    int getSerial() const { return m_serial; }
    // The platform family of the model: 2, 1, 4, 6 or 0.
    int getFamily() const { return FamilyOfModel(m_model); }
    // The model's name, empty when the model has none.
    string getModelName() const;
    // "%s.%d": the model's name and the serial number.
    void toString(string& out) const;

    static uint32_t toDID(int model, int serial);
    static void fromDID(uint32_t did, int& model, int& serial);
    static int modelFromDID(uint32_t did);
    // The family by this identifier's table: 2 for 100-102, 134, 135; 1 for 103-105, 129,
    // 132; 4 for 128, 133; 6 for 146; 0 otherwise.
    static int FamilyOfModel(int model);
    // The name of a model number; "" when the table has none. Never null.
    static const char* NameOfModel(int model);

    friend bool operator==(const PVDID& a, const PVDID& b) { return a.m_did == b.m_did; }
    friend bool operator!=(const PVDID& a, const PVDID& b) { return a.m_did != b.m_did; }
    friend bool operator==(const PVDID& a, uint32_t did) { return a.m_did == did; }
    friend bool operator!=(const PVDID& a, uint32_t did) { return a.m_did != did; }
    friend bool operator==(uint32_t did, const PVDID& a) { return a.m_did == did; }
    friend bool operator!=(uint32_t did, const PVDID& a) { return a.m_did != did; }
    friend bool operator==(const PVDID& a, int did)
    {
        return a.m_did == static_cast<uint32_t>(did);
    }
    friend bool operator!=(const PVDID& a, int did)
    {
        return a.m_did != static_cast<uint32_t>(did);
    }
    friend bool operator==(int did, const PVDID& a)
    {
        return a.m_did == static_cast<uint32_t>(did);
    }
    friend bool operator!=(int did, const PVDID& a)
    {
        return a.m_did != static_cast<uint32_t>(did);
    }

private:
    void Store(int model, int serial);

    EPlovarinVersionType m_model;
    int32_t m_serial;
    uint32_t m_did;
};

// The unit's own identifier: a copy, and its DID.
PVDID GetDeviceDID();
uint32_t GetDeviceDIDNumber();
// Replaces model, serial and DID of the unit's own identifier (main thread, at start-up).
void SetDeviceDID(const PVDID& did);

}  // namespace Corvane
