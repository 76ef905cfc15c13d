// The runtime's reading of the dialog helper's answers (outside input: the
// helper may die half-way, or another program may stand in its place). Each
// input is read whole and, as the pipe delivers it, prefix by prefix in a
// few steps: every reading stays within the field limits, and a complete
// answer stays complete however much of it is read again.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "platform/desktop_dialog.h"

namespace {

void Check(bool condition)
{
    if (!condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string output(reinterpret_cast<const char*>(data), size);
    bool complete = false;
    for (size_t step = size / 4 + 1, n = 0;; n = std::min(size, n + step)) {
        DesktopDialogAnswer answer;
        const DesktopDialogParse parse = DesktopDialog_Parse(output.substr(0, n), &answer);
        Check(!complete || parse == DesktopDialogParse::Complete || parse == DesktopDialogParse::Bad);
        if (parse == DesktopDialogParse::Complete) {
            complete = true;
            Check(answer.text.size() <= kDesktopDialogFieldMax && answer.password.size() <= kDesktopDialogFieldMax);
            Check(answer.ok || (answer.text.empty() && answer.password.empty()));
        }
        if (n == size) break;
    }
    return 0;
}

void FuzzTarget_Seeds(std::vector<std::vector<uint8_t>>& seeds)
{
    using namespace std::string_literals;
    const std::string answers[] = {
        "HVDLG1\0shown\0ok\0typed text\0\0"s,
        "HVDLG1\0shown\0ok\0user\0password\0"s,
        "HVDLG1\0shown\0cancel\0\0\0"s,
        "HVDLG1\0shown\0"s,
    };
    for (const std::string& a : answers) seeds.emplace_back(a.begin(), a.end());
}
