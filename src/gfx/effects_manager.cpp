/*
 * Turns effect names into effect objects and ties them to the layers of rooms. A name leads to a
 * cached description, its type selects a script or a shader, and the target made from that is
 * wrapped in an EffectInstance. Init attaches effects to the layers of the rooms; Step and
 * Room_BroadcastEffectEvent then go through a room's effectLayers ids and call methods on the
 * targets by name, and Clear detaches them again. The frame counter serves two purposes: it keeps
 * an effect from stepping twice in one frame, and it measures how long a temporary surface has
 * been idle.
 */
#include "gfx/effects_manager.h"

#include <cstring>
#include <string>

#include "core/builtin.h"
#include "core/error.h"
#include "core/gc.h"
#include "core/method.h"
#include "core/object.h"
#include "core/script_table.h"
#include "core/value_text.h"
#include "gfx/effect_builtins.h"
#include "gfx/effect_instance.h"
#include "gfx/filter_host.h"
#include "gfx/shader_resource.h"
#include "gfx/surface.h"
#include "platform/console.h"
#include "runner/area_chunks.h"
#include "runner/data_file.h"
#include "runner/startup.h"
#include "world/instance.h"
#include "world/layer.h"
#include "world/layer_effect_service.h"
#include "world/room.h"
#include "world/room_list.h"

namespace {

using DescriptionMap = std::unordered_map<std::string, std::shared_ptr<const EffectDescription>>;

bool StartsWith(const char* text, const char* prefix) { return text && std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// Only the start of the name counts, case included, and a null name fails: "filter_blur"
// qualifies, "my_filter_blur" does not.
bool IsEffectLayerName(const char* name) { return StartsWith(name, "effect_") || StartsWith(name, "filter_"); }

// The description parsed from an info text, stored under its lookup name. A
// text that is not JSON (or is too long to be parsed) raises "JSON parse
// error" as a script error; the description stays empty (type 0, so nothing
// can be made of it) where errors are suppressed and the report returns.
std::shared_ptr<const EffectDescription> ParseAndStore(DescriptionMap& map, const std::string& key, const char* text,
                                                      size_t length)
{
    auto d = std::make_shared<EffectDescription>();
    bool parsed = false;
    if (length > kFedsMaxTextBytes)
        g_DebugConsole.Output("The description of filter/effect %s is too long (%zu bytes)\n", key.c_str(), length);
    else
        parsed = EffectDescription_Parse(d.get(), text, length);
    // A failed parse may have filled some fields already, so the object is put back to an empty
    // description before the error is raised.
    if (!parsed) {
        *d = EffectDescription{};
        Runtime_ReportError("JSON parse error");
    }
    // After a failure this is reached only if the report returned; the empty description is then
    // cached as well, so later lookups of the name do not parse the text again.
    map[key] = d;
    return d;
}

// The target made by the constructor script with the dummy instance as self.
VVObjectBase* ConstructScriptEffect(int32_t scriptId, CInstance* self)
{
    // The constructor is found by its name and called with the script's id as its one argument. A
    // result that is not an object counts as a failure and gives null.
    int index = -1;
    if (!Code_FunctionIdByName("@@NewHVLObject@@", &index)) return nullptr;
    RValue result, argument;
    RValue_InitUndefined(&result);
    RValue_InitInt32(&argument, scriptId);
    RValue* args[1] = {&argument};
    VM_CallBuiltin(self, self, result, 1, index, args);
    VVObjectBase* made = RValue_Kind(&result) == RV_OBJECT ? result.obj : nullptr;
    RValue_FreeIfRef(&result);
    return made;
}

// A script effect's "@@Dispose@@": its "cleanup" method when it has one.
void F_ScriptEffectDispose(RValue&, CInstance* self, CInstance*, int, RValue*)
{
    Struct_CallNamedMethod(reinterpret_cast<VVObjectBase*>(self), "cleanup", 0, nullptr);
}

// Whether the object container still keeps the object: a collector started
// afresh (a new run) took the old one with everything in it.
bool Kept(CInstance* instance)
{
    // The pointer may be stale, so it is compared and looked up here but not dereferenced.
    GCObjectContainer* container = GC_Container();
    auto* object = reinterpret_cast<VVObjectBase*>(instance);
    return instance && container && container->kept && container->kept->Find(object);
}

void ForEachRoom(void (*visit)(CRoom* room))
{
    for (int32_t i = 0; i < Room_Count(); ++i)
        if (CRoom* room = Room_Data(i)) visit(room);
}

} // namespace

EffectsManager& Effects_Manager()
{
    // Built on the first call, so it can be used whatever the order in which global objects are
    // initialised.
    static EffectsManager manager;
    return manager;
}

// ---- descriptions --------------------------------------------------------------------------------

bool EffectsManager::Load(ChunkReader& chunk)
{
    const uint32_t body = chunk.Body();
    if (!chunk.BodyHas(8)) return false;
    // The count sits 4 bytes into the body and the offsets start at 8. A chunk length of 48 leaves
    // room for (48 - 8) / 4 = 10 entries, and a larger count is refused before any offset is read.
    const uint32_t count = chunk.U32(body + 4);
    // The offsets' table lies in the chunk; each entry's pair and texts in the file.
    if (uint64_t(count) > (chunk.Length() - 8) / 4) return chunk.Fail("the entry count exceeds the chunk", body + 4);
    // Texts parsed in all: at most four times the file (entries may share a text).
    uint64_t budget = uint64_t(chunk.File().Size()) * 4;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = chunk.U32(body + 8 + uint64_t(i) * 4);
        // A zero offset is an empty slot, not damage.
        if (entry == 0) continue;
        if (!chunk.Table(entry, 1, 8)) return false;
        const char* name = chunk.Text(chunk.U32(entry));
        const char* info = chunk.Text(chunk.U32(uint64_t(entry) + 4));
        if (!name || !info) return false;
        const size_t length = std::strlen(info);
        // Each text is charged to the budget even when entries share it, which bounds the parsing
        // work: a file of 1000 bytes allows 4000 bytes of text in all.
        if (length > budget) return chunk.Fail("the effect texts exceed the file", entry);
        budget -= length;
        // A text that is not JSON does not make Load return false: where the error report returns,
        // the loop goes on with the next entry.
        ParseAndStore(m_descriptions, name, info, length);
    }
    return chunk.Ok();
}

