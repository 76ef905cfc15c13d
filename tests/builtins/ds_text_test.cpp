// The data-structure text format: fixed byte samples, round trips of every
// kind, older versions, the colon form of maps, and hostile input.
#include "ds_support_test.h"

#include <optional>
#include <random>

#include "builtins/ds_text.h"
#include "core/array.h"

using namespace dstest;

namespace {

using TextTest = DsTest;

TEST_F(TextTest, SamplesAreByteExact)
{
    Value l = Ds("ds_list_create", {});
    EXPECT_EQ(T(Ds("ds_list_write", {l})), "2F01000000000000");
    Ds("ds_list_add", {l, Num(1)});
    EXPECT_EQ(T(Ds("ds_list_write", {l})), "2F0100000100000000000000000000000000F03F");
    Value m = Ds("ds_map_create", {});
    Ds("ds_map_add", {m, Str("a"), Num(1)});
    EXPECT_EQ(T(Ds("ds_map_write", {m})), "930100000100000001000000010000006100000000000000000000F03F");

    // Reading the empty text empties a list that held items; lower-case digits read too.
    Ds("ds_list_read", {l, Str("2F01000000000000")});
    EXPECT_EQ(N(Ds("ds_list_size", {l})), 0);
    Ds("ds_list_read", {l, Str("2f0100000100000000000000000000000000f03f")});
    EXPECT_EQ(N(Ds("ds_list_find_value", {l, Num(0)})), 1);
    // A version of another kind leaves the list as it was.
    Ds("ds_list_read", {l, Str("9301000000000000")});
    EXPECT_EQ(N(Ds("ds_list_size", {l})), 1);
}

// Writes, reads into a fresh structure of the same kind, writes again.
void ExpectRoundTrip(const char* kind, Value& s)
{
    const std::string prefix = std::string("ds_") + kind;
    const std::string text = T(Ds((prefix + "_write").c_str(), {s}));
    Value fresh = std::string(kind) == "grid" ? Ds("ds_grid_create", {Num(1), Num(1)})
                                              : Ds((prefix + "_create").c_str(), {});
    Ds((prefix + "_read").c_str(), {fresh, Str(text.c_str())});
    EXPECT_EQ(T(Ds((prefix + "_write").c_str(), {fresh})), text) << kind;
}

TEST_F(TextTest, EveryKindRoundTripsByteForByte)
{
    Value list = Ds("ds_list_create", {});
    Value inner, outer;
    RValue_NewArray(inner.get(), 2);
    RValue_InitReal(&inner.get()->arr->items[1], 7);
    RValue_NewArray(outer.get(), 1);
    RValue_Assign(&outer.get()->arr->items[0], inner.get());
    Ds("ds_list_add", {list, Num(1.5), Str(""), Str("text"), Bool(true), callbyname::I64(INT64_MIN + 3), I32(-7),
                         Value(), Ref(DS_TAG_MAP, 4), outer});
    ExpectRoundTrip("list", list);

    Value read = Ds("ds_list_create", {});
    Ds("ds_list_read", {read, Ds("ds_list_write", {list})});
    EXPECT_EQ(K(Ds("ds_list_find_value", {read, Num(1)})), RV_STRING);
    EXPECT_EQ(K(Ds("ds_list_find_value", {read, Num(3)})), RV_BOOL);
    EXPECT_EQ(Ds("ds_list_find_value", {read, Num(4)}).get()->v64, INT64_MIN + 3);
    EXPECT_EQ(Ds("ds_list_find_value", {read, Num(5)}).get()->v32, -7);
    Value nested = Ds("ds_list_find_value", {read, Num(8)});
    ASSERT_EQ(RValue_Kind(nested.get()), RV_ARRAY);
    const RValue* in = &nested.get()->arr->items[0];
    ASSERT_EQ(RValue_Kind(in), RV_ARRAY);
    EXPECT_EQ(in->arr->items[1].val, 7);

    Value map = Ds("ds_map_create", {});
    Ds("ds_map_add", {map, Str("k"), Str("v")});
    Ds("ds_map_add", {map, Num(2), Num(3)});
    ExpectRoundTrip("map", map);

    Value stack = Ds("ds_stack_create", {});
    Ds("ds_stack_push", {stack, Num(1), Str("two")});
    ExpectRoundTrip("stack", stack);

    Value queue = Ds("ds_queue_create", {});
    Ds("ds_queue_enqueue", {queue, Num(1), Num(2), Num(3)});
    Ds("ds_queue_dequeue", {queue});
    ExpectRoundTrip("queue", queue);

    Value prio = Ds("ds_priority_create", {});
    Ds("ds_priority_add", {prio, Str("a"), Num(3)});
    Ds("ds_priority_add", {prio, Str("b"), Num(9)});
    ExpectRoundTrip("priority", prio);

    Value grid = Ds("ds_grid_create", {Num(2), Num(1)});
    Ds("ds_grid_set", {grid, Num(0), Num(0), Num(1)});
    Ds("ds_grid_set", {grid, Num(1), Num(0), Str("b")});
    const std::string text = T(Ds("ds_grid_write", {grid}));
    EXPECT_EQ(text.substr(0, 24), "5B0200000200000001000000");
    ExpectRoundTrip("grid", grid);
    Ds("ds_grid_read", {grid, Str("580200000100000001000000")}); // version 600: unchanged
    EXPECT_EQ(N(Ds("ds_grid_width", {grid})), 2);
}

TEST_F(TextTest, OlderVersionsAndTheColonForm)
{
    // Version 302: an array stored with one row reads as a plain array.
    Value l = Ds("ds_list_create", {});
    Ds("ds_list_read",
         {l, Str("2E0100000100000002000000010000000200000000000000000000000000F03F000000000000000000000040")});
    Value arr = Ds("ds_list_find_value", {l, Num(0)});
    ASSERT_EQ(RValue_Kind(arr.get()), RV_ARRAY);
    ASSERT_EQ(arr.get()->arr->length, 2);
    EXPECT_EQ(arr.get()->arr->items[1].val, 2);

    // Legacy: kind, real and string always present.
    Ds("ds_list_read", {l, Str("2F01000001000000010000000000000000000000020000006869"), Num(1)});
    EXPECT_EQ(T(Ds("ds_list_find_value", {l, Num(0)})), "hi");

    Value m = Ds("ds_map_create", {});
    Ds("ds_map_add", {m, Str("old"), Num(1)});
    Ds("ds_map_read", {m, Str("AB000000")});
    EXPECT_EQ(N(Ds("ds_map_size", {m})), 0);
    Ds("ds_map_read", {m, Str("3:61:62")});
    EXPECT_EQ(T(Ds("ds_map_find_value", {m, Str("a")})), "b");
    Ds("ds_map_read", {m, Str("0:3FF0000000000000:4000000000000000"), Num(1)});
    EXPECT_EQ(N(Ds("ds_map_find_value", {m, Num(1)})), 2);
    Ds("ds_map_read", {m, Str("0:3FF000000000000000000000000000AA:4000")});
    EXPECT_EQ(N(Ds("ds_map_find_value", {m, Num(1)})), 2);
    Ds("ds_map_read", {m, Str("3:61:62,3:61:63")});
    EXPECT_EQ(N(Ds("ds_map_size", {m})), 2); // repeated keys are both kept
}

// Every reader gets random and mutated text; none may crash or leave a
// structure its own writer cannot write.
TEST_F(TextTest, HostileTextNeverCrashesAReader)
{
    const char* kinds[] = {"list", "map", "stack", "queue", "priority", "grid"};
    std::vector<std::string> seeds;
    {
        Value l = Ds("ds_list_create", {});
        Value inner;
        RValue_NewArray(inner.get(), 3);
        Ds("ds_list_add", {l, Num(1), Str("abc"), inner, callbyname::I64(5)});
        seeds.push_back(T(Ds("ds_list_write", {l})));
        Value q = Ds("ds_queue_create", {});
        Ds("ds_queue_enqueue", {q, Num(1), Str("x")});
        seeds.push_back(T(Ds("ds_queue_write", {q})));
        Value g = Ds("ds_grid_create", {Num(2), Num(2)});
        seeds.push_back(T(Ds("ds_grid_write", {g})));
        Value p = Ds("ds_priority_create", {});
        Ds("ds_priority_add", {p, Str("a"), Num(1)});
        seeds.push_back(T(Ds("ds_priority_write", {p})));
        seeds.push_back("3:61:62,1:41:3FF0");
        DS_FreeAll();
    }
    const char hex[] = "0123456789ABCDEFabcdef:,Z";
    std::mt19937 rng(12345);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    int cases = 0;
    ConsoleCapture quiet; // the damage reports go to the capture only
    const bool stdoutWas = g_ConsoleSettings.stdoutOff;
    g_ConsoleSettings.stdoutOff = true;
    for (int round = 0; round < 600; ++round) {
        std::string text;
        if (round % 3 == 0) {
            const int len = pick(80);
            for (int i = 0; i < len; ++i)
                text += hex[pick(sizeof hex - 1)];
        } else {
            text = seeds[pick(static_cast<int>(seeds.size()))];
            const int edits = 1 + pick(6);
            for (int e = 0; e < edits && !text.empty(); ++e) {
                const int at = pick(static_cast<int>(text.size()));
                switch (pick(4)) {
                case 0: text[at] = hex[pick(16)]; break;
                case 1: text.erase(at); break;
                case 2: text.replace(at, std::min<size_t>(8, text.size() - at), "FFFFFF7F"); break;
                default: text.insert(at, "020000000000FF7F"); break;
                }
            }
        }
        // Version words of every kind in front of the mutation.
        const char* versions[] = {"", "2F010000", "2D010000", "93010000", "91010000", "CB000000",
                                  "65000000", "F7010000", "5B020000", "59020000"};
        const std::string full = versions[pick(10)] + text;
        for (const char* kind : kinds) {
            const std::string prefix = std::string("ds_") + kind;
            Value s = std::string(kind) == "grid" ? Ds("ds_grid_create", {Num(2), Num(2)})
                                                  : Ds((prefix + "_create").c_str(), {});
            std::vector<Value> args = {s, Str(full.c_str())};
            if (round % 5 == 0)
                args.push_back(Num(1));
            Ds((prefix + "_read").c_str(), args);
            Value written = Ds((prefix + "_write").c_str(), {s});
            EXPECT_EQ(RValue_Kind(written.get()), RV_STRING);
            ++cases;
        }
        DS_FreeAll();
    }
    g_ConsoleSettings.stdoutOff = stdoutWas;
    EXPECT_EQ(cases, 600 * 6);
    EXPECT_NE(quiet.Text().find("the text is damaged"), std::string::npos);
}

TEST_F(TextTest, DamagedCountsLeaveTheStructureEmptyAndReport)
{
    Value q = Ds("ds_queue_create", {});
    Ds("ds_queue_enqueue", {q, Num(1)});
    ConsoleCapture console;
    // tail 5 above the 2 slots given.
    Ds("ds_queue_read", {q, Str("CB00000005000000000000000200000000000000000000000000000000000000000000000000000000000000")});
    EXPECT_EQ(N(Ds("ds_queue_size", {q})), 0);
    EXPECT_NE(console.Text().find("ds_queue_read"), std::string::npos);
    Value l = Ds("ds_list_create", {});
    Ds("ds_list_add", {l, Num(1)});
    Ds("ds_list_read", {l, Str("2F010000FFFFFF7F")});
    EXPECT_EQ(N(Ds("ds_list_size", {l})), 0);
    Value g = Ds("ds_grid_create", {Num(3), Num(3)});
    Ds("ds_grid_read", {g, Str("5B020000FFFF0000FFFF0000")});
    EXPECT_EQ(N(Ds("ds_grid_width", {g})), 0);
}

} // namespace

