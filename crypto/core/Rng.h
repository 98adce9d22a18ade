// The program's random source. Keys, IVs, challenges and salts come from GetRandomBytes,
// which draws from one process-wide generator: a FIPS_RNG over the crypto library's
// generator in normal operation. A weak generator over rand () (refused in FIPS mode), a
// reseed from a fixed block and readers of the system's random devices with a continuous
// output test complete the interface; nothing in the program needs the last three.
//
// The crypto library in use has no FIPS provider here, so EnterFipsRngMode does not switch
// it into a FIPS mode: it checks that the default generator is seeded and draws once, and
// fails as a failed switch would.
//
// Everything runs on the event-loop thread; there is no lock. The RSA key-generation
// thread draws inside the crypto library, not through this module.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/String.h"

namespace Corvane {

class RNG {
public:
    virtual ~RNG();
    virtual bool GetBytes(uint8_t* buffer, size_t count) = 0;
    // Accepts the function and keeps nothing: no generator here calls it.
    virtual bool SetFailureCallback(void (*callback)());
    virtual bool IsHealthy() const;  // false in the base
    virtual const char* TypeName() const = 0;
};

// The crypto library's generator. Healthy when made; afterwards the success of the last draw.
class FIPS_RNG : public RNG {
public:
    bool GetBytes(uint8_t* buffer, size_t count) override;
    bool IsHealthy() const override { return m_healthy; }
    const char* TypeName() const override { return "FIPS_RNG"; }

private:
    bool m_healthy = true;
};

// rand (): one 32-bit word in host order per 4 bytes, the low byte of one value for each
// byte left. Never fails, never healthy.
class NON_RNG : public RNG {
public:
    bool GetBytes(uint8_t* buffer, size_t count) override;
    const char* TypeName() const override { return "NON_RNG"; }
};

// Makes a FIPS_RNG the current generator unless one exists (then true at once, nothing
// logged). Logs "Using %s\n" with the crypto library's version text first; a library whose
// generator is not seeded or fails a draw prints its error queue to standard error and
// gives false.
bool EnterFipsRngMode(string& error);
// Fills the buffer from the current generator, creating the FIPS_RNG first when there is
// none. False when that fails or the draw fails.
bool GetRandomBytes(void* buffer, size_t count);
// The same bytes for per-packet IVs, without a draw per packet: they come from a pool of
// kRandomPoolBytes that is filled from the current generator (GetRandomBytes) when it runs
// dry. The pool is wiped and emptied whenever the generator is made, replaced or seeded, so
// that no byte drawn before a reseed is handed out after it; bytes handed out are wiped from
// the pool. Requests above a quarter of the pool go to GetRandomBytes directly. False when
// the draw fails (the pool then stays empty).
constexpr size_t kRandomPoolBytes = 4096;
bool GetBufferedRandomBytes(void* buffer, size_t count);
// Hands the function to the current generator; false without one.
bool SetRngFailureCallback(void (*callback)());
// Replaces the current generator by a fresh FIPS_RNG and adds a fixed 64-byte block to the
// library's state; false ("FIPS_RNG failed contiunous RNG check") when it is not healthy.
bool ReseedFipsRng(string& error);
// Replaces the current generator by a NON_RNG; refused in FIPS mode ("Cannot use WEAK_RAND
// in FIPS modes"), the generator then unchanged.
bool UseWeakRng(string& error);
// Adds the bytes to the library's generator state; empties the error text; true.
bool SeedFipsRng(RNG* generator, const void* bytes, size_t count, string& error);
// The current generator, or null.
RNG* CurrentRng();

// Read exactly count bytes from "/dev/random" / "/dev/urandom". Failures: "Failed to open OS
// random source: %s", "Failed to get random seed data: %s" (a short read without a stream
// error fails with the text untouched).
bool ReadRandomDevice(void* buffer, size_t count, string& error);
bool ReadUrandomDevice(void* buffer, size_t count, string& error);

// The continuous output test over 16-byte blocks: each output byte is compared with the byte
// at its position in the block before; a block is judged when the byte after it arrives,
// and fails when no byte of it differed.
class ContinuousRngTest {
public:
    static const size_t kBlock = 16;
    bool IsInitialised() const { return m_initialised; }
    // The first block, the reference for the first output.
    void Start(const uint8_t* first_block);
    // Runs the bytes through the test; false at the first byte that follows a failed block.
    bool Check(const uint8_t* bytes, size_t count);

private:
    bool m_initialised = false;
    uint8_t m_previous[kBlock] = {};
    size_t m_position = 0;
    bool m_differs = false;
};

// count bytes of "/dev/random" under the process-wide continuous test; on a failed block
// "OS_GenerateSeedBytesCONTRNGD: cont rng failed".
bool OS_GenerateSeedBytesCONTRNGD(void* buffer, size_t count, string& error);

}  // namespace Corvane
