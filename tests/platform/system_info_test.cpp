// Opening a URL through the desktop's opener: the URL it is handed, and the
// answer and console line for each way the start can end (a stand-in opener
// on PATH records its argument and exits with the code the case asks for);
// the desktop's pixels per inch from its resource text.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/backend.h"
#include "platform/backend_headless.h"
#include "platform/console.h"
#include "platform/system_info.h"
#include "platform/window_manager.h"
#include "support/temp_folder.h"

namespace {

// A desktop session: the headless backend answering that it is not headless.
class DesktopBackend : public HeadlessBackend {
public:
    DesktopBackend() : HeadlessBackend(false) {}
    bool IsHeadless() const override { return false; }
};

std::string s_console;
void Capture(const char* text) { s_console += text; }

class OpenUrl : public ::testing::Test {
protected:
    testsupport::TempFolder bin;
    std::string savedPath;
    void SetUp() override
    {
        if (const char* p = std::getenv("PATH")) savedPath = p;
        setenv("PATH", bin.Path().c_str(), 1);
        Backend_Install(std::make_unique<DesktopBackend>());
        g_ConsoleSettings.stdoutOff = true;
        g_ConsoleSettings.outputCallback = &Capture;
        s_console.clear();
    }
    void TearDown() override
    {
        g_ConsoleSettings.outputCallback = nullptr;
        g_ConsoleSettings.stdoutOff = false;
        Backend_Shutdown();
        setenv("PATH", savedPath.c_str(), 1);
    }
    // The stand-in opener: writes its argument to "opened" and exits with code.
    void Opener(int code)
    {
        const std::string script =
            "#!/bin/sh\nprintf '%s' \"$1\" > '" + bin.Path() + "opened'\nexit " + std::to_string(code) + "\n";
        chmod(bin.Write("xdg-open", script).c_str(), 0700);
    }
};

TEST_F(OpenUrl, AnswersAndLinesFollowTheOpener)
{
    struct Case {
        const char* label;
        int opener; // exit code of the stand-in, -1 for no opener at all
        int32_t answer;
        const char* line;
    } cases[] = {
        {"started", 0, 0, ""},
        {"no opener", -1, 1, "OpenURL: Failed to identify registry key.\n"},
        {"no browser known to the opener", 3, 1, "OpenURL: Failed to identify registry key.\n"},
        {"the opener failed", 4, 1, "OpenURL: ShellExecute failed.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::remove((bin.Path() + "xdg-open").c_str());
        if (c.opener >= 0) Opener(c.opener);
        s_console.clear();
        EXPECT_EQ(Platform_OpenURL("x://a//b\\c"), c.answer);
        EXPECT_EQ(s_console, c.line);
        if (c.opener >= 0) {
            EXPECT_EQ(bin.Read("opened"), "x://a/b/c");
        }
    }
}

TEST_F(OpenUrl, RefusedWithoutStartingAnything)
{
    Opener(0);
    for (const char* url : {"", "-h", "--version"}) {
        s_console.clear();
        EXPECT_EQ(Platform_OpenURL(url), 1) << url;
        EXPECT_EQ(s_console, "OpenURL: ShellExecute failed.\n") << url;
    }
    Backend_Install(std::make_unique<HeadlessBackend>(false));
    EXPECT_EQ(Platform_OpenURL("https://example.invalid/"), 1);
    EXPECT_FALSE(bin.Has("opened"));
}

TEST(DesktopDpi, ReadFromTheXftSettingElse96)
{
    const struct {
        const char* resources;
        int dpi;
    } rows[] = {
        {"Xft.dpi:\t144\n", 144},
        {"Xcursor.size:\t24\nXft.antialias:\t1\nXft.dpi:\t120\nXft.hinting:\t1\n", 120},
        {"Xft.dpi: 96.6", 97},
        {"Xft.dpi:\t0\n", 0},
        {"Xft.dpi:\tlarge\n", 0},
        {"Xft.dpi:\t1e30\n", 0},
        {"Xft.dpis:\t150\n*dpi: 150\n", 0},
        {"", 0},
        {nullptr, 0},
    };
    for (const auto& r : rows) EXPECT_EQ(Platform_ParseXftDpi(r.resources), r.dpi) << (r.resources ? r.resources : "null");
    // Damaged texts (the resources come from outside): never past the end, always in range.
    static constexpr char kPieces[] = "0123456789.eE+-\t\n :Xft.dpi";
    uint32_t seed = 7;
    for (int round = 0; round < 2000; ++round) {
        std::string text = "Xft.dpi:";
        const int length = int(seed % 24);
        for (int i = 0; i < length; ++i) {
            seed = seed * 1103515245u + 12345u;
            text.push_back(kPieces[(seed >> 16) % (sizeof kPieces - 1)]);
        }
        seed = seed * 1103515245u + 12345u;
        const int dpi = Platform_ParseXftDpi(text.c_str() + (seed >> 16) % 3);
        EXPECT_TRUE(dpi >= 0 && dpi <= 10000) << text;
    }
    // No window to ask: the setting of a desktop without scaling.
    Backend_Install(std::make_unique<HeadlessBackend>(false));
    EXPECT_EQ(Display_GetDpiX(), 96);
    EXPECT_EQ(Display_GetDpiY(), 96);
    Backend_Shutdown();
}

} // namespace