namespace {

TEST_F(TextTest, PointersInTextLoadAsUndefined)
{
    // Kind 3 with the payload 0x4141414141414141, in each structure's layout,
    // in the current form; the older list form carries the kind alone.
    const std::string ptr = "030000004141414141414141";
    struct Case {
        const char* kind;
        std::string text;
        const char* probe; // reads one value back
    } cases[] = {
        {"list", "2F01000001000000" + ptr, "ds_list_find_value"},
        {"list", "2D0100000100000003000000", "ds_list_find_value"},
        {"stack", "6700000001000000" + ptr, "ds_stack_top"},
        {"queue", "CB000000010000000000000001000000" + ptr, "ds_queue_head"},
        {"grid", "5B0200000100000001000000" + ptr, "ds_grid_get"},
        {"map", "9301000001000000" "0100000001000000" "61" + ptr, "ds_map_find_value"},
    };
    for (const Case& c : cases) {
        const std::string prefix = std::string("ds_") + c.kind;
        Value s = std::string(c.kind) == "grid" ? Ds("ds_grid_create", {Num(1), Num(1)})
                                                : Ds((prefix + "_create").c_str(), {});
        Ds((prefix + "_read").c_str(), {s, Str(c.text.c_str())});
        std::vector<Value> probe{s};
        if (std::string(c.kind) == "list") probe.push_back(Num(0));
        if (std::string(c.kind) == "grid") probe = {s, Num(0), Num(0)};
        if (std::string(c.kind) == "map") probe.push_back(Str("a"));
        Value v = Ds(c.probe, probe);
        EXPECT_EQ(RValue_Kind(v.get()), RV_UNDEFINED) << c.kind << " " << c.text;
        std::string error;
        Ds("array_get", {v, Num(0)}, &error);
        EXPECT_EQ(error, "array_get :: argument 0 is not an array 5(00000005)") << c.kind;
    }
    DS_FreeAll();
}

} // namespace

