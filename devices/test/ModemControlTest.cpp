// The modem control's own operations (hw's ExtIntf, the real sender of these events) against
// the real board devices: what one side writes into a block the other must read from the
// same slot, so every setter is read back through its getter and the register file between.
#include <cstring>
#include <functional>
#include <pty.h>
#include <unistd.h>

#include "devices/test/DevicesTestBoard.h"
#include "hw/ExtIntf.h"
#include "hw/SerialAntennaCtrl.h"
#include "runtime/test/LogCapture.h"

namespace Corvane {
namespace {

// Each prefix ends in a slash, so a file name can be appended directly. Program makes the
// directories before the board is programmed.
const std::string kTxCrypt = "/proc/fpga/crypt/tx/";
const std::string kRxCrypt = "/proc/fpga/crypt/rx1/";
const std::string kLnb = "/sys/bus/i2c/devices/0-0008/";

// Leaves the real modem control in slot 1, so the inherited modem pointer stays null and these
// tests have no scripted device there to inspect or to give answers.
class ModemControlTest : public DevicesTestBoard {
protected:
    // Programs a board and returns its modem control, with an empty journal so that a test sees
    // only its own writes. The pointer comes from the current board: after board->Release() a test
    // takes a new one from a second call, as the fan checks do.
    ExtIntf* ProgramModem(int model, const char* options = kTdma)
    {
        // The last argument is what keeps the real ExtDevice; with the default, a ScriptedDevice
        // would take its place before the reload.
        Program(model, options, nullptr, true);
        ExtIntf* ext = board->GetExtIntf();
        // An ASSERT cannot be used in a function that returns a value, so this only records the
        // failure. The callers assert on the pointer again before they use it.
        EXPECT_NE(nullptr, ext);
        files.ClearJournal();
        return ext;
    }
};

// A setter and its getter over one register file: set(value) leaves the value in the file
// and get() answers it; set(0) then reads back 0.
struct RoundTrip {
    const char* name;
    // The full path, with the slot number as suffix where the register has one file per slot. The
    // contents are compared as decimal text.
    std::string file;
    // Never 0 in the table, because the second half of the check writes 0 and must see a change.
    uint32_t value;
    // Takes a number for every row; the flag setters turn it into a bool with v != 0. Where a
    // setter reports success, the lambda checks that too.
    std::function<void(ExtIntf*, uint32_t)> set;
    // Widens flags to uint32_t, so that one comparison serves flags, ids and addresses.
    std::function<uint32_t(ExtIntf*)> get;
};

TEST_F(ModemControlTest, SettersAndGettersMeetInTheRegisterFiles)
{
    ExtIntf* ext = ProgramModem(103);
    ASSERT_NE(nullptr, ext);
    // The slot passed to an indexed setter is the suffix of its file: SetRxKeyIdValid(2, ...) must
    // reach keyidvalid-2. A slot lost on the way through the event block would leave the expected
    // file without the value.
    const RoundTrip cases[] = {
        {"tx active key id", kTxCrypt + "activekeyid", 3,
         [](ExtIntf* e, uint32_t v) { EXPECT_TRUE(e->SetTxActiveKeyId(v)); },
         [](ExtIntf* e) { return e->GetTxActiveKeyId(); }},
        {"tx active key valid", kTxCrypt + "activekeyvalid", 1,
         [](ExtIntf* e, uint32_t v) { EXPECT_TRUE(e->SetTxActiveKeyValid(v)); },
         [](ExtIntf* e) { return e->GetTxActiveKeyValid(); }},
        {"tx active acc key id", kTxCrypt + "activeacckeyid", 2,
         [](ExtIntf* e, uint32_t v) { EXPECT_TRUE(e->SetTxActiveAccKeyId(v)); },
         [](ExtIntf* e) { return e->GetTxActiveAccKeyId(); }},
        {"tx active acc key valid", kTxCrypt + "activeacckeyvalid", 1,
         [](ExtIntf* e, uint32_t v) { EXPECT_TRUE(e->SetTxActiveAccKeyValid(v)); },
         [](ExtIntf* e) { return uint32_t{e->GetTxActiveAccKeyValid()}; }},
        {"tx enc flag", kTxCrypt + "txencflag", 1,
         [](ExtIntf* e, uint32_t v) { e->SetTxEncFlag(v != 0); },
         [](ExtIntf* e) { return e->GetTxEncFlag(); }},
        {"rx enc flag", kRxCrypt + "encflag", 1,
         [](ExtIntf* e, uint32_t v) { e->SetRxEncFlag(v != 0); },
         [](ExtIntf* e) { return e->GetRxEncFlag(); }},
        {"mcfp enable", kRxCrypt + "mcfpenable", 1,
         [](ExtIntf* e, uint32_t v) { e->SetMcfpEnable(v != 0); },
         [](ExtIntf* e) { return e->GetMcfpEnable(); }},
        {"key id valid", kRxCrypt + "keyidvalid-2", 1,
         [](ExtIntf* e, uint32_t v) { EXPECT_TRUE(e->SetRxKeyIdValid(2, v != 0)); },
         [](ExtIntf* e) { return e->GetRxKeyIdValid(2); }},
        {"acc key id valid", kRxCrypt + "acckeyidvalid-1", 1,
         [](ExtIntf* e, uint32_t v) { EXPECT_TRUE(e->SetRxAccKeyIdValid(1, v != 0)); },
         [](ExtIntf* e) { return e->GetRxAccKeyIdValid(1); }},
        {"iv key id valid", kRxCrypt + "ivkeyidvalid-3", 1,
         [](ExtIntf* e, uint32_t v) { EXPECT_TRUE(e->SetIvKeyIdValid(3, v != 0)); },
         [](ExtIntf* e) { return e->GetIvKeyIdValid(3); }},
        {"mcfp dec key valid", kRxCrypt + "mcfpdeckeyvalid-0", 1,
         [](ExtIntf* e, uint32_t v) { EXPECT_TRUE(e->SetMcfpDecKeyValid(0, v != 0)); },
         [](ExtIntf* e) { return e->GetMcfpDecKeyValid(0); }},
        {"mcfp enc key valid", kRxCrypt + "mcfpenckeyvalid-1", 1,
         [](ExtIntf* e, uint32_t v) { EXPECT_TRUE(e->SetMcfpEncKeyValid(1, v != 0)); },
         [](ExtIntf* e) { return e->GetMcfpEncKeyValid(1); }},
        {"tx ifl dc", "/proc/cpld/tx/ifl-pwr-en", 1,
         [](ExtIntf* e, uint32_t v) { e->SetTxIflDC(v != 0); },
         [](ExtIntf* e) { return uint32_t{e->GetTxIflDC()}; }},
        // Sent to the receive side, which reads the transmit reference's file as well.
        {"tx ifl 10 MHz", "/proc/cpld/tx/ifl-10m-en", 1,
         [](ExtIntf* e, uint32_t v) { e->SetTxIfl10MHz(v != 0); },
         [](ExtIntf* e) { return uint32_t{e->GetTxIfl10MHz()}; }},
        {"rx ifl dc", kLnb + "enb", 1, [](ExtIntf* e, uint32_t v) { e->SetRxIflDC(v != 0); },
         [](ExtIntf* e) { return uint32_t{e->GetRxIflDC()}; }},
        {"rx ifl 10 MHz", "/proc/cpld/rx/ifl-10m-en", 1,
         [](ExtIntf* e, uint32_t v) { e->SetRxIfl10MHz(v != 0); },
         [](ExtIntf* e) { return uint32_t{e->GetRxIfl10MHz()}; }},
        {"lnb tone", kLnb + "ent", 1, [](ExtIntf* e, uint32_t v) { e->SetLnbTone(v != 0); },
         [](ExtIntf* e) { return uint32_t{e->GetLnbTone()}; }},
        {"hdlc address", "/proc/fpga/hdlc/address", 0x123,
         [](ExtIntf* e, uint32_t v) { e->SetHdlcAddress(static_cast<uint16_t>(v)); },
         [this](ExtIntf*) {
             // This row reads the file itself instead of calling a getter. The text is decimal, so
             // 0x123 is found as "291" and converted back to 291.
             return static_cast<uint32_t>(std::stoul(Read("/proc/fpga/hdlc/address")));
         }},
    };
    // One board serves all rows, and SCOPED_TRACE puts the row's name into a failure message,
    // since the line number is the same for each.
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        c.set(ext, c.value);
        // The file is checked before the getter is called. A setter and a getter that agreed on
        // the same wrong file would pass the next check, but not this one.
        EXPECT_EQ(std::to_string(c.value), Read(c.file));
        EXPECT_EQ(c.value, c.get(ext));
        // Writing 0 catches a getter with a fixed answer and a setter that can only switch a flag
        // on.
        c.set(ext, 0);
        EXPECT_EQ("0", Read(c.file));
        EXPECT_EQ(0u, c.get(ext));
    }
}

TEST_F(ModemControlTest, CountersKnownAnswersAndKeysThroughTheModemControl)
{
    ExtIntf* ext = ProgramModem(103);
    ASSERT_NE(nullptr, ext);
    // Counters: the getter answers the file; a reset answers it (where it returns) and
    // clears it.
    struct Counter {
        const char* name;
        std::string file;
        // Null where the row has no getter to check, as for mcfpencikec. A member function pointer
        // fits here as well as a lambda, because std::function calls it on the ExtIntf pointer it
        // is given.
        std::function<uint32_t(ExtIntf*)> get;
        std::function<uint32_t(ExtIntf*)> reset;  // null: the reset answers nothing
        // For resets without a return value. A row fills in this field or reset, or neither when
        // the register is only read, as for ivkeyid.
        std::function<void(ExtIntf*)> reset_only;
    } counters[] = {
        {"acc tx packets", kTxCrypt + "acctxpktcount", &ExtIntf::GetTxAccPktCount, nullptr,
         &ExtIntf::ResetTxAccPktCount},
        {"dcc tx discarded", kTxCrypt + "dcctxdiscardedpktcount",
         &ExtIntf::GetTxDccDiscardedPktCount, nullptr, &ExtIntf::ResetTxDccDiscardedPktCount},
        {"mcfp enc fkec", kRxCrypt + "mcfpencfkec", [](ExtIntf* e) { return e->GetMcfpEncFkec(); },
         [](ExtIntf* e) { return e->ResetMcastfpEncFkec(); }, nullptr},
        {"mcfp enc ikec", kRxCrypt + "mcfpencikec", nullptr,
         [](ExtIntf* e) { return e->ResetMcastfpEncIkec(); }, nullptr},
        {"mcfp integrity errors", kRxCrypt + "mcfpintegrityerrorcount",
         [](ExtIntf* e) { return e->GetMcfpIntegrityErrorCount(); },
         [](ExtIntf* e) { return e->ResetMcfpIntegrityErrorCount(); }, nullptr},
        {"fallow acc key errors", kRxCrypt + "fallowacckeyerr", &ExtIntf::GetRxFallowAccKeyErrors,
         nullptr, nullptr},
        {"iv key id", kRxCrypt + "ivkeyid", [](ExtIntf* e) { return e->GetIvKeyId(); }, nullptr,
         nullptr},
    };
    for (const Counter& c : counters) {
        SCOPED_TRACE(c.name);
        // Every row starts from the same known count, stored as decimal text the way the registers
        // hold it.
        files.Store(c.file, "1234");
        // The getter runs before the reset, which clears the file. The reset must then still
        // answer 1234, which also shows that reading does not clear the count.
        if (c.get) {
            EXPECT_EQ(1234u, c.get(ext));
        }
        if (c.reset) {
            // The answer is the count from before the clearing, so the reset has to read the file
            // before it writes 0.
            EXPECT_EQ(1234u, c.reset(ext));
        }
        if (c.reset_only)
            c.reset_only(ext);
        if (c.reset || c.reset_only) {
            EXPECT_EQ("0", Read(c.file));
        }
    }

    // Known-answer texts: word n of the block's 16 bytes, big-endian.
    const std::string text("\x01\x02\x03\x04\xa0\xb0\xc0\xd0\x11\x22\x33\x44\xf1\xf2\xf3\xf4", 16);
    // Both directions get the same text, so a row passes whichever of the two files its getter
    // reads; what is checked is the choice of word and the byte order.
    files.Store(kTxCrypt + "kat-text", text);
    files.Store(kRxCrypt + "kat-text", text);
    struct Kat {
        const char* name;
        std::function<uint32_t(ExtIntf*, uint32_t)> get;
    } kats[] = {
        {"tx cipher text", [](ExtIntf* e, uint32_t w) { return e->GetTxKatCipherText(w, 0); }},
        {"rx plain text", [](ExtIntf* e, uint32_t w) { return e->GetRxKatPlainText(w, 0); }},
        {"mcfp dec result", [](ExtIntf* e, uint32_t w) { return e->GetMcfpDecKatResult(w, 0); }},
        {"mcfp enc result", [](ExtIntf* e, uint32_t w) { return e->GetMcfpEncKatResult(w, 0); }},
        {"enc cipher text", [](ExtIntf* e, uint32_t w) { return e->GetKatEncCipherText(w, 0); }},
    };
    for (const Kat& k : kats) {
        SCOPED_TRACE(k.name);
        // Word 0 is bytes 0 to 3, with 01 as the highest byte.
        EXPECT_EQ(0x01020304u, k.get(ext, 0));
        // Word 3 is bytes 12 to 15. All four have their top bit set, so bytes widened as signed
        // chars would spoil the result.
        EXPECT_EQ(0xf1f2f3f4u, k.get(ext, 3));
    }

    // Key exports: the bytes as they are into the slot's file of each kind.
    uint8_t key[32];
    // The bytes run from 0xC0 to 0xDF without a repeat, so a shifted, reordered or shortened copy
    // cannot compare equal.
    for (size_t i = 0; i < sizeof key; ++i)
        key[i] = static_cast<uint8_t>(0xC0 + i);
    // The slot passed to each export is the suffix of the file it must fill, and the table varies
    // the slots from 0 to 3. The lambdas capture key by reference, so they must not outlive this
    // test body.
    struct Export {
        std::string file;
        std::function<bool(ExtIntf*)> send;
    } exports[] = {
        {kTxCrypt + "key-1", [&](ExtIntf* e) { return e->ExportTxKeyToFirmware(1, key, 32); }},
        {kTxCrypt + "acckey-2",
         [&](ExtIntf* e) { return e->ExportTxAccKeyToFirmware(2, key, 32); }},
        {kRxCrypt + "key-0", [&](ExtIntf* e) { return e->ExportRxKeyToFirmware(0, key, 32); }},
        {kRxCrypt + "acckey-3",
         [&](ExtIntf* e) { return e->ExportRxAccKeyToFirmware(3, key, 32); }},
        {kRxCrypt + "ivkey-1", [&](ExtIntf* e) { return e->ExportIvKeyToFirmware(1, key, 32); }},
        {kRxCrypt + "mcfpkey-2",
         [&](ExtIntf* e) { return e->ExportMcfpKeyToFirmware(2, key, 32); }},
        {kRxCrypt + "mcfpivkey-0",
         [&](ExtIntf* e) { return e->ExportMcastfpIvKeyToFirmware(0, key, 32); }},
    };
    for (const Export& x : exports) {
        SCOPED_TRACE(x.file);
        files.Store(x.file, "");
        EXPECT_TRUE(x.send(ext));
        char back[64] = {};
        // The buffer is larger than the key, so a count of exactly 32 also rules out extra bytes
        // after it. The key is raw binary, not text, hence memcmp below.
        ASSERT_EQ(32, files.Read(x.file.c_str(), back, sizeof back));
        EXPECT_EQ(0, memcmp(key, back, sizeof key));
    }
}

TEST_F(ModemControlTest, OutdoorUnitPowerAndFansThroughTheModemControl)
{
    ExtIntf* ext = ProgramModem(132);
    ASSERT_NE(nullptr, ext);
    ext->SetLnbVoltage(18);
    EXPECT_EQ(18, ext->GetLnbVoltage());
    // Both getters must follow the one setter.
    EXPECT_EQ(18, ext->GetChainLnbVoltage());
    ext->SetLnbVoltage(0);
    EXPECT_EQ(0, ext->GetLnbVoltage());
    // Model 132: the key line hold is the external disable input inverted.
    ext->SetTxKeyLineHold(false);
    EXPECT_TRUE(ext->GetTxExternalDisable());
    ext->SetTxKeyLineHold(true);
    EXPECT_FALSE(ext->GetTxExternalDisable());
    files.Store("/proc/cpld/tx/ifl-pwr-sts", "43981");  // 0xABCD
    // Despite its name the getter answers the whole 16-bit value, not a yes or no.
    EXPECT_EQ(0xABCD, ext->GetOdu12VPowerGood());
    ext->SetAlcdac(612);
    EXPECT_EQ("612", Read("/proc/fpga/txpower/alc-dac"));
    // The SSPA switch goes to the receive side, which leaves it alone.
    files.ClearJournal();
    ext->SetTxSspaSwitch(true);
    EXPECT_TRUE(Writes().empty());

    // Fans: the fan device asks the modem control whether the model has a fan board (132
    // has none: its fans are well whatever the mask says; 103 has one).
    files.Store("/proc/fpga/fan/fail-mask", "2");
    EXPECT_TRUE(ext->AreAllFansOk());
    // The first board goes before another model is programmed. The old ext is not used again; the
    // next line replaces it.
    board->Release();
    ext = ProgramModem(103);
    ASSERT_NE(nullptr, ext);
    // The mask has one bit per fan: 2 is binary 10, so fan 0 is well and fan 1 has failed. On this
    // model that single bit is enough to make AreAllFansOk false.
    files.Store("/proc/fpga/fan/fail-mask", "2");
    files.Store("/proc/fpga/fan/speed", "3100");
    EXPECT_TRUE(ext->IsFanOk(0));
    EXPECT_FALSE(ext->IsFanOk(1));
    EXPECT_EQ(3100u, ext->GetFanValue());
    EXPECT_FALSE(ext->AreAllFansOk());
    files.Store("/proc/fpga/fan/fail-mask", "0");
    EXPECT_TRUE(ext->AreAllFansOk());
}

TEST_F(ModemControlTest, ScpcLocalOscillatorThroughTheModemControl)
{
    // Replaces the default TDMA options, because the oscillator control tested here belongs to the
    // SCPC upstream mode.
    ExtIntf* ext = ProgramModem(
        103, "[OPTIONS_FILE]\nupstream_product_mode = corvane_scpc\n[LOCAL_FREQ_CTRL]\n"
             "lfo_correction_algo = 2\n");
    ASSERT_NE(nullptr, ext);
    EXPECT_TRUE(ext->IsLfoAvailable());
    EXPECT_EQ(2, ext->GetLfoAlgorithm());
    EventBlock ppb;
    ppb.Set(Slots::kInt0, int32_t{-1000});
    // The correction has to arrive first, since the calculation below scales the last ppb value
    // received.
    ASSERT_TRUE(Send(E_Event_ScpcDualClkPPB, DEV_TX_LFO, ppb));
    // -1000 ppb x (1400000000 >> 17) / 7630 = -1399.9: the offset, not the frequency.
    EXPECT_EQ(-1399, ext->ScpcCalculateLocalOffset(1400000000));
    // Answers the offset of the calculation just made, so it has to follow that call.
    EXPECT_EQ(-1399, ext->ScpcGetLocalFreqCorrection());
}

TEST_F(ModemControlTest, MobileHandshakeGoesToTheSerialPort)
{
    // A terminal stands in for the port (it has no modem lines: the DTR change is refused
    // and logged).
    int master = -1;
    int slave = -1;
    ASSERT_EQ(0, openpty(&master, &slave, nullptr, nullptr, nullptr));
    char name[64] = {};
    ASSERT_EQ(0, ttyname_r(slave, name, sizeof name));
    MakeDirs("/dev/");
    // The link puts the terminal under the test's root at the configured port name. It must exist
    // before ProgramModem, whose reload opens the port.
    ASSERT_EQ(0, symlink(name, (m_root + "/dev/ttyT67").c_str()));
    ExtIntf* ext = ProgramModem(
        128, "[MOBILE]\nis_mobile = 1\ntx_handshake_enabled = 1\ntx_handshake_port = /dev/ttyT67\n");
    ASSERT_NE(nullptr, ext);
    // Null if the options led to another kind of antenna control, which the assert below then
    // reports.
    auto* serial = dynamic_cast<SerialAntennaCtrl*>(ext->GetAntennaCtrl());
    ASSERT_NE(nullptr, serial);
    EXPECT_EQ("/dev/ttyT67", serial->GetPort());
    EXPECT_GE(serial->GetDescriptor(), 0);
    // Begins after the programming, so the text searched below comes from the event and not from
    // start-up.
    LogCapture log;
    EventBlock block;
    block.Set(Slots::kByte0, uint8_t{1});
    // Goes to the board directly because Send has the modem control as the sender, and here it is
    // the receiver. The event counts as delivered even though the port refuses the change; the
    // failure shows only in the log.
    EXPECT_TRUE(board->SendEvent(E_Event_AntennaSerialSetDTR, DEV_TX_TXCTRL, DEV_COMMON_EXT,
                                 block.Data()));
    EXPECT_TRUE(log.HasPart("AntennaCtrl: DTR set on /dev/ttyT67 failed")) << log.Text();

    // No such port: the reload fails and says why.
    LogCapture missing;
    EXPECT_FALSE(ext->Reload(MakeOptions(
        "[MOBILE]\nis_mobile = 1\ntx_handshake_enabled = 1\ntx_handshake_port = /dev/ttyNone\n")));
    EXPECT_TRUE(missing.HasPart("AntennaCtrl: cannot open /dev/ttyNone")) << missing.Text();
    // The master stays open until the port is no longer needed, as closing it would hang up the
    // slave side.
    close(master);
    close(slave);
}

}  // namespace
}  // namespace Corvane
