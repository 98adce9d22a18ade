// The spread-spectrum registers that the SCPC modulator programming writes, per board
// family: the enable, the unique-word period and the factor, each with values other than
// their defaults, in the order the modulator takes them. Ostro's configuration has no
// spreading registers and writes none.
#include <gtest/gtest.h>

#include "tx/txctrl/test/ScpcTestBoard.h"

namespace Corvane {
namespace {

constexpr const char* kSpread = "/proc/fpga/scpc/tx/spread-spectrum/";

class ScpcSpreadWordsTest : public ScpcTestBoard {};

TEST_F(ScpcSpreadWordsTest, EnablePeriodAndFactorPerFamily)
{
    struct Case {
        const char* options;
        // "enable=...", then the unique-word period when it is written, then the factor.
        std::vector<std::string> writes;
    } cases[] = {
        // BPSK with spreading on and a factor of 4: enabled, factor written as 3; a code that
        // is not 2D16S has no code rate, so no unique-word period.
        {"tx_modtype = 0\ntx_spread_enable = 1\ntx_spreading_factor = 4\ntx_fecrate = 15\n",
         {"enable=1", "spread-factor=3"}},
        // A 2D16S code (1/2 on 100-byte blocks): period = 100 x 12 x 8 / 0.5.
        {"tx_modtype = 0\ntx_spread_enable = 1\ntx_spreading_factor = 16\ntx_fecrate = 24\n",
         {"enable=1", "spread-uw-period=19200", "spread-factor=15"}},
        // Spreading off: disabled, the factor still written.
        {"tx_modtype = 0\ntx_spread_enable = 0\ntx_spreading_factor = 8\ntx_fecrate = 15\n",
         {"enable=0", "spread-factor=7"}},
        // QPSK never spreads: factor 1, written as 0.
        {"tx_modtype = 1\ntx_spread_enable = 1\ntx_spreading_factor = 4\ntx_fecrate = 24\n",
         {"enable=0", "spread-factor=0"}},
    };
    struct Family {
        int model;
        bool spreads;
    } families[] = {{kZentaModel, true}, {kPellamModel, true}, {kOstroModel, false}};
    for (const Family& family : families) {
        int model = family.model;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "model " << model << ": " << c.options);
            BuildScpc(model, std::string("[MODEM_PARAMETERS]\n") + c.options);
            Start();
            files.ClearJournal();
            Scpc()->ReConfigureModem();
            std::vector<std::string> expected;
            for (const std::string& w : c.writes) {
                if (family.spreads)
                    expected.push_back(kSpread + w);
            }
            EXPECT_EQ(expected, WritesUnder(kSpread));
            board->Release();
            board = nullptr;
        }
    }
}

}  // namespace
}  // namespace Corvane
