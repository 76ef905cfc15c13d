// The asynchronous request list: order of ready records, ids from one
// counter across kinds, codes below 60, buffers freed after their event,
// records posted by a handler waiting for the next frame, and a list of many
// complete records delivered in one walk.
#include "builtins/ds_map.h"
#include "builtins/ds_registry.h"
#include "builtins/file_service.h"
#include "requests/dialogs.h"
#include "requests/http.h"
#include "requests_fixture.h"
#include "runner/async_events.h"
#include "core/graphics_service.h"
#include "world/drawing_service.h"
#include "world/sequence_service.h"

namespace {

using RequestListTest = RequestsTest;

// At file scope because the freeBuffer hook is a lambda without captures and can't reach a local
// of the test.
std::vector<int32_t> s_freedBuffers;

// Two ready records are posted around a dialog and an HTTP request, so consecutive ids show that
// all of them draw on one counter.
TEST_F(RequestListTest, ReadyRecordsKeepPostingOrderAndIdsComeFromOneCounter)
{
    EXPECT_EQ(Async_PendingCount(), 0);
    const DSMapTriple a[] = {{"name", 0, "A"}};
    const DSMapTriple b[] = {{"name", 0, "B"}};
    const int32_t first = CreateAsyncEventContext(DS_MapBuild(1, a), 75);
    const int32_t dialog = Message_Async("caption", "hello");
    const int32_t http = HTTP_Get("http://127.0.0.1:1/", HttpResult_Text, nullptr, nullptr, 1000);
    const int32_t second = CreateAsyncEventContext(DS_MapBuild(1, b), 75);
    EXPECT_EQ(dialog, first + 1);
    EXPECT_EQ(http, first + 2);
    EXPECT_EQ(second, first + 3);
    // Any final event for the request will do, whatever its outcome; the ready records are
    // delivered along the way.
    ASSERT_TRUE(DeliverUntil([&] { return EventFor(http) != nullptr; }));
    std::vector<std::string> ready;
    // Filtering on code 75 leaves out the events of the dialog and the HTTP request, so only the
    // order of A and B is compared.
    for (const SeenEvent& e : seen)
        if (e.code == 75) ready.push_back(e.text.at("name"));
    EXPECT_EQ(ready, (std::vector<std::string>{"A", "B"}));
}

TEST_F(RequestListTest, LowCodesFireNothingButFreeTheirMapAndBuffer)
{
    s_freedBuffers.clear();
    // Kept so that the real service can be put back at the end; only freeBuffer is swapped in the
    // copy.
    const FileService installed = FileService_Get();
    FileService files = installed;
    files.freeBuffer = [](int32_t index) { s_freedBuffers.push_back(index); };
    FileService_ReplaceForTest(files);
    const int32_t map = DS_MapBuild(0, nullptr);
    // Code 12 is below 60 and raises no event, while 72 below does. Both records must still give
    // up their map and buffer.
    CreateAsyncEventContextWithBuffer(map, 7, 12);
    const int32_t kept = DS_MapBuild(0, nullptr);
    CreateAsyncEventContextWithBuffer(kept, 8, 72);
    Async_Tick();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].code, 72);
    EXPECT_EQ(s_freedBuffers, (std::vector<int32_t>{7, 8}));
    {
        DsLock lock;
        EXPECT_EQ(DS_GetMap(map), nullptr);
        EXPECT_EQ(DS_GetMap(kept), nullptr);
    }
    // Dropped undelivered (shut-down): the map and buffer still go once.
    const int32_t dropped = DS_MapBuild(0, nullptr);
    // No tick follows, so Async_FreeAll is what has to release this record's map and buffer.
    CreateAsyncEventContextWithBuffer(dropped, 9, 75);
    Async_FreeAll();
    EXPECT_EQ(s_freedBuffers.back(), 9);
    DsLock lock;
    EXPECT_EQ(DS_GetMap(dropped), nullptr);
    FileService_ReplaceForTest(installed);
}

TEST_F(RequestListTest, RecordsPostedByAHandlerWaitForTheNextFrame)
{
    static int32_t posted = 0;
    // The static is initialised once per process, so a repeated run of the test needs this reset.
    posted = 0;
    {
        SequenceService changed = SequenceService_Get();
        changed.performEventAll = [](int32_t, int32_t) {
            // Calls one to three see 0, 1 and 2 and post another record; the fourth sees 3 and
            // posts none, which leaves posted at 4 after four ticks.
            if (posted++ < 3) CreateAsyncEventContext(DS_MapBuild(0, nullptr), 75);
        };
        // Replaces the fixture's capture, so seen stays empty in this test and posted does the
        // counting.
        SequenceService_ReplaceForTest(changed);
    }
    CreateAsyncEventContext(DS_MapBuild(0, nullptr), 75);
    Async_Tick();
    EXPECT_EQ(posted, 1) << "one event per frame: the handler's record is behind the walk's end";
    Async_Tick();
    Async_Tick();
    Async_Tick();
    EXPECT_EQ(posted, 4);
    EXPECT_EQ(Async_PendingCount(), 0);
}

TEST_F(RequestListTest, ManyCompleteRecordsBehindARunningOneAreDeliveredInOneWalk)
{
    auto* running = new HTTP_REQ_CONTEXT("u", 0, HttpResult_Text, nullptr, nullptr);
    // No worker is started for this record, so nothing moves it on from this status during the
    // test.
    running->status = HTTP_REQ_CONTEXT::kCreated;
    Async_Link(running, true);
    for (int i = 0; i < 1000; ++i) CreateAsyncEventContext(DS_MapBuild(0, nullptr), 75);
    auto* head = new HTTP_REQ_CONTEXT(nullptr, 0, nullptr, nullptr, nullptr);
    head->status = HTTP_REQ_CONTEXT::kFinished;
    Async_Link(head, false);
    Async_Tick();
    EXPECT_EQ(seen.size(), 1000u);
    // Of the 1002 linked records one tick removes 1001. The finished HTTP record goes without an
    // event, as seen holds just the 1000 ready ones.
    EXPECT_EQ(Async_PendingCount(), 1) << "the running record stays";
}

// Every record, of every kind, owns an empty header map from its creation
// until it is destroyed.
TEST_F(RequestListTest, EveryKindOfRecordOwnsAHeaderMapUntilItIsDestroyed)
{
    const int32_t ready = CreateAsyncEventContext(DS_MapBuild(0, nullptr), 75);
    const int32_t dialog = Message_Async("caption", "hello");
    std::vector<int32_t> maps;
    for (const int32_t id : {ready, dialog}) {
        const HTTP_REQ_CONTEXT* record = Async_FindById(id);
        ASSERT_NE(record, nullptr);
        // The handle is copied because the tick below destroys the ready record, and its map must
        // be looked up afterwards.
        maps.push_back(record->responseHeaders);
        DsLock lock;
        const CDS_Map* map = DS_GetMap(record->responseHeaders);
        ASSERT_NE(map, nullptr) << id;
        EXPECT_EQ(map->Size(), 0) << id;
    }
    EXPECT_NE(maps[0], maps[1]);
    Async_Tick(); // the ready record is delivered and destroyed
    DsLock lock;
    EXPECT_EQ(DS_GetMap(maps[0]), nullptr);
}

} // namespace