void EffectsManager::ResetDescriptions() { m_descriptions.clear(); }

// Looks in three places in turn: the cache, the global variable named after the effect with
// "_info" appended, and a default built from the name. Whatever is found gets cached, so an
// "_info" global that is set after the first lookup of its name is not noticed until the
// descriptions are reset.
std::shared_ptr<const EffectDescription> EffectsManager::GetDescription(const char* name)
{
    const std::string key = name ? name : "";
    if (auto found = m_descriptions.find(key); found != m_descriptions.end()) return found->second;
    VVObjectBase* global = GC_GlobalObject();
    RValue* info = global ? global->FindMemberByName((key + "_info").c_str()) : nullptr;
    if (info && RValue_Kind(info) != RV_UNSET) {
        const ValueText text(info);
        g_DebugConsole.Output("Info string found for filter/effect \"%s\":\n%s\n", key.c_str(), text.Text());
        return ParseAndStore(m_descriptions, key, text.Text(), std::strlen(text.Text()));
    }
    auto d = std::make_shared<EffectDescription>();
    EffectDescription_MakeDefault(d.get(), key.c_str());
    m_descriptions[key] = d;
    return d;
}

// Null is also returned for a null name, for a description that is neither script nor filter, and
// when the script's constructor yields no object. A new object starts with the description's
// defaults and the single-layer flag off; callers override these afterwards.
EffectInstance* EffectsManager::CreateInstance(const char* name)
{
    if (!name) return nullptr;
    std::shared_ptr<const EffectDescription> d = GetDescription(name);
    VVObjectBase* target = nullptr;
    if (d->type == kEffectScript) {
        const int32_t script = Script_FindByName(d->shaderOrScript.c_str());
        if (script < 0) return nullptr;
        EnsureDummy(); // a script may make one before the first room
        target = ConstructScriptEffect(script, m_dummy);
        if (!target) return nullptr;
        // Gives a script-made target the same "@@Dispose@@" entry that FilterHost adds in its
        // constructor, so both kinds can be disposed of under one name.
        RValue dispose;
        RValue_InitUndefined(&dispose);
        VM_MakeNativeMethod(&dispose, F_ScriptEffectDispose, "@@Dispose@@");
        target->AddRValue("@@Dispose@@", &dispose);
        RValue_FreeIfRef(&dispose);
    } else if (d->type == kEffectFilter) {
        const int32_t shader = Shader_FindByName(d->shaderOrScript.c_str());
        if (shader < 0) return nullptr;
        target = new FilterHost(Shader_FromIndex(shader), d);
    } else {
        return nullptr;
    }
    // Until the instance holds it, the target is reachable from this frame only.
    const GCRootScope keep(target);
    auto* fx = new EffectInstance(target, d);
    fx->ApplyDefaults();
    fx->SetSingleLayer(false);
    return fx;
}

// ---- rooms and the frame -----------------------------------------------------------------------

