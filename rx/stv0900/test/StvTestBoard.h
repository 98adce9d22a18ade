// The fixture of the STV0900 suites: a fresh simulated board (hw/test/HwTestBoard.h) with
// the chip's group directories of a board family laid out, and readers of the write journal
// by chip name.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "hw/test/HwTestBoard.h"
#include "rx/stv0900/Stv0900Config.h"
#include "rx/stv0900/Stv0900Names.h"

namespace Corvane {

class StvTestBoard : public HwTestBoard {
protected:
    static constexpr const char* kPellamDir = "/proc/st/stv0900/";

    void SetUp() override
    {
        HwTestBoard::SetUp();
        LayChip(kPellamDir);
        MakeDirs("/proc/fpga/pci/brd-ctrl/common-control/");
        MakeDirs("/proc/stv6111/rx1/");
    }

    void LayChip(const std::string& dir)
    {
        for (const char* group : {"sys", "fsk", "dis", "dmd", "dvbs1", "dvbs2", "ts", "tst"})
            MakeDirs(dir + group + "/");
    }

    // The file of a chip name under a chip directory.
    static std::string PathOf(const std::string& dir, const char* chip_name)
    {
        return dir + StvEntryName(StvIndexOf(chip_name));
    }

    // Presets what the chip reads for a name.
    void Preset(const char* chip_name, uint32_t value, const std::string& dir = kPellamDir)
    {
        ASSERT_GE(StvIndexOf(chip_name), 0) << chip_name;
        ASSERT_TRUE(files.Store(PathOf(dir, chip_name), std::to_string(value)));
    }

    // The values written to one name, in order.
    std::vector<uint32_t> WritesOf(const char* chip_name, const std::string& dir = kPellamDir)
    {
        std::vector<uint32_t> values;
        for (const std::string& text : files.WritesTo(PathOf(dir, chip_name)))
            values.push_back(static_cast<uint32_t>(std::stoul(text)));
        return values;
    }

    // Every write of the journal as (chip name without its group, value), in order.
    std::vector<std::pair<std::string, uint32_t>> ChipWrites(const std::string& dir = kPellamDir)
    {
        std::vector<std::pair<std::string, uint32_t>> writes;
        for (const auto& record : files.Journal()) {
            if (record.path.compare(0, dir.size(), dir) != 0)
                continue;
            std::string name = record.path.substr(dir.size());
            size_t slash = name.find('/');
            if (slash != std::string::npos)
                name = name.substr(slash + 1);
            writes.emplace_back(name, static_cast<uint32_t>(std::stoul(record.text)));
        }
        return writes;
    }
};

}  // namespace Corvane
