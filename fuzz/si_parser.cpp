// Fuzzes the SI parser on arbitrary SCT, FCT and TCT bodies and the carrier group on the
// parser's current set. Input: the inroute group (4 bytes), then records of a kind byte
// (0 SCT, 1 FCT, 2 TCT, 3 compute the largest frame and rebuild the carriers) and, for
// tables, a length byte and that many body bytes. The parser never keeps a frame of more
// than 2048 slots, and the group keeps one carrier per listed FCT frame at most.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "config/BoardIdentity.h"
#include "fuzz/FuzzReader.h"
#include "hw/carrier/CarrierGroup.h"
#include "oob/tables/SiParser.h"
#include "runtime/Print.h"

using namespace Corvane;

namespace {

void Check(bool ok)
{
    if (!ok)
        abort();
}

int Quiet(int, const char*, va_list)
{
    return 0;
}

// A Pellam board identity under a private system root, so that the group builds records.
bool MakeBoard()
{
    char root[] = "/tmp/fuzz_si_parserXXXXXX";
    if (!mkdtemp(root))
        return false;
    std::string dir = std::string(root) + "/proc";
    mkdir(dir.c_str(), 0755);
    dir += "/board_info";
    mkdir(dir.c_str(), 0755);
    FILE* f = fopen((dir + "/model_number").c_str(), "w");
    if (!f)
        return false;
    fputs("128\n", f);
    fclose(f);
    setenv("SORVIK_SYSROOT", root, 1);
    LoadBoardIdentity();
    SetPrintLevelHook(Quiet);
    CarrierGroup::Instance()->Reload(nullptr);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool board = MakeBoard();
    (void)board;
    FuzzReader in(data, size);
    SiParser parser;
    parser.SetInrouteGroup(in.I32());
    CarrierGroup* group = CarrierGroup::Instance();
    uint8_t body[256];
    while (in.More()) {
        const uint8_t kind = in.U8() % 4;
        if (kind == 3) {
            parser.ComputeMaxSlots();
            Check(parser.GetMaxSlots() <= SiParser::kMaxFrameSlots);
            const bool built = group->AddCarriers(&parser.CurrentSct(), &parser.CurrentFct(),
                                                  &parser.CurrentTct());
            Check(!built || group->GetCarrierCount() <= parser.CurrentFct().GetFrames().size());
            group->ApplyUcpCorrection(10.0f, 100, 0,
                                      parser.CurrentSct().GetFrameIds().empty()
                                          ? 0
                                          : parser.CurrentSct().GetFrameIds()[0]);
            continue;
        }
        const uint8_t length = in.U8();
        for (uint32_t i = 0; i < length; ++i)
            body[i] = in.U8();
        if (kind == 0)
            parser.ProcessSct(body, length);
        else if (kind == 1)
            parser.ProcessFct(body, length);
        else
            parser.ProcessTct(body, length);
    }
    return 0;
}