void EffectsManager::DropDummy()
{
    if (!m_dummy) return;
    CInstance* dummy = m_dummy;
    // Cleared before the instance is freed, so that code run by the freeing cannot reach the dying
    // dummy through the manager. An instance that the container no longer keeps must not be freed
    // a second time, hence the test.
    m_dummy = nullptr;
    if (Kept(dummy)) Instance_Free(dummy);
}

void EffectsManager::EnsureDummy()
{
    // A dummy the container has lost is simply replaced. The new one must be handed to the
    // container, since otherwise the next Kept test would fail and yet another would be made.
    if (Kept(m_dummy)) return;
    m_dummy = new CInstance(0, 0, 0, -1, false);
    GCObjectContainer_Keep(m_dummy);
}

void EffectsManager::Init()
{
    // Repeated calls do nothing while the dummy survives. Once the container has been replaced,
    // the flag alone proves nothing and the rooms are set up again. The stale pointer is cleared
    // first, so DropDummy only ever frees a live instance here.
    if (m_initialised && Kept(m_dummy)) return;
    if (!Kept(m_dummy)) m_dummy = nullptr;
    DropDummy();
    EnsureDummy();
    // Two passes per room: descriptions for layers known only by name are fetched before any
    // effect of that room is made. A layer called "effect_rain" looks up "_effect_rain".
    ForEachRoom([](CRoom* room) {
        for (CLayer* layer = room->layers.head; layer; layer = layer->next)
            if (!layer->effectInfo && IsEffectLayerName(layer->name))
                Effects_Manager().GetDescription(std::string("_").append(layer->name).c_str());
        for (CLayer* layer = room->layers.head; layer; layer = layer->next) Effects_Manager().SetupLayerEffect(room, layer);
    });
    m_initialised = true;
}

void EffectsManager::SetupLayerEffect(CRoom* room, CLayer* layer)
{
    // Both halves are needed: the layer holds the effect, while Step, the broadcasts and Clear
    // find the layer only through the room's id list.
    auto attach = [&](EffectInstance* fx) {
        RValue v;
        RValue_InitObject(&v, fx);
        layer->SetFX(&v);
        room->AddEffectLayer(layer->id);
    };
    // Room data takes precedence over the layer's name. If its effect cannot be made the layer
    // gets none, and the name is not tried.
    if (const LayerEffectInfo* info = layer->effectInfo) {
        EffectInstance* fx = CreateInstance(info->type);
        if (!fx) return;
        attach(fx);
        for (int32_t i = 0; i < info->count; ++i) {
            const LayerEffectParam& p = info->params[i];
            // Type 4 carries texts for a sampler; the values of other types are read as floats and
            // widened to the doubles that SetParameterFromData takes.
            if (p.type == 4) fx->SetParameterFromData(p.name, kFxParamSampler, p.count, nullptr, static_cast<const char* const*>(p.values));
            else {
                std::vector<double> numbers(size_t(p.count > 0 ? p.count : 0));
                for (size_t k = 0; k < numbers.size(); ++k) numbers[k] = static_cast<const float*>(p.values)[k];
                fx->SetParameterFromData(p.name, kFxParamFloat, p.count, numbers.data(), nullptr);
            }
        }
        fx->SetSingleLayer(info->singleLayer);
        return;
    }
    // A name yields an effect only while the layer's fx is undefined, so a second call does not
    // replace one that was set before. The room-data branch above has no such test.
    if (!IsEffectLayerName(layer->name) || RValue_Kind(&layer->fx) != RV_UNDEFINED) return;
    if (EffectInstance* fx = CreateInstance(("_" + std::string(layer->name)).c_str())) {
        attach(fx);
        fx->SetSingleLayer(false);
    }
}

void EffectsManager::Clear()
{
    ForEachRoom([](CRoom* room) {
        RValue undefined;
        RValue_InitUndefined(&undefined);
        // An id may outlive its layer, so each is looked up and missing layers are passed over.
        // The list is emptied only after this walk over it.
        for (int32_t id : room->effectLayers)
            if (CLayer* layer = CLayerManager::GetLayerFromID(room, id)) layer->SetFX(&undefined);
        room->ClearEffectLayers();
    });
    DropDummy();
    FreeTempSurfaces();
    m_initialised = false;
}

