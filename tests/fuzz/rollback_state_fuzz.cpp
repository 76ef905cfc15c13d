// The rollback state reader: arbitrary bytes restored as a state into a room
// with a few managed instances (with and without the id list of the room's
// instances), printed as a summary, compared, and read as one stand-alone
// value, or taken as the players' input record of a frame and read back as
// input structs. Input: a byte choosing how, then the state.
#include <algorithm>
#include <cstring>
#include <vector>

#include "builtins/type.h"
#include "core/array.h"
#include "core/error.h"
#include "core/ibuffer.h"
#include "core/object.h"
#include "datafile/header.h"
#include "datafile/objects.h"
#include "datafile/writer.h"
#include "fuzz_support.h"
#include "fuzz_target.h"
#include "rollback/game_state.h"
#include "rollback/rollback.h"
#include "rollback/rollback_input.h"
#include "rollback/rollback_session.h"
#include "rollback/state_diff.h"
#include "rollback/state_reader.h"
#include "runner/data_file.h"
#include "runner/startup.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/room_list.h"

namespace
{

constexpr int32_t kInputLength = 2;

// Two managed objects and an unmanaged one, loaded once; a stand-in room.
void StartRoom()
{
    static const bool started = [] {
        Fuzz_StartRuntime();
        Runner_Register();
        Rollback_Register();
        using namespace DataFile;
        ObjectDesc a, b, c;
        a.name = "obj_fz_a";
        a.managed = true;
        b.name = "obj_fz_b";
        b.managed = true;
        c.name = "obj_fz_plain";
        Writer w;
        AddGen8(w, Gen8Desc{});
        AddObjt(w, {a, b, c});
        const Image image = w.Build();
        RunnerLoadGame_FromMemory(image.bytes.data(), static_cast<uint32_t>(image.bytes.size()));
        LoadGame_HeaderPass(GameData_Block(), GameData_Size());
        LoadGame_ChunkPass(GameData_Block(), GameData_Size());
        Room_StandInEnter(320, 240);
        return true;
    }();
    (void)started;
}

// The same few managed instances before every input: numbers, a string, a
// shared struct, an array holding the struct, a method and references.
void FillRoom()
{
    CRoom* room = Room_Current();
    room->RemoveManagedInstances();
    room->RemoveDeadInstances(false);
    RValue shared{};
    RValue_NewStruct(&shared);
    InitStructObject(shared.obj);
    shared.obj->AddReal("n", 1);
    CInstance* previous = nullptr;
    for (int32_t k = 0; k < 3; ++k) {
        CInstance* i = room->CreateInstance(k * 8.0f, 4, k % 2);
        i->instanceFlags |= INSTANCE_FLAG_ACTIVE;
        i->AddReal("hp", k);
        i->AddString("name", "fz");
        i->AddRValue("shared", &shared);
        RValue list{};
        RValue_NewArray(&list, 2);
        RValue_Assign(&list.arr->items[0], &shared);
        i->AddRValue("list", &list);
        RValue_FreeIfRef(&list);
        if (previous) {
            i->AddObject("other", previous);
            i->AddRef("other_ref", (int64_t(0x4000001) << 32) | static_cast<uint32_t>(previous->id));
        }
        RValue args[2], method{};
        args[0].flags = args[1].flags = 0;
        RValue_InitObject(&args[0], i);
        RValue_InitReal(&args[1], 0);
        F_Method(method, nullptr, nullptr, 2, args);
        i->AddRValue("method", &method);
        RValue_FreeIfRef(&method);
        previous = i;
    }
    RValue_FreeIfRef(&shared);
}

// The bytes as every player's input of two frames, under an input size the
// definitions may not match, each player (and one past either end) read back.
void ReadInputRecord(const std::vector<uint8_t>& bytes, uint8_t how)
{
    RollbackFront& front = Rollback_Front();
    front.inputDefs = {{"a", 65}, {"rx", kInputRoomX}, {"t", kInputTriggerLeft}, {"w", kInputWindowY}};
    front.inputSize = how % 32;
    const int32_t players = 1 + (how >> 5) % 4;
    Rollback_ResizeInputBuffers(players);
    front.frameInputs = bytes;
    Rollback_RotateInputs();
    front.lastFrameInputs.resize(bytes.size() / 2);
    Rollback_RotateInputs();
    for (int32_t p = -1; p <= players; ++p) {
        RValue value{};
        RValue_InitUndefined(&value);
        Rollback_GetInputStruct(p, &value);
        RValue_FreeIfRef(&value);
    }
    Rollback_FreeInputBuffers();
    front.inputDefs.clear();
    front.inputSize = 0;
}

std::vector<uint8_t> SaveRoom(ManagedVector<int32_t>& ids)
{
    IBuffer buffer(0, BUFFER_GROW, 1);
    const uint8_t input[kInputLength] = {1, 2};
    Rollback_SaveState(&buffer, 5, input, kInputLength, ids);
    return std::vector<uint8_t>(buffer.data, buffer.data + buffer.position);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StartRoom();
    if (size == 0) return 0;
    g_bSuppressErrors = true;
    FillRoom();
    ManagedVector<int32_t> ids;
    const std::vector<uint8_t> good = SaveRoom(ids);
    std::vector<uint8_t> state(data + 1, data + size);
    uint8_t input[kInputLength];
    const auto length = static_cast<int32_t>(state.size());
    switch (data[0] % 6) {
    case 0:
        Rollback_LoadState(state.data(), length, ids.data(), static_cast<int32_t>(ids.size()), input,
                           kInputLength);
        break;
    case 1:
        Rollback_LoadState(state.data(), length, nullptr, 0, input, kInputLength);
        break;
    case 2:
        Rollback_StateSummary(state.data(), length, kInputLength);
        Rollback_DiffStates(good.data(), static_cast<int32_t>(good.size()), state.data(), length);
        break;
    case 4:
        ReadInputRecord(state, size > 1 ? data[1] : 0);
        break;
    case 5: {
        // Through the listener: a byte giving the id list's length, the list
        // (its count, then the ids), then the state.
        const size_t listLength = state.empty() ? 0 : std::min<size_t>(state[0], state.size() - 1);
        const uint8_t* list = state.empty() ? nullptr : state.data() + 1;
        const uint8_t* bytes = list ? list + listLength : nullptr;
        Rollback_Front().listener.LoadState(bytes, static_cast<int32_t>(state.size() - (list ? 1 + listLength : 0)),
                                            listLength ? list : nullptr, static_cast<int32_t>(listLength));
        break;
    }
    default: { // 3
        IBuffer buffer(state.data(), length, BUFFER_FIXED, 1, false);
        buffer.usedSize = buffer.size;
        RollbackStateReader reader(nullptr, 0);
        RValue value{};
        RValue_InitUndefined(&value);
        reader.ReadValue(&buffer, nullptr, nullptr, &value);
        RValue_FreeIfRef(&value);
        break;
    }
    }
    Room_Current()->RemoveDeadInstances(false);
    g_bSuppressErrors = false;
    Fuzz_EndInput();
    return 0;
}

void FuzzTarget_Seeds(std::vector<std::vector<uint8_t>>& seeds)
{
    StartRoom();
    g_bSuppressErrors = true;
    FillRoom();
    ManagedVector<int32_t> ids;
    const std::vector<uint8_t> state = SaveRoom(ids);
    for (uint8_t how = 0; how < 5; ++how) {
        std::vector<uint8_t> seed{how};
        seed.insert(seed.end(), state.begin(), state.end());
        seeds.push_back(seed);
    }
    // The listener's id list: its count, then the ids.
    std::vector<uint8_t> seed{5, static_cast<uint8_t>(4 + 4 * ids.size())};
    const auto count = static_cast<int32_t>(ids.size());
    const auto* countBytes = reinterpret_cast<const uint8_t*>(&count);
    seed.insert(seed.end(), countBytes, countBytes + 4);
    const auto* idBytes = reinterpret_cast<const uint8_t*>(ids.data());
    seed.insert(seed.end(), idBytes, idBytes + 4 * ids.size());
    seed.insert(seed.end(), state.begin(), state.end());
    seeds.push_back(seed);
    g_bSuppressErrors = false;
}