namespace {

TEST_F(TextTest, TheWholeKindWordIsTheKind)
{
    // A word with a mark or other high bits names no kind: the current form
    // reports it and reads nothing more for it; the first form keeps a plain
    // kind with no payload (null and unset too) and makes nothing else.
    struct Row {
        const char* text;
        uint32_t kind; // of item 0
        const char* console;
    } rows[] = {
        {"2F0100000200000000000040000000000000F03F", RV_UNDEFINED, "Attempting to ReadValue for unsupported type 1073741824"},
        {"2F01000001000000" "07000080" "05000000", RV_UNDEFINED, "Attempting to ReadValue for unsupported type -2147483641"},
        {"2D01000001000000" "07000040", RV_UNDEFINED, nullptr},
        {"2D01000001000000" "0C000000", RV_NULL, nullptr},
        {"2D01000001000000" "FFFFFF00", RV_UNSET, nullptr},
        {"2D01000001000000" "07000000", RV_INT32, nullptr},
    };
    for (const Row& row : rows) {
        Value l = Ds("ds_list_create", {});
        ConsoleCapture console;
        Ds("ds_list_read", {l, Str(row.text)});
        EXPECT_GE(N(Ds("ds_list_size", {l})), 1) << row.text;
        EXPECT_EQ(K(Ds("ds_list_find_value", {l, Num(0)})), row.kind) << row.text;
        if (row.console) {
            EXPECT_NE(console.Text().find(row.console), std::string::npos) << row.text;
        }
        Ds("ds_list_destroy", {l});
    }
    // After the unsupported word the next word is read as the next value.
    Value l = Ds("ds_list_create", {});
    Ds("ds_list_read", {l, Str("2F0100000200000000000040000000000000F03F")});
    EXPECT_EQ(K(Ds("ds_list_find_value", {l, Num(1)})), RV_NUMBER);
}

TEST_F(TextTest, AWriteTheMemoryCannotTakeIsReported)
{
    // With 32 MiB to give: one string of 20 MB, whose stream fits but whose
    // text of twice that does not; two of 12 MB and a number, where the
    // stream itself cannot double again to take the number.
    struct Row {
        int strings;
        int megabytes;
        bool number;
        uint64_t reported; // bytes of the refused text
    } rows[] = {
        {1, 20, false, 2 * (8 + 8 + 20000000ull)},
        {2, 12, true, 2 * (8 + 2 * (8 + 12000000ull) + 12)},
    };
    for (const Row& row : rows) {
        Value l = Ds("ds_list_create", {});
        Value big = Ds("string_repeat", {Str("x"), Num(row.megabytes * 1000000.0)});
        for (int i = 0; i < row.strings; ++i)
            Ds("ds_list_add", {l, big});
        if (row.number)
            Ds("ds_list_add", {l, Num(1)});
        std::string err;
        Value text;
        {
            callbyname::ScarceMemory scarce;
            text = Ds("ds_list_write", {l}, &err);
        }
        EXPECT_EQ(err, "ds_list_write :: not enough memory for a string of " + std::to_string(row.reported) + " bytes")
            << row.strings;
        EXPECT_EQ(K(text), RV_UNDEFINED) << row.strings;
        // With the memory there the same list writes.
        EXPECT_EQ(T(Ds("ds_list_write", {l})).size(), row.reported) << row.strings;
        Ds("ds_list_destroy", {l});
    }
}

} // namespace