void EffectsManager::Step(CRoom* room)
{
    if (!room) room = Room_Current();
    // Without a room nothing advances: surfaces are not swept and the frame counter stands still.
    if (!room) return;
    // Ids first: a step may change the room's layers (the list keeps its storage from frame to frame).
    m_stepIds.assign(room->effectLayers.begin(), room->effectLayers.end());
    for (int32_t id : m_stepIds) {
        CLayer* layer = CLayerManager::GetLayerFromID(room, id);
        if (!layer) continue;
        layer->fxActive = layer->fxEnabled;
        EffectInstance* fx = EffectInstance_FromValue(&layer->fx);
        // One FX object may sit on several layers. The first visible, active layer marks it with
        // the current frame, and the others then skip it.
        if (!layer->visible || !layer->fxActive || !fx || fx->lastSteppedFrame == m_frame) continue;
        fx->lastSteppedFrame = m_frame;
        // The step may detach the effect from its layer, so the object is rooted for the length of
        // the call.
        const GCRootScope keep(fx);
        Struct_CallNamedMethod(fx->Target(), "step", 0, nullptr);
    }
    SweepTempSurfaces();
    ++m_frame;
}

void Room_BroadcastEffectEvent(const char* event, CRoom* room, bool onlyVisible)
{
    if (!room) room = Room_Current();
    if (!room) return;
    // A local copy, unlike the shared list in Step: a handler may change the room's layers or
    // start another broadcast while this loop runs.
    const std::vector<int32_t> ids(room->effectLayers.begin(), room->effectLayers.end());
    for (int32_t id : ids) {
        CLayer* layer = CLayerManager::GetLayerFromID(room, id);
        if (!layer || (onlyVisible && !layer->visible)) continue;
        EffectInstance* fx = EffectInstance_FromValue(&layer->fx);
        if (!fx || !fx->Target()) continue;
        const GCRootScope keep(fx);
        Struct_CallNamedMethod(fx->Target(), event, 0, nullptr);
    }
}

// ---- the pool of temporary surfaces ------------------------------------------------------------------

int32_t EffectsManager::AcquireTempSurface(int32_t width, int32_t height)
{
    // Only an exact size match is reused: an idle 640x480 surface does not serve a 320x240
    // request. The pixels are whatever the last user left, so the caller must clear or cover them.
    for (TempSurface& t : m_temp)
        if (!t.inUse && t.width == width && t.height == height && GR_Surface_IsValid(t.surfaceId)) {
            t.inUse = true;
            return t.surfaceId;
        }
    const int32_t id = GR_Surface_Create(width, height, -1, kSurfaceRGBA8);
    if (id < 0) return -1;
    m_temp.push_back(TempSurface{width, height, id, -1, true});
    return id;
}

void EffectsManager::ReleaseTempSurface(int32_t surfaceId)
{
    bool released = false;
    for (TempSurface& t : m_temp)
        if (t.surfaceId == surfaceId && t.inUse) {
            // The surface itself stays alive for reuse until a sweep finds it idle for too long.
            t.inUse = false;
            t.releasedFrame = m_frame;
            released = true;
        }
    if (!released) g_DebugConsole.Output("Temporary surface %d released while not in use\n", surfaceId);
}

void EffectsManager::SweepTempSurfaces()
{
    for (size_t i = 0; i < m_temp.size();) {
        TempSurface& t = m_temp[i];
        // Step sweeps before it raises m_frame. A surface released in frame 10 and not taken again
        // has a difference of 0, then 1, and is freed in frame 12 when it reaches 2.
        const bool recent = t.inUse || m_frame - t.releasedFrame <= 1;
        if (recent && GR_Surface_IsValid(t.surfaceId)) {
            ++i;
            continue;
        }
        if (GR_Surface_IsValid(t.surfaceId)) GR_Surface_Free(t.surfaceId, false);
        // The last entry fills the gap and i stays put, so the moved entry is examined next. The
        // pool's order therefore carries no meaning.
        t = m_temp.back();
        m_temp.pop_back();
    }
}

void EffectsManager::FreeTempSurfaces()
{
    for (const TempSurface& t : m_temp)
        if (GR_Surface_IsValid(t.surfaceId)) GR_Surface_Free(t.surfaceId, false);
    m_temp.clear();
}

// ---- registration --------------------------------------------------------------------------------------

void Effects_Register()
{
    LoadGame_AddChunkReader(
        DataFile_Tag("FEDS"), [](ChunkReader& chunk) { return Effects_Manager().Load(chunk); },
        [] { Effects_Manager().ResetDescriptions(); });
    Runner_AddToBuiltinFamily("Resource..", "effects", &Effects_RegisterBuiltins);
    // The step hook passes null and so means the current room. Broadcasts sent through the service
    // reach invisible layers too, since onlyVisible is false.
    LayerEffectService_Install(LayerEffectService{
        .stepHook = [] { Effects_Manager().Step(nullptr); },
        .broadcastEvent = [](CRoom* room, const char* event) { Room_BroadcastEffectEvent(event, room, false); },
        .isEffectInstance = &RValue_IsEffectInstance,
        .init = [] { Effects_Manager().Init(); },
        .clear = [] { Effects_Manager().Clear(); },
    });
}
