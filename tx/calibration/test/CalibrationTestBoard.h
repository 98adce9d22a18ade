// The calibration suites' fixture: a fresh simulated board of a model (its identity gives
// the assembly part number and the platform family), and helpers that turn XML text into a
// tree or a file under the board's system root.
#pragma once

#include <fstream>
#include <string>

#include "config/xml/TreeOptions.h"
#include "hw/test/HwTestBoard.h"

namespace Corvane {

class CalibrationTestBoard : public HwTestBoard {
protected:
    static TreeOptions Tree(const std::string& xml)
    {
        TreeOptions tree;
        string error;
        EXPECT_TRUE(ParseXmlText(&tree, string(xml.c_str()), error)) << error.Text();
        return tree;
    }
    // Writes a file at a board path; returns its host path.
    std::string BoardFile(const std::string& path, const std::string& text)
    {
        MakeDirs(path);
        std::string host = m_root + path;
        std::ofstream(host) << text;
        return host;
    }
};

}  // namespace Corvane
