// The seams of the whole program: registered as src/main.cpp registers the
// areas, no entry this build implements is left at its default; the table of
// entries that wait for a subsystem names only entries still at their
// defaults, and the same entries as the architecture document's waiting rows;
// a registration left out is caught; a second install is refused.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "anim/anim.h"
#include "core/graphics_service.h"
#include "core/seams.h"
#include "debug/debug_link.h"
#include "draw/draw.h"
#include "files/files.h"
#include "gfx/gfx.h"
#include "io/io.h"
#include "physics/physics.h"
#include "net/net.h"
#include "sound/sound.h"
#include "support/build_files.h"
#include "requests/requests.h"
#include "rollback/rollback.h"
#include "runner/startup.h"
#include "core/input_service.h"
#include "world/world.h"

namespace {

class ProgramSeams : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Back to what this executable's environment installed.
        Seams_ResetAll();
        World_Install();
        GFX_Register();
        IO_Register();
    }
    static void RegisterAll(bool withInput)
    {
        Seams_ResetAll();
        World_Install();
        Runner_Register();
        Files_Register();
        GFX_Register(&Draw_GraphicsRows());
        if (withInput) IO_Register();
        Requests_Register();
        Draw_Register();
        Anim_Register();
        Physics_Register();
        Net_Register();
        Rollback_Register();
        Sound_Register();
        Debug_Register();
    }
};

TEST_F(ProgramSeams, EveryImplementedSeamIsInstalled)
{
    RegisterAll(true);
    EXPECT_EQ(Seams_Check(), "");
}

TEST_F(ProgramSeams, EveryAwaitingEntryIsRegisteredAndStillAtItsDefault)
{
    RegisterAll(true);
    size_t count = 0;
    const SeamAwaiting* awaiting = Seams_Awaiting(&count);
    for (size_t i = 0; i < count; ++i) {
        const SeamService* service = Seams_Find(awaiting[i].service);
        ASSERT_NE(service, nullptr) << awaiting[i].service;
        const SeamEntry* entry = nullptr;
        for (size_t e = 0; e < service->entryCount; ++e)
            if (std::string(service->entries[e].name) == awaiting[i].entry) entry = &service->entries[e];
        ASSERT_NE(entry, nullptr) << awaiting[i].service << "." << awaiting[i].entry;
        EXPECT_TRUE(Seams_AtDefault(*service, *entry))
            << awaiting[i].service << "." << awaiting[i].entry << " is installed: remove its row";
    }
}

// The document's rows of entries waiting for their subsystem name exactly the
// awaiting table's entries, and no line of the document says a subsystem is
// still to come or not built yet.
TEST_F(ProgramSeams, TheDocumentsWaitingRowsAreTheAwaitingTable)
{
    std::ifstream doc(test_support::BuildFile(HV_ARCHITECTURE_DOC));
    ASSERT_TRUE(doc) << HV_ARCHITECTURE_DOC;
    std::set<std::string> documented;
    const std::regex entry("`([A-Za-z]+\\.[A-Za-z]+)`");
    bool inRows = false, seenHeading = false;
    std::string line;
    for (int number = 1; std::getline(doc, line); ++number) {
        for (const char* stale : {"not built yet", "not yet built", "still to come"})
            EXPECT_EQ(line.find(stale), std::string::npos) << "line " << number << ": " << line;
        if (line.find("Entries waiting for their subsystem") != std::string::npos) seenHeading = inRows = true;
        else if (inRows && line.find("   | `") == 0)
            for (std::sregex_iterator m(line.begin(), line.end(), entry), end; m != end; ++m) documented.insert((*m)[1]);
        else if (inRows && !line.empty() && line[0] != ' ') inRows = false;
    }
    ASSERT_TRUE(seenHeading);
    std::set<std::string> awaiting;
    size_t count = 0;
    const SeamAwaiting* rows = Seams_Awaiting(&count);
    for (size_t i = 0; i < count; ++i) awaiting.insert(std::string(rows[i].service) + "." + rows[i].entry);
    EXPECT_EQ(documented, awaiting);
}

TEST_F(ProgramSeams, ALeftOutRegistrationIsNamed)
{
    RegisterAll(false);
    const std::string missing = Seams_Check();
    EXPECT_NE(missing.find("Input.update\n"), std::string::npos) << missing;
    EXPECT_NE(missing.find("Window.create\n"), std::string::npos) << missing;
    EXPECT_EQ(missing.find("Graphics."), std::string::npos) << missing;
}

TEST_F(ProgramSeams, ASecondInstallIsRefusedAndAResetBringsTheDefaultsBack)
{
    RegisterAll(true);
    const InputService installed = InputService_Get();
    EXPECT_FALSE(InputService_Install(InputService_Defaults()));
    EXPECT_EQ(InputService_Get().update, installed.update);
    InputService_Reset();
    EXPECT_EQ(InputService_Get().update, InputService_Defaults().update);
    EXPECT_TRUE(InputService_Install(installed));
}

} // namespace
