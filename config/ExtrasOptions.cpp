#include "config/ExtrasOptions.h"

#include "runtime/SystemRoot.h"

namespace Corvane {

const char kExtrasDirectory[] = "/etc/corvane/sorvik";
const char kExtrasFileName[] = "sorvik_extras.opt";

FileOptions& ExtrasOptions()
{
    static FileOptions extras;
    return extras;
}

std::string ExtrasOptionsPath()
{
    return SystemPath((std::string(kExtrasDirectory) + "/" + kExtrasFileName).c_str());
}

bool LoadExtrasOptions()
{
    FileOptions& extras = ExtrasOptions();
    if (extras.Load(ExtrasOptionsPath().c_str(), true))
        return true;
    extras.Clear();
    extras.SetError("");
    return false;
}

}  // namespace Corvane
