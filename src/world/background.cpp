// The background table; see the header.
#include "world/background.h"

#include <cstring>

#include "core/memory.h"
#include "core/graphics_service.h"

namespace {

// Two parallel arrays under one index and one count. The table owns both the records and the name
// copies; a default Table is the empty state.
struct Table {
    CBackground** items = nullptr;
    char** names = nullptr;
    int32_t count = 0;
};
Table s_backgrounds;

} // namespace

// ---- the record ------------------------------------------------------------------------------------

void CBackground::Init() { *this = CBackground(); }

// Page 0 counts as a texture, so the test is >= 0. The reset to -1 turns a second call into a
// no-op, which Background_FreeAll relies on when Delete later frees the same record.
void CBackground::ReleaseTexture()
{
    if (texturePage >= 0) GraphicsService_Get().textureUnload(texturePage);
    texturePage = -1;
}

void CBackground::Free()
{
    // No bitmap or owned entry is ever made here: only the texture can be held.
    ReleaseTexture();
    // Must follow the release: Init overwrites texturePage, and the page could then no longer be
    // unloaded.
    Init();
}

void CBackground::Delete(CBackground* background)
{
    if (!background) return;
    background->Free();
    delete background;
}

uint32_t Background_TileId(const CBackground* b, int32_t tile, int32_t frame)
{
    if (!b || !b->tileTable || tile < 0 || tile >= b->tileCount || frame < 0 || frame >= b->framesPerTile) return 0;
    uint32_t id;
    // Entries lie tile by tile, with a tile's frames side by side. With framesPerTile 2, tile 3
    // and frame 1 give entry 3 * 2 + 1 = 7, at byte 28. The size_t cast keeps the product out of
    // 32-bit arithmetic, and memcpy reads the id without needing an aligned address.
    std::memcpy(&id, b->tileTable + 4 * (static_cast<size_t>(tile) * b->framesPerTile + frame), 4);
    return id;
}

// ---- the table -------------------------------------------------------------------------------------

void Background_Clear()
{
    for (int32_t i = 0; i < s_backgrounds.count; ++i) {
        CBackground::Delete(s_backgrounds.items[i]);
        MEM_FREE(s_backgrounds.names[i]);
    }
    MEM_FREE(s_backgrounds.items);
    MEM_FREE(s_backgrounds.names);
    // Dropping the freed pointers together with the count makes a repeated clear harmless and
    // lookups find nothing.
    s_backgrounds = Table{};
}

void Background_FreeAll()
{
    for (int32_t i = 0; i < s_backgrounds.count; ++i) {
        MEM_FREE(s_backgrounds.names[i]);
        // Nulled because Background_Clear below walks the same names and would otherwise free this
        // one twice.
        s_backgrounds.names[i] = nullptr;
        if (s_backgrounds.items[i]) s_backgrounds.items[i]->ReleaseTexture();
    }
    Background_Clear();
}

void Background_Resize(int32_t count)
{
    Background_Clear();
    // A count of zero or less leaves the table empty, as just cleared.
    if (count <= 0) return;
    s_backgrounds.items = static_cast<CBackground**>(MEM_ALLOC(sizeof(CBackground*) * static_cast<size_t>(count)));
    s_backgrounds.names = static_cast<char**>(MEM_ALLOC(sizeof(char*) * static_cast<size_t>(count)));
    s_backgrounds.count = count;
}

void Background_Set(int32_t index, CBackground* background, const char* name)
{
    if (index < 0 || index >= s_backgrounds.count) {
        // Ownership passes even when the index is refused, so the caller must not use the record
        // after this call.
        CBackground::Delete(background);
        return;
    }
    CBackground::Delete(s_backgrounds.items[index]);
    MEM_FREE(s_backgrounds.names[index]);
    s_backgrounds.items[index] = background;
    s_backgrounds.names[index] = nullptr;
    // A name given without a record is dropped, so an empty slot stays nameless.
    if (background && name) {
        const size_t n = std::strlen(name) + 1;
        s_backgrounds.names[index] = static_cast<char*>(MEM_ALLOC(n));
        std::memcpy(s_backgrounds.names[index], name, n);
    }
}

CBackground* Background_Get(int32_t index)
{
    return (index >= 0 && index < s_backgrounds.count) ? s_backgrounds.items[index] : nullptr;
}

bool Background_Exists(int32_t index) { return Background_Get(index) != nullptr; }
int32_t Background_Count() { return s_backgrounds.count; }

const char* Background_Name(int32_t index)
{
    if (!Background_Exists(index)) return "<undefined>";
    const char* name = s_backgrounds.names[index];
    // A record stored without a name gives an empty string, unlike a missing one. The pointer
    // belongs to the table and lasts until the slot is set again or the table is cleared.
    return name ? name : "";
}

int32_t Background_Find(const char* name)
{
    if (!name) return -1;
    for (int32_t i = 0; i < s_backgrounds.count; ++i)
        if (s_backgrounds.items[i] && s_backgrounds.names[i] && std::strcmp(s_backgrounds.names[i], name) == 0)
            return i;
    return -1;
}

void Background_GetIndices(ManagedVector<int32_t>& out)
{
    for (int32_t i = 0; i < s_backgrounds.count; ++i)
        if (s_backgrounds.items[i]) out.push_back(i);
}

void Background_CreateTextures()
{
    for (int32_t i = 0; i < s_backgrounds.count; ++i)
        if (s_backgrounds.items[i]) GraphicsService_Get().createBackgroundTexture(s_backgrounds.items[i]);
}
