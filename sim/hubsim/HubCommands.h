// HubCommands: the hub's broadcast commands to its remotes, as the operator gives them to
// hubsim on one line ("command NAME ARGS"), encoded with the remote's own message classes.
// Numbers are decimal or 0x-hex (a DID is the addressed remote's, 0 every remote):
//   txodu DID dc|10m on|off          TxODUMsg (306): the BUC's DC supply or 10 MHz reference
//   rxodu DID dc|10m on|off          RxODUMsg (312): the LNB's DC supply or 10 MHz reference
//   txpower DID TENTHS               TxPowerMsg (307): reference carrier power, tenths of a dB
//   reset DID                        ResetMsg (309)
//   panic DID                        PanicMsg (65535)
//   flashdac DID                     FlashDACMsg (311): save the reference clock DAC value
//   stoptx DID 0|1                   StopTxMsg (355): 0 stops the transmitter, 1 lets it on
//   powermgmt DID sleep|wakeup|enable|disable|N   PowerMgmtMsg (359)
//   crosspol DID start|stop cw|pn|none MHZ TENTHS KSPS   CrossPolTestMsg (358): a test carrier
//   poweroffset DID NETWORK          PowerOffsetSyncMsg (183), no entries
//   enc 0|1                          ENCMsg (310)
//   huboffset 0|1                    HubOffsetMsg (253) with that flag
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Corvane {

// The network key (NetKeyMsg) is one of the certified messages, which need OpenSSL: its
// command is in HubNetKeyCommand.h.

// The encoded message of words (words[0] is "command"); false, with why in *error, when the
// words are not one of the commands above.
bool MakeHubCommand(const std::vector<std::string>& words, std::vector<uint8_t>* message,
                    std::string* error);

// A decimal or 0x-hex number from low to high, the whole text.
bool ParseHubNumber(const std::string& text, int64_t low, int64_t high, int64_t* out);

}  // namespace Corvane
