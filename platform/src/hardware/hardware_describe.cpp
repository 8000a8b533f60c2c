// The hardware as lines for people, for pavrel-machine show.
#include <cstdio>

#include "platform/hardware.h"

namespace platform::notebook {

// The driver line and the hub heading always appear; when ReadProcessor gives nothing, the
// processor line and its core lines are left out.
std::vector<std::wstring> DescribeHardware() {
    std::vector<std::wstring> lines;
    lines.push_back(std::wstring(L"driver     ") +
                    (DriverPresent() ? L"\\\\.\\pavlibebl installed" : L"not installed"));
    if (auto processor = ReadProcessor()) {
        // swprintf with a limit of 160 cuts longer text short instead of writing past the buffer.
        wchar_t line[160];
        std::swprintf(line, 160, L"processor  %zu cores, ratios %u to %u, voltage ids %u to %u",
                      processor->cores.size(), processor->minRatio, processor->maxRatio,
                      processor->minVid, processor->maxVid);
        lines.emplace_back(line);
        for (const auto& core : processor->cores) {
            // One line per core, indented under the summary, with the duty given in eighths.
            std::swprintf(line, 160, L"  core %u   ratio %u, voltage id %u, duty %u/8", core.core,
                          core.ratio, core.vid, core.duty);
            lines.emplace_back(line);
        }
    }
    lines.emplace_back(L"hub functions");
    for (const auto& function : ReadHubFunctions()) {
        wchar_t line[160];
        // The name is padded to 18 columns and the state to 4; a function that hides nothing ends
        // after its state, and the others add "  PCI " and an address such as "0:27.0".
        std::swprintf(line, 160, L"  %-18ls %-4ls%ls%ls", function.name.c_str(),
                      function.enabled ? L"on" : L"off", function.hides.empty() ? L"" : L"  PCI ",
                      function.hides.c_str());
        lines.emplace_back(line);
    }
    return lines;
}

}  // namespace platform::notebook
