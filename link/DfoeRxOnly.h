// DfoeRxOnly ("DFOE Rx-Only"): takes the hub's receive-only records on a remote that is
// not (or not yet) in the network. The remote out-of-band layer hands it every control
// packet (address 0x7FFD) whose control word is 0x7FDC0000, or tells it that such a packet
// was refused because the remote is in the network.
//
// Record message, after the 6-byte link header: 1 byte not read, the 4-byte DID of the
// addressed unit, then any number of 5-byte records (option 0, 2-byte base, 2-byte
// bitmap), big-endian. A message for another DID changes nothing; each record of this
// unit's message goes to the filter (McastFilter::UpdateMcastConfig) in order; an unknown
// option ends the message (the records before it stay applied), a cut record is an error.
//
// Console ("dfoerxonly"): stats [...] | debug on|off|<level>.
//
// Event-loop thread only.
#pragma once

#include <cstdint>

#include "config/ParamSet.h"
#include "runtime/MemberSet.h"
#include "runtime/String.h"

namespace Corvane {

struct MssgBuf;
class McastFilter;
class Writable;

namespace Console {
class Command;
class Session;
}

class DfoeRxOnly : public MemberSet {
public:
    enum Stat { kPacketsReceived, kPacketsRejected, kPacketsErrors, kStatCount };

    DfoeRxOnly(const char* name, uint32_t own_did);
    ~DfoeRxOnly() override;

    void SetFilter(McastFilter* filter) { m_filter = filter; }
    const char* GetName() const { return m_name.Text(); }

    // Always takes the buffer (released) and returns true.
    bool ProcessRxOnlyMessage(MssgBuf* buf);
    // Counts the refusal; the caller keeps the buffer.
    void RejectInNetwork();

    // The console words after the command's name; the caller checked the session.
    void Command(Writable* out, int argc, char** argv);

    ParamSet& GetStats() { return m_stats; }
    long Count(Stat s) const { return m_stats.GetWord(s); }

private:
    void Process(MssgBuf* buf);

    ParamSet m_stats;
    ParamValue m_stat_values[kStatCount];
    string m_name;
    uint32_t m_own_did;
    McastFilter* m_filter = nullptr;
};

// The "dfoerxonly" console handler of the remote (context: the handler; nothing when the
// CSP check refuses the session) and its registration: mask 4, help "Rx-Only Dynamic
// Features and Options exchange"; the registered command is returned for its owner to withdraw.
int DfoeRxOnlyConsoleCommand(void* context, Console::Session* session, int argc, char** argv);
Console::Command* RegisterDfoeRxOnlyConsole(DfoeRxOnly* handler);

}  // namespace Corvane
