/*
 * Pins down, write by write, which register files the three board families touch, with what text
 * and in what order, and what their getters make of given file contents. Setter rows build an
 * object through Make, run one operation through the TxConfig interface, and compare the journal
 * of the fixture's files, rendered by Writes, with strings built by W. Getter tests go the other
 * way: they store text in a file and then read it through the object. Both sides share the files
 * member inherited from HwTestBoard, so the journal is cleared before each setter row, and text
 * stored early in a getter test still counts for the later steps of that test.
 */
#include "tx/txconfig/TxConfig.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hw/test/HwTestBoard.h"
#include "runtime/test/LogCapture.h"

namespace Corvane {
namespace {

// Gives the tests a directory tree that covers the three families, a factory keyed by family
// number, and a view of the write journal that can be compared as plain strings.
class TxConfigTest : public HwTestBoard {
protected:
    void SetUp() override
    {
        // The base fixture goes first because files and MakeDirs, which the rest of this method
        // and the tests rely on, come from it.
        HwTestBoard::SetUp();
        // Crosses four roots with one list of subdirectories, so many combinations exist that no
        // family uses; that is harmless and keeps one list. A setter answers true when its file
        // could be opened, so a register in a new subdirectory needs its name added here before a
        // row can expect true. Only directories are made, no register files, which is what lets
        // the getter test begin with missing files.
        for (const char* dir : {"/proc/fpga/scpc/tx/", "/proc/fpga/atdma/tx/", "/proc/fpga/pcibrd/",
                                "/proc/fpga/pci/brd-ctrl/"})
            for (const char* sub : {"general-control/",
                                    "general-status/",
                                    "count/",
                                    "hdlc/",
                                    "genctrl/",
                                    "mod-control/",
                                    "watchdog-control/",
                                    "enc/",
                                    "enc-config/",
                                    "spread-spectrum/",
                                    "tx-atten/",
                                    "common-control/",
                                    "predistortion-coeff/",
                                    "iq-pattern-sel/",
                                    "prog-dc-pattern/",
                                    "band-sel/",
                                    "key-line/",
                                    "ucp-freq-ctrl/",
                                    "ucp-freq-config/",
                                    "ucp-atten-ctrl/",
                                    "ucp-freq-adj-ctrl/",
                                    "ucp-pwr-attn-adj-ctrl/"})
                MakeDirs(std::string(dir) + sub);
        // Kept out of the shared list because the same name has two forms: on the Pellam board
        // directory ucp-phase-inc is a directory holding msb, while on Zenta it is a plain file
        // that a later test stores. Adding it to the list would put a directory where that Zenta
        // file has to go.
        MakeDirs(std::string("/proc/fpga/pci/brd-ctrl/ucp-phase-inc/"));
        // These two hold the registers reached by full path, the host-interface control and the
        // CPLD reference selectors, so they do not depend on family or mode.
        MakeDirs("/proc/fpga/pci/");
        MakeDirs("/proc/cpld/tx/");
    }

    // Hands the object out as a TxConfig, so an operation the family does not override lands in
    // the base class and answers false or 0. The mode is passed on unchecked; the tests use 0, 3
    // and 5 on purpose to get an object without a mode directory.
    static std::unique_ptr<TxConfig> Make(int family, int mode)
    {
        switch (family) {
        case 1:
            return std::make_unique<ZentaTxConfig>(mode);
        case 4:
            return std::make_unique<PellamTxConfig>(mode);
        // The tests use 6 for Ostro, but any number other than 1 and 4 ends up here, so a mistyped
        // family number in a row yields an Ostro object and not an error.
        default:
            return std::make_unique<OstroTxConfig>(mode);
        }
    }