namespace {

TEST_F(TextTest, NestingIsBoundedBothWays)
{
    // An array that holds itself is written with its nesting cut at the
    // depth a reader takes (the innermost written empty), and reads back.
    Value self;
    RValue_NewArray(self.get(), 1);
    RValue_Assign(&self.get()->arr->items[0], self.get());
    Value l = Ds("ds_list_create", {});
    Ds("ds_list_add", {l, self});
    std::string text;
    {
        ConsoleCapture console;
        text = T(Ds("ds_list_write", {l}));
        EXPECT_NE(console.Text().find("Arrays nested too deeply to write; the inner array is written empty"),
                  std::string::npos);
    }
    RValue_SetUndefined(&self.get()->arr->items[0]); // no cycle left behind
    Value back = Ds("ds_list_create", {});
    Ds("ds_list_read", {back, Str(text.c_str())});
    Value v = Ds("ds_list_find_value", {back, Num(0)});
    int depth = 0;
    for (const RValue* a = v.get(); RValue_Kind(a) == RV_ARRAY && a->arr->length > 0; a = &a->arr->items[0])
        ++depth;
    EXPECT_EQ(depth, DS_MAX_READ_DEPTH);

    // A text nested deeper than that is damaged: the list is left empty.
    std::string deep = "2F01000001000000";
    for (int i = 0; i <= DS_MAX_READ_DEPTH + 1; ++i)
        deep += "0200000001000000";
    deep += "000000000000000000000000";
    Ds("ds_list_add", {back, Num(1)});
    ConsoleCapture console;
    Ds("ds_list_read", {back, Str(deep.c_str())});
    EXPECT_EQ(N(Ds("ds_list_size", {back})), 0);
    EXPECT_NE(console.Text().find("ds_list_read :: the text is damaged; the structure is left empty"),
              std::string::npos);
}

} // namespace
