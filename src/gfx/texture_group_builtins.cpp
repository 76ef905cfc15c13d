/*
 * Lets scripts query, prefetch, flush, load and unload textures, by page number or by group name.
 * Apart from the names list, a handler stores a default answer before it looks at its arguments,
 * so an early return still leaves a defined result. Work on single pages goes through the texture
 * table, while loading and unloading whole groups goes to the load manager. The debug level set
 * here also steers the two logging functions at the end.
 */
#include "gfx/texture_group_builtins.h"

#include <vector>

#include "builtins/debug_builtins.h"
#include "core/arg.h"
#include "core/builtin.h"
#include "core/array.h"
#include "core/error.h"
#include "core/value.h"
#include "gfx/texture.h"
#include "gfx/texture_group.h"
#include "gfx/texture_page.h"
#include "platform/console.h"
#include "world/sprites.h"

namespace {

int32_t s_debugLevel = 0;

// The overlay flag word's bits: the overlay shown, and the texture-group information screen.
constexpr uint32_t kTextureGroupInfoBit = 0x80;
// Both bits are set together, giving 0x40000080, but switching off clears just 0x80.
constexpr uint32_t kTextureGroupOverlayBits = 0x40000000u | kTextureGroupInfoBit;

// The group a string argument names; a console line "<who>(): Texture group <name> not found" when unknown.
TextureGroup* GroupArg(const RValue* args, const char* who, int32_t* index)
{
    TextureGroup* g = TextureGroup_FindByName(RValue_GetText(&args[0]), index);
    if (!g) g_DebugConsole.Output("%s(): Texture group %s not found\n", who, RValue_GetText(&args[0]));
    return g;
}

// The page when it holds its own device texture.
bool PageReady(int32_t id)
{
    // Looks the page up without fetching it, so asking about readiness never starts a load.
    const TexturePage* p = Texture_GetEntry(id);
    return p && !p->borrowed && p->texture && p->texture->device;
}

// A string argument names a group and anything else is taken as a page id; prefetch and flush tell
// the two apart in the same way.
void F_TextureIsReady(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, 0);
    if (argc < 1) return;
    if (RValue_Kind(&args[0]) != RV_STRING) return RValue_AssignReal(&result, PageReady(Arg_GetInt32(args, 0)) ? 1 : 0);
    int32_t index = -1;
    const TextureGroup* g = GroupArg(args, "texture_is_ready", &index);
    if (!g) return;
    bool ready = true;
    // A group with an empty list counts as ready, because the flag starts true and one page that
    // is not ready clears it for good.
    for (int32_t id : g->textures) ready = PageReady(id) && ready;
    RValue_AssignReal(&result, ready ? 1 : 0);
}

// Loads one page onto the device; a stand-in page is left alone.
void Prefetch(int32_t id)
{
    // The fetch is not an explicit load, so the implicit-loading switch still applies to pages
    // outside the reserved groups. In asynchronous mode it may merely queue the request; the page
    // then comes back null or borrowing a fallback, and the next line stops here.
    TexturePage* p = Texture_FetchPage(id);
    if (!p || p->borrowed || !p->texture) return;
    GR_Texture_EnsureCreated(p->texture);
    // The group's fetched state depends on its pages' device textures, so it is worked out again
    // once this one has been made.
    if (p->group >= 0) TextureGroup_RefreshStatus(p->group);
}

// The answer is -1 whether or not anything was loaded; scripts learn the outcome from
// texture_is_ready.
void F_TexturePrefetch(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, -1);
    if (argc < 1) return;
    if (RValue_Kind(&args[0]) != RV_STRING) return Prefetch(Arg_GetInt32(args, 0));
    int32_t index = -1;
    const TextureGroup* g = GroupArg(args, "texture_prefetch", &index);
    if (!g) return;
    for (int32_t id : g->textures) Prefetch(id);
    // Prefetch returns early for a page that is missing or borrowing, so the group is refreshed
    // once more here whatever its pages did.
    TextureGroup_RefreshStatus(index);
}

void Flush(int32_t id)
{
    // A borrowed texture belongs to another page, and releasing it here would take it from its
    // owner, hence the test before the release.
    TexturePage* p = Texture_GetEntry(id);
    if (p && !p->borrowed && p->texture && p->texture->device) GR_Texture_ForceRelease(p->texture);
}