    // Renders the journal as one "path=text" string per write, in journal order. Comparing the
    // whole vector therefore catches a missing, extra, repeated or reordered write as well as a
    // wrong value.
    std::vector<std::string> Writes() const
    {
        std::vector<std::string> out;
        for (const auto& w : files.Journal())
            out.push_back(w.path + "=" + w.text);
        return out;
    }
};

// Zenta's board directory. Each of these four prefixes ends in a slash, which W depends on since
// it adds none.
constexpr const char* Z = "/proc/fpga/pcibrd/";
// Shared by Pellam and Ostro, so a path under it does not tell which of the two families wrote it.
constexpr const char* P = "/proc/fpga/pci/brd-ctrl/";
// Mode 2 registers live here and mode 1 registers under the next one, for all three families.
constexpr const char* T = "/proc/fpga/atdma/tx/";
constexpr const char* S = "/proc/fpga/scpc/tx/";

// Builds the form that Writes produces. The value is literal text, not a number, so a row also
// fixes the formatting: -1 has to show up as 4294967295. Registers with a full path are spelled
// out in their rows instead.
std::string W(const char* dir, const char* name, const char* value)
{
    return std::string(dir) + name + "=" + value;
}

// Each row is one call on a new object. Rows come in pairs or triples where families differ: the
// same SetForceTxEnable(1) goes to tx-atten/force-tx-en on Zenta, common-control/force-txen on
// Pellam and common-control/force-tx-en on Ostro. The names differ by a single hyphen in places,
// so they must not be unified.
TEST_F(TxConfigTest, WritesOrdersAndEncodingsPerFamily)
{
    using Op = std::function<bool(TxConfig&)>;
    // Several rows pass values wider than the register. 70000 is 65536 + 4464, so a 16 bit
    // operation writes 4464. The step amount is also sign-extended: 40000 has bit 15 set, becomes
    // 40000 - 65536 = -25536, and is written as 4294941760. For 8 bit flags 0x101 counts as 1 and
    // 0x100 as 0, which is why the half dB row with 0x100 expects 2, the off value.
    struct Case {
        // Shown through SCOPED_TRACE on a failure; without it a failing row could not be told from
        // its neighbours, as the checks share the same two lines.
        const char* what;
        // The number Make understands: 1 Zenta, 4 Pellam, 6 Ostro.
        int family;
        // 1 or 2 selects the mode directory. The last rows use 3 and 0 to show the difference
        // between the families: Pellam in mode 3 loses its mode registers but still writes its
        // board registers, while Zenta in mode 0 has neither.
        int mode;
        // Takes the base class by reference, so one table can hold calls for families that
        // implement an operation and for those that do not. The watchdog rows fix how a double
        // becomes a word: 210.9 is cut to 210, and -3.0 gives 0. Converting a negative double
        // straight to an unsigned type is undefined in C++, so the negative case has to be handled
        // before the conversion.
        Op op;
        // False goes with an empty write list throughout the table, for one of two reasons: the
        // family does not override the operation, or the directory it needs is empty.
        bool result;
        // Some words are easier to check in hex: address 5 becomes 32773, 0x8005, so bit 15 is
        // added; keep-alive 0x12345 becomes 41797, 0xA345, so bit 16 is dropped and bit 15 set.
        // Order matters as much as value: the reference rows clear the other selector first, the
        // modulator reset writes 0 and then 1 to each of its two reset registers, and the TDMA
        // predistortion row pushes only after both coefficients are written.
        std::vector<std::string> writes;
    } cases[] = {
        {"hdlc",
         1,
         2,
         [](TxConfig& c) { return c.SetHdlcAddress(5); },
         true,
         {W(T, "hdlc/address", "32773")}},
        {"hdlc scpc",
         6,
         1,
         [](TxConfig& c) { return c.SetHdlcAddress(5); },
         true,
         {W(S, "hdlc/address", "32773")}},
        {"keep-alive 1 wide",
         4,
         2,
         [](TxConfig& c) { return c.SetKeepAlive1(0x12345); },
         true,
         {W(T, "KA1-data", "41797")}},
        {"keep-alive 2",
         6,
         2,
         [](TxConfig& c) { return c.SetKeepAlive2(); },
         true,
         {W(T, "KA2-data", "2146959360")}},
        {"step amount -1",
         1,
         2,
         [](TxConfig& c) { return c.SetUcpFqCfgStpAmt(-1); },
         true,
         {W(Z, "ucp-freq-config/step-amt", "4294967295")}},
        {"step amount 70000",
         1,
         2,
         [](TxConfig& c) { return c.SetUcpFqCfgStpAmt(70000); },
         true,
         {W(Z, "ucp-freq-config/step-amt", "4464")}},
        {"step amount 40000",
         6,
         2,
         [](TxConfig& c) { return c.SetUcpFqCfgStpAmt(40000); },
         true,
         {W(P, "ucp-freq-config/step-amt", "4294941760")}},  // bit 15 set: negative
        {"pellam step amount",
         4,
         2,
         [](TxConfig& c) { return c.SetUcpFqCfgStpAmt(70000); },
         true,
         {W(P, "ucp-freq-adj-step-amt", "4464")}},
        {"adj timer 70000",
         1,
         2,
         [](TxConfig& c) { return c.SetUcpFrqCtAjTmr(70000); },
         true,
         {W(Z, "ucp-freq-ctrl/adj-timer", "4464")}},
        {"pellam adj timer",
         4,
         2,
         [](TxConfig& c) { return c.SetUcpFrqCtAjTmr(70000); },
         true,
         {W(P, "ucp-freq-adj-timer", "4464")}},
        {"pellam atten steps",
         4,
         2,
         [](TxConfig& c) { return c.SetUcpAttenuationSteps(7); },
         true,
         {W(P, "ucp-pwr-attn-adj-ctrl/steps", "7")}},
        {"zenta atten reset 8 bit",
         1,
         2,
         [](TxConfig& c) { return c.ResetUcpAttenuation(0x101); },
         true,
         {W(Z, "ucp-atten-ctrl/reset", "1")}},
        {"ostro has no atten reset",
         6,
         2,
         [](TxConfig& c) { return c.ResetUcpAttenuation(1); },
         false,
         {}},
        {"pellam uncoded 5",
         4,
         2,
         [](TxConfig& c) { return c.SetInsertUncoded(5); },
         true,
         {W(T, "genctrl/ins-uncoded-en", "1")}},
        {"pellam uncoded -1",
         4,
         2,
         [](TxConfig& c) { return c.SetInsertUncoded(static_cast<uint32_t>(-1)); },
         true,
         {W(T, "genctrl/ins-uncoded-en", "0")}},
        {"zenta uncoded -1",
         1,
         2,
         [](TxConfig& c) { return c.SetInsertUncoded(static_cast<uint32_t>(-1)); },
         true,
         {W(T, "genctrl/ins-uncoded-en", "4294967295")}},
        {"ostro uncoded 5",
         6,
         2,
         [](TxConfig& c) { return c.SetInsertUncoded(5); },
         true,
         {W(T, "genctrl/ins-uncoded-en", "5")}},
        {"half dB off",
         6,
         2,
         [](TxConfig& c) { return c.SetHalfDbAttenuation(0); },
         true,
         {W(P, "tx-half-db-atten-enable", "2")}},
        {"half dB on",
         6,
         2,
         [](TxConfig& c) { return c.SetHalfDbAttenuation(1); },
         true,
         {W(P, "tx-half-db-atten-enable", "3")}},
        {"half dB low byte",
         6,
         2,
         [](TxConfig& c) { return c.SetHalfDbAttenuation(0x100); },
         true,
         {W(P, "tx-half-db-atten-enable", "2")}},
        {"half dB zenta", 1, 2, [](TxConfig& c) { return c.SetHalfDbAttenuation(1); }, false, {}},
        {"predistortion tdma",
         1,
         2,
         [](TxConfig& c) { return c.SetPredistortion(0x10005, 6); },
         true,
         {W(Z, "predistortion-coeff/coeff-a-ram", "5"),
          W(Z, "predistortion-coeff/coeff-b-ram", "6"), W(Z, "ram-push", "1")}},
        {"predistortion scpc",
         1,
         1,
         [](TxConfig& c) { return c.SetPredistortion(5, 6); },
         true,
         {W(Z, "predistortion-coeff/coeff-a", "5"), W(Z, "predistortion-coeff/coeff-b", "6")}},
        {"predistortion pellam",
         4,
         2,
         [](TxConfig& c) { return c.SetPredistortion(5, 6); },
         false,
         {}},
        {"pci control",
         4,
         2,
         [](TxConfig& c) { return c.EnablePciControl(); },
         true,
         {"/proc/fpga/pci/control=2415984640"}},
        {"pci control off",
         1,
         1,
         [](TxConfig& c) { return c.DisablePciControl(); },
         true,
         {"/proc/fpga/pci/control=0"}},
        {"ref 10",
         6,
         2,
         [](TxConfig& c) { return c.SelectRef10MHz(); },
         true,
         {"/proc/cpld/tx/ref-50-on=0", "/proc/cpld/tx/ref-10-on=1"}},
        {"ref 50",
         6,
         2,
         [](TxConfig& c) { return c.SelectRef50MHz(); },
         true,
         {"/proc/cpld/tx/ref-10-on=0", "/proc/cpld/tx/ref-50-on=1"}},
        {"ref on zenta", 1, 2, [](TxConfig& c) { return c.SelectRef10MHz(); }, false, {}},
        {"ostro burst",
         6,
         2,
         [](TxConfig& c) { return c.EnableBurst(); },
         true,
         {W(T, "general-control/burst-enable", "1"), W(P, "common-control/mod-enb-l", "1")}},
        {"ostro burst off",
         6,
         2,
         [](TxConfig& c) { return c.DisableBurst(); },
         true,
         {W(T, "general-control/burst-enable", "0"), W(P, "common-control/mod-enb-l", "0")}},
        {"pellam burst",
         4,
         2,
         [](TxConfig& c) { return c.EnableBurst(); },
         true,
         {W(T, "general-control/burst-enable", "1")}},
        {"mod control",
         4,
         1,
         [](TxConfig& c) { return c.SetModControl(3, 1, 7); },
         true,
         {W(S, "mod-control/block-size", "3"), W(S, "mod-control/modulation", "1"),
          W(S, "mod-control/code-sel", "7")}},
        {"ostro mod control",
         6,
         1,
         [](TxConfig& c) { return c.SetModControl(3, 1, 7); },
         false,
         {}},
        {"ostro force mod",
         6,
         1,
         [](TxConfig& c) { return c.SetModForceTxEnable(1); },
         true,
         {W(S, "mod-control/force-txen", "1")}},
        {"modulator options",
         1,
         1,
         [](TxConfig& c) { return c.SetModulatorOptions(0x101, 1, 2); },
         true,
         {W(S, "mod-control/scrm", "1"), W(S, "mod-control/inv", "1"),
          W(S, "mod-control/swap", "0"), W(S, "mod-control/err", "0"),
          W(S, "mod-control/data-sel", "2")}},
        {"modulator framing",
         4,
         1,
         [](TxConfig& c) { return c.SetModulatorFraming(1, 0, 2, 9); },
         true,
         {W(S, "mod-control/scrm", "1"), W(S, "mod-control/inv", "0"),
          W(S, "mod-control/swap", "0"), W(S, "mod-control/err", "0"),
          W(S, "mod-control/data-sel", "2"), W(S, "tpc-blocks", "9"),
          W(S, "mod-control/tpc", "1")}},
        {"tpc",
         1,
         1,
         [](TxConfig& c) { return c.SetTpc(4, 1); },
         true,
         {W(S, "tpc-blocks", "4"), W(S, "mod-control/tpc", "1")}},
        {"watchdog",
         1,
         1,
         [](TxConfig& c) { return c.SetWatchdog(5, 210.0); },
         true,
         {W(S, "watchdog-control/cnt", "5"), W(S, "watchdog-control/disable", "210")}},
        {"watchdog fraction",
         1,
         1,
         [](TxConfig& c) { return c.SetWatchdog(5, 210.9); },
         true,
         {W(S, "watchdog-control/cnt", "5"), W(S, "watchdog-control/disable", "210")}},
        {"watchdog negative",
         1,
         1,
         [](TxConfig& c) { return c.SetWatchdog(5, -3.0); },
         true,
         {W(S, "watchdog-control/cnt", "5"), W(S, "watchdog-control/disable", "0")}},
        {"pellam watchdog disable",
         4,
         1,
         [](TxConfig& c) { return c.SetWatchdogDisable(3); },
         true,
         {W(S, "watchdog-control/disable", "3")}},
        {"encryption",
         1,
         1,
         [](TxConfig& c) { return c.SetEncryption(1, 64); },
         true,
         {W(S, "enc/enc-enable", "1"), W(S, "enc-config/segment-size", "64"),
          W(S, "enc-config/key-valid", "0")}},
        {"zenta spreading",
         1,
         1,
         [](TxConfig& c) { return c.SetSpreadFactor(4); },
         true,
         {W(S, "spread-spectrum/spread-factor", "4")}},
        {"pellam spreading",
         4,
         1,
         [](TxConfig& c) { return c.SetSsUwPeriod(8); },
         true,
         {W(S, "spread-spectrum/spread-uw-period", "8")}},
        {"zenta ss names", 1, 1, [](TxConfig& c) { return c.SetSsFactor(4); }, false, {}},
        {"force zenta",
         1,
         2,
         [](TxConfig& c) { return c.SetForceTxEnable(1); },
         true,
         {W(Z, "tx-atten/force-tx-en", "1")}},
        {"force pellam",
         4,
         2,
         [](TxConfig& c) { return c.SetForceTxEnable(1); },
         true,
         {W(P, "common-control/force-txen", "1")}},
        {"force ostro",
         6,
         2,
         [](TxConfig& c) { return c.SetForceTxEnable(1); },
         true,
         {W(P, "common-control/force-tx-en", "1")}},
        {"reset modulator",
         1,
         2,
         [](TxConfig& c) { return c.ResetModulator(); },
         true,
         {W(Z, "common-control/clk-mux-sel-fll", "0"), W(Z, "common-control/tx-dac-loopbk-en", "1"),
          W(Z, "common-control/clk-mux-sel-fll", "0"), W(Z, "common-control/ncr-rst-n", "0"),
          W(Z, "common-control/ncr-rst-n", "1"), W(Z, "common-control/nios-rst-n", "0"),
          W(Z, "common-control/nios-rst-n", "1")}},
        {"iq pattern",
         1,
         2,
         [](TxConfig& c) { return c.SetIqPattern(1, 2, 3, 4); },
         true,
         {W(Z, "iq-pattern-sel/i", "1"), W(Z, "iq-pattern-sel/q", "2"),
          W(Z, "prog-dc-pattern/i", "3"), W(Z, "prog-dc-pattern/q", "4")}},
        {"iq imbalance",
         4,
         2,
         [](TxConfig& c) { return c.SetIqImbalance(7, 8); },
         true,
         {W(P, "iq-phase-imbalance", "7"), W(P, "iq-gain-imbalance", "8")}},
        {"band select",
         6,
         2,
         [](TxConfig& c) { return c.SetBandSelect(1, 0, 1); },
         true,
         {W(P, "band-sel/hi", "1"), W(P, "band-sel/lo", "0"), W(P, "band-sel/dbg-en", "1")}},
        {"key line",
         6,
         2,
         [](TxConfig& c) { return c.SetKeyLine(0x101); },
         true,
         {W(P, "key-line/en", "1"), W(P, "key-line/value", "1")}},
        {"predistorter",
         6,
         2,
         [](TxConfig& c) { return c.SetPredistorter(0, 16384); },
         true,
         {W(P, "predistortor-a", "0"), W(P, "predistortor-b", "16384")}},
        {"predistorter reset",
         6,
         2,
         [](TxConfig& c) { return c.ResetPredistorter(); },
         true,
         {W(P, "predistortor-b", "16384")}},
        {"spi divider 16 bit",
         6,
         2,
         [](TxConfig& c) { return c.SetSpiClockDivider(0x10004); },
         true,
         {W(P, "spi-clk-divider", "4")}},
        {"tx mute 16 bit scpc",
         4,
         1,
         [](TxConfig& c) { return c.SetTxMute(0x10001); },
         true,
         {W(S, "genctrl/tx-mute", "1")}},
        {"scramble 8 bit",
         4,
         2,
         [](TxConfig& c) { return c.SetScrambleEnable(0x102); },
         true,
         {W(T, "general-control/scram-enable", "2")}},
        {"burst scramble",
         4,
         2,
         [](TxConfig& c) { return c.SetBurstScramble(1); },
         true,
         {W(T, "general-control/scram-enable", "1")}},
        {"burst scramble zenta",
         1,
         2,
         [](TxConfig& c) { return c.SetBurstScramble(1); },
         false,
         {}},
        {"mode change",
         1,
         2,
         [](TxConfig& c) { return c.TriggerModeChange(); },
         true,
         {W(T, "mode-change", "40960")}},
        {"symrate change",
         1,
         2,
         [](TxConfig& c) { return c.SignalSymbolRateChange(); },
         true,
         {W(T, "genctrl/symrate_change", "1")}},
        {"sym word pellam",
         4,
         2,
         [](TxConfig& c) { return c.SetSymbolRateWord(621378); },
         true,
         {W(T, "genctrl/sym-mod", "621378")}},
        {"prefetch delay",
         1,
         2,
         [](TxConfig& c) { return c.SetDataPreFetchTransecDelay(128); },
         true,
         {W(T, "data-pre-fetch-transec-delay", "128")}},
        {"ctrl mute pellam", 4, 2, [](TxConfig& c) { return c.SetCtrlMute(1); }, false, {}},
        {"ifl power",
         1,
         2,
         [](TxConfig& c) { return c.SetTxIflPower(1); },
         true,
         {W(Z, "common-control/tx-ifl-pwr-ena-reg", "1")}},
        {"fll",
         1,
         2,
         [](TxConfig& c) { return c.SelectFllClock(); },
         true,
         {W(Z, "common-control/clk-mux-sel-fll", "1")}},
        {"init phase",
         1,
         2,
         [](TxConfig& c) { return c.SetInitPhaseInc(262144); },
         true,
         {W(Z, "init-phase-inc", "262144")}},
        {"tx mute enable",
         6,
         2,
         [](TxConfig& c) { return c.EnableTxMute(); },
         true,
         {W(P, "tx-mute-en", "1")}},
        {"atten mode",
         4,
         2,
         [](TxConfig& c) { return c.SetAttenuationMode(2); },
         true,
         {W(P, "common-control/atten-mode", "2")}},
        // Another mode: no mode directory (on Zenta no board directory either).
        {"no mode dir", 4, 3, [](TxConfig& c) { return c.SetHdlcAddress(5); }, false, {}},
        {"pellam board dir stays",
         4,
         3,
         [](TxConfig& c) { return c.SetForceTxEnable(1); },
         true,
         {W(P, "common-control/force-txen", "1")}},
        {"zenta no board dir", 1, 0, [](TxConfig& c) { return c.SetForceTxEnable(1); }, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the journal would still hold the writes of earlier rows, and the comparison
        // below would fail from the second writing row on.
        files.ClearJournal();
        auto config = Make(c.family, c.mode);
        // The call happens inside this check, so it has to stay ahead of the journal comparison.
        // EXPECT rather than ASSERT lets a row report both a wrong result and wrong writes, and
        // lets the remaining rows run.
        EXPECT_EQ(c.result, c.op(*config));
        EXPECT_EQ(c.writes, Writes());
    }
}

// Covers modes 1 and 2 for each family and one other mode for each. With another mode the mode
// directory goes for all three, but the board directory goes only for Zenta.
TEST_F(TxConfigTest, DirectoriesPerFamilyAndMode)
{
    struct Case {
        int family, mode;
        const char* mode_dir;
        const char* board_dir;
    } cases[] = {{1, 1, S, Z}, {1, 2, T, Z},   {4, 1, S, P},  {4, 2, T, P}, {6, 1, S, P},
                 {6, 2, T, P}, {1, 5, "", ""}, {4, 5, "", P}, {6, 0, "", P}};
    for (const Case& c : cases) {
        auto config = Make(c.family, c.mode);
        // Compares the characters, not the pointers, as the paths are plain C strings. The message
        // prints family and mode run together, so 41 means family 4 in mode 1.
        EXPECT_STREQ(c.mode_dir, config->GetPath()) << c.family << c.mode;
        EXPECT_STREQ(c.board_dir, config->GetBoardPath()) << c.family << c.mode;
        // The mode is kept as given, even when it selects no directory.
        EXPECT_EQ(c.mode, config->GetMode());
    }
}

// Checks the same getters before and after their files exist, then checks that a register
// belonging to one family stays 0 in another.
TEST_F(TxConfigTest, GettersReadTheirFilesAndZeroWhenMissing)
{
    // One object serves both halves of the check, so a getter that kept the 0 from its first read
    // would fail once the files are stored.
    auto pellam = Make(4, 2);
    EXPECT_EQ(0u, pellam->GetFrameCount());  // no file yet
    EXPECT_FALSE(pellam->IsBurstEnabled());
    EXPECT_FALSE(pellam->IsModTxEnabled());
    files.Store(std::string(T) + "general-status/fs-count", "77");
    files.Store(std::string(T) + "general-control/burst-enable", "1");
    // Holds 2 on purpose: IsModTxEnabled has to answer true for this too, so it may not compare
    // with exactly 1.
    files.Store(std::string(T) + "mod-control/tx-ena", "2");
    files.Store(std::string(P) + "ucp-pwr-attn-adj-ctrl/status", "3");
    files.Store(std::string(P) + "ucp-phase-inc/msb", "12");
    EXPECT_EQ(77u, pellam->GetFrameCount());
    EXPECT_TRUE(pellam->IsBurstEnabled());
    EXPECT_TRUE(pellam->IsModTxEnabled());
    EXPECT_EQ(3u, pellam->GetUcpAttenuationStatus());
    EXPECT_EQ(12u, pellam->GetUcpPhaseIncMsb());
    EXPECT_EQ(0u, pellam->GetUcpPhaseInc());  // Zenta's register only
    // The count read 77 just before; after clearing, the same getter has to read 0 on the same
    // object.
    EXPECT_TRUE(pellam->ClearFrameCount());
    EXPECT_EQ(0u, pellam->GetFrameCount());

    auto zenta = Make(1, 2);
    // A plain file here, where Pellam has a directory of that name with separate parts.
    files.Store(std::string(Z) + "ucp-phase-inc", "99");
    files.Store(std::string(T) + "hub-sat-delay", "1234");
    EXPECT_EQ(99u, zenta->GetUcpPhaseInc());
    EXPECT_EQ(1234u, zenta->GetHubSatDelay());
    // Ostro in mode 2 uses the same mode directory, so the file holding 1234 is there. The answer
    // is still 0 because Ostro does not override this getter.
    EXPECT_EQ(0u, Make(6, 2)->GetHubSatDelay());
}

// The frequency is derived from two selector files that can hold any combination, so the rows
// cover both set, one set, none set and values other than 1.
TEST_F(TxConfigTest, ReferenceClockFromTheCpldSelectors)
{
    const std::string ref10 = OstroTxConfig::kRef10Path;
    const std::string ref50 = OstroTxConfig::kRef50Path;
    auto ostro = Make(6, 2);
    // Missing files read as 0, which selects neither reference.
    EXPECT_EQ(0.0, ostro->GetRefClockFrequency());  // neither file
    EXPECT_EQ(0u, ostro->IsRef10MHzOn());
    // The first selector wins when both read 1, giving 20 MHz. Only an exact 1 counts: with 2 and
    // 1 the first is passed over and the second gives 25 MHz, and with 2 and 3 neither matches, so
    // the result is 0. An implementation testing for nonzero would pass the plain rows and fail
    // these.
    struct Case {
        const char* ten;
        const char* fifty;
        double hz;
    } cases[] = {{"1", "1", 20000000.0}, {"0", "1", 25000000.0}, {"2", "1", 25000000.0},
                 {"1", "0", 20000000.0}, {"0", "0", 0.0},        {"2", "3", 0.0}};
    for (const Case& c : cases) {
        files.Store(ref10, c.ten);
        files.Store(ref50, c.fifty);
        // Exact comparison of doubles is fine here, as these whole numbers are represented without
        // rounding.
        EXPECT_EQ(c.hz, ostro->GetRefClockFrequency()) << c.ten << c.fifty;
    }
    // The last row left 2 and 3 in the files, so both are set again before the selectors are read
    // one by one.
    files.Store(ref10, "1");
    files.Store(ref50, "0");
    EXPECT_EQ(1u, ostro->IsRef10MHzOn());
    EXPECT_EQ(0u, ostro->IsRef50MHzOn());
    // The first selector still reads 1 at this point, so a 0 from Zenta and Pellam shows that they
    // do not look at it.
    EXPECT_EQ(0.0, Make(1, 2)->GetRefClockFrequency());
    EXPECT_EQ(0.0, Make(4, 2)->GetRefClockFrequency());
}

// The text is compared in full, including double and trailing spaces and the line end, so any
// change to a log format has to be made here as well.
TEST_F(TxConfigTest, PellamLogsItsUplinkSettersAtLevelSix)
{
    // Has to exist before the setters run, because the messages are checked in what it collected.
    LogCapture log;
    auto pellam = Make(4, 2);
    pellam->SetUcpAtnAdjTm(70000);
    pellam->SetUcpFrqCtAjTmr(70000);
    pellam->SetUcpFrqCfgAdjStp(65537);
    pellam->SetUcpFqCfgStpAmt(-2);
    // Logs 70000 unchanged, while the next two log the value after it is cut to 16 bits: 70000 as
    // 4464 and 65537 as 1. The captured text is added to the failure message here, which helps
    // when a message is missing altogether.
    EXPECT_TRUE(log.Has("6:PellamTxConfig::SetUcpAtnAdjTm  70000\n")) << log.Text();
    EXPECT_TRUE(log.Has("6:PellamTxConfig::SetUcpFrqCtAjTmr adjustment timer 4464\n"));
    EXPECT_TRUE(log.Has("6:PellamTxConfig::SetUcpFrqCfgAdjStp step 1 \n"));
    // Logged as a signed number, although the register text for a negative step is the unsigned
    // form of the 32-bit word, 4294967294 for -2.
    EXPECT_TRUE(log.Has("6:PellamTxConfig::SetUcpFqCfgStpAmt step_amount1 -2 \n"));
}

}  // namespace
}  // namespace Corvane