void F_TextureFlush(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, -1);
    if (argc < 1) return;
    if (RValue_Kind(&args[0]) != RV_STRING) {
        const int32_t id = Arg_GetInt32(args, 0);
        // Pending requests go first, so that a load still under way does not bring the page back
        // after the flush.
        TextureLoadManager_CancelTextureLoads(id, true);
        return Flush(id);
    }
    int32_t index = -1;
    const TextureGroup* g = GroupArg(args, "texture_flush", &index);
    if (!g) return;
    TextureLoadManager_CancelGroupLoads(index, false);
    for (int32_t id : g->textures) Flush(id);
}

// One of a group's lists as an array of numbers, empty for an unknown group.
template <std::vector<int32_t> TextureGroup::*List>
void F_GroupList(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // One body serves four builtins: the member pointer given as template argument picks the list
    // and, at compile time, the name used in the error text. With &TextureGroup::fonts it reads
    // g->fonts and reports as texturegroup_get_fonts.
    static constexpr const char* kWho = List == &TextureGroup::textures  ? "texturegroup_get_textures"
                                        : List == &TextureGroup::sprites ? "texturegroup_get_sprites"
                                        : List == &TextureGroup::fonts   ? "texturegroup_get_fonts"
                                                                         : "texturegroup_get_tilesets";
    RValue_AssignReal(&result, -1);
    if (argc != 1) return Runtime_ReportError("%s() - needs the name of the texture group", kWho);
    const TextureGroup* g = TextureGroup_FindByName(Arg_GetString(args, 0), nullptr);
    const int32_t n = g ? int32_t((g->*List).size()) : 0;
    // The default -1 has been stored by now; whatever the result holds is let go before the array
    // takes its place.
    RValue_FreeIfRef(&result);
    RValue_NewArray(&result, n);
    for (int32_t i = 0; i < n; ++i) RValue_InitReal(result.arr->ItemAt(i), (g->*List)[size_t(i)]);
}

void F_GroupNames(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    const int32_t n = TextureGroup_Count();
    if (n <= 0) return;
    RValue_FreeIfRef(&result);
    RValue_NewArray(&result, n);
    for (int32_t i = 0; i < n; ++i) RValue_InitString(result.arr->ItemAt(i), TextureGroup_Get(i)->name.c_str());
}

// Answers 0 when the manager accepts the load and -1 otherwise, including for an unknown group or
// a first argument that is not a string.
void F_GroupLoad(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, -1);
    if (argc < 1 || RValue_Kind(&args[0]) != RV_STRING) return;
    int32_t index = -1;
    if (!TextureGroup_FindByName(RValue_GetText(&args[0]), &index)) {
        g_DebugConsole.Output("texturegroup_load(): Texture group \"%s\" not found\n", RValue_GetText(&args[0]));
        return;
    }
    // Without a second argument the pages are also fetched to the device; passing false asks for
    // the load alone.
    const bool prefetch = argc < 2 || Arg_GetBool(args, 1);
    const bool loaded = TextureLoadManager_LoadGroup(index, prefetch, TextureLoadManager_Asynchronous());
    RValue_AssignReal(&result, loaded ? 0 : -1);
}

// The group a string argument names for unload and status ("texturegroup_load()" in both lines).
int32_t GroupIndexForLoadLine(const RValue* args)
{
    int32_t index = -1;
    if (!TextureGroup_FindByName(RValue_GetText(&args[0]), &index)) {
        g_DebugConsole.Output("texturegroup_load(): Texture group %s not found\n", RValue_GetText(&args[0]));
        return -1;
    }
    return index;
}

void F_GroupUnload(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, -1);
    if (argc < 1 || RValue_Kind(&args[0]) != RV_STRING) return;
    const int32_t index = GroupIndexForLoadLine(args);
    if (index >= 0) RValue_AssignReal(&result, TextureLoadManager_UnloadGroup(index) ? 0 : -1);
}

void F_GroupStatus(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, -1);
    if (argc < 1 || RValue_Kind(&args[0]) != RV_STRING) return;
    const int32_t index = GroupIndexForLoadLine(args);
    if (index < 0) return;
    // A known group answers 0 to 3. A status of -1 leaves the stored -1 in place and adds a
    // console line.
    const int32_t status = TextureGroup_GetStatus(index);
    if (status != -1) return RValue_AssignReal(&result, status);
    g_DebugConsole.Output("texturegroup_load(): Texture group %s status can't be determined\n", RValue_GetText(&args[0]));
}

// The three arguments are optional and applied from left to right; a setting whose argument is
// left out keeps its value.
void F_GroupSetMode(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, -1);
    // The argument is the opposite of the manager's switch: true turns implicit loading off, after
    // which Texture_EnsureLoaded leaves pages outside the reserved groups alone unless the load is
    // explicit.
    if (argc > 0) TextureLoadManager_SetImplicitLoading(!Arg_GetBool(args, 0));
    // The debug flag shows the overlay with the texture-group information
    // screen; off, it takes the screen away and leaves the overlay as it is.
    if (argc > 1) {
        uint32_t& flags = DebugBuiltins_OverlayState().flags;
        if (Arg_GetBool(args, 1)) flags |= kTextureGroupOverlayBits;
        else flags &= ~kTextureGroupInfoBit;
    }
    if (argc > 2) {
        int32_t sprite = Arg_GetInt32(args, 2);
        if (!Sprite_Exists(sprite)) {
            g_DebugConsole.Output("texturegroup_mode: Specified sprite %d does not exist, switching back to default\n",
                                  sprite);
            // With -1 there is no fallback sprite, and Texture_Fetch goes on to the default
            // fallback image.
            sprite = -1;
        }
        TextureLoadManager_SetFallbackSprite(sprite);
    }
}

void F_TextureDebugMessages(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, -1);
    // The number is stored unchecked: 0 silences the texture lines, and 2 or more also reports
    // textures of no group.
    if (argc > 0) s_debugLevel = Arg_GetInt32(args, 0);
}

} // namespace

int32_t Texture_DebugLevel() { return s_debugLevel; }

namespace {

// "Texture <what> - Group: ..." for a texture of a group; for one of no group
// only above level 1.
void LogTexture(const GRTexture* t, const char* what)
{
    // The level is tested first, so with messages off no group lookup is made.
    if (s_debugLevel == 0 || t == nullptr || t->pageId == -1) return;
    if (const TextureGroup* g = TextureGroup_FindByTexture(t->pageId))
        g_DebugConsole.Output("Texture %s - Group: \"%s\", Texture ID: %d, Width: %d, Height %d\n", what,
                              g->name.c_str(), t->pageId, t->width, t->height);
    else if (s_debugLevel > 1)
        g_DebugConsole.Output("Texture %s - Group: None, Texture ID: %d, Width: %d, Height %d\n", what, t->pageId,
                              t->width, t->height);
}

// The textures part of "Resource..", in the family's order.
constexpr BuiltinEntry kTextureRows[] = {
    {"texture_is_ready", F_TextureIsReady, 1},
    {"texture_prefetch", F_TexturePrefetch, 1},
    {"texture_flush", F_TextureFlush, 1},
    {"texturegroup_get_textures", F_GroupList<&TextureGroup::textures>, 1},
    {"texturegroup_get_sprites", F_GroupList<&TextureGroup::sprites>, 1},
    {"texturegroup_get_fonts", F_GroupList<&TextureGroup::fonts>, 1},
    {"texturegroup_get_tilesets", F_GroupList<&TextureGroup::tilesets>, 1},
    {"texturegroup_get_names", F_GroupNames, 0},
    {"texturegroup_load", F_GroupLoad, -1},
    {"texturegroup_unload", F_GroupUnload, 1},
    {"texturegroup_get_status", F_GroupStatus, 1},
    {"texturegroup_set_mode", F_GroupSetMode, -1},
    {"texture_debug_messages", F_TextureDebugMessages, 1},
};

} // namespace

void Texture_LogUnpacked(const GRTexture* texture) { LogTexture(texture, "unpacked"); }
void Texture_LogFlushed(const GRTexture* texture) { LogTexture(texture, "flushed"); }

// A row's number is its argument count. The rows with -1 take optional arguments, and their
// handlers test argc themselves.
void TextureGroupBuiltins_Register() { Code_Function_AddRows(kTextureRows); }
