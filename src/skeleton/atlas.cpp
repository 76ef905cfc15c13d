/*
 * Turns atlas text into two linked lists, pages and regions, in one forward pass over the caller's
 * bytes. spAtlas_create cuts the text into trimmed lines, keeps one open page and one open region,
 * and closes the region when a name line, a blank line or the end of the text follows. Once the
 * text is read, the texture hook sees the pages and texture coordinates are worked out again from
 * the final page sizes. A failure while reading goes through AtlasFail, which records the line and
 * disposes of the half-built atlas. The two hooks are globals shared by all atlases, so set them
 * before the first atlas is made.
 */
#include "skeleton/atlas.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "skeleton/kit_internal.h"

namespace {

// Disposal calls the hook set at that moment, not the one in force when the atlas was made.
spAtlasPage_createTextureHook g_createTexture = nullptr;
spAtlasPage_disposeTextureHook g_disposeTexture = nullptr;

// Sizes beyond this are damage, not atlases.
constexpr long kAtlasMaxCoordinate = 1 << 20;

// A view into the caller's text: it owns nothing and has no terminator, so string functions that
// look for one can't be used on it.
struct AtlasLine {
    const char* start;
    size_t length;
};

// The next line of the text, without its end and surrounding spaces; false at
// the end of the text.
bool AtlasNextLine(const char*& cursor, const char* end, AtlasLine& line)
{
    // A newline at the very end of the text gives no extra empty line, while a last line without a
    // newline is still returned.
    if (cursor >= end) return false;
    const char* lineStart = cursor;
    while (cursor < end && *cursor != '\n') ++cursor;
    const char* lineEnd = cursor;
    // Step over the newline so the next call starts on the following line. Blank lines come back
    // with length 0, which the parser needs as page separators.
    if (cursor < end) ++cursor;
    while (lineStart < lineEnd && (*lineStart == ' ' || *lineStart == '\t' || *lineStart == '\r')) ++lineStart;
    while (lineEnd > lineStart && (lineEnd[-1] == ' ' || lineEnd[-1] == '\t' || lineEnd[-1] == '\r')) --lineEnd;
    line = {lineStart, static_cast<size_t>(lineEnd - lineStart)};
    return true;
}

// Comparing lengths first keeps "offset" from matching "offsets" and keeps memcmp inside both
// strings.
bool AtlasKeyIs(const AtlasLine& key, const char* name)
{
    return key.length == std::strlen(name) && std::memcmp(key.start, name, key.length) == 0;
}

// Up to four comma-separated integers of a value; the number read, -1 on damage.
int AtlasReadInts(const AtlasLine& value, long* out, int most)
{
    // An empty value gives 0 and a comma after the last number is tolerated, so callers compare
    // the result with the exact count they need. out must have room for most numbers.
    const char* p = value.start;
    const char* end = value.start + value.length;
    int count = 0;
    while (p < end && count < most) {
        while (p < end && (*p == ' ' || *p == '\t')) ++p;
        bool negative = false;
        if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
        if (p >= end || *p < '0' || *p > '9') return -1;
        long number = 0;
        while (p < end && *p >= '0' && *p <= '9') {
            // The limit is tested after each digit, so number is at most 1048576 before it is
            // multiplied by 10 and can't overflow even a 32-bit long. The same limit keeps later
            // sums such as x + width within int.
            number = number * 10 + (*p++ - '0');
            if (number > kAtlasMaxCoordinate) return -1;
        }
        out[count++] = negative ? -number : number;
        while (p < end && (*p == ' ' || *p == '\t')) ++p;
        if (p < end) {
            if (*p != ',') return -1;
            ++p;
        }
    }
    // Text left over after most numbers is damage: "1,2,3" read with most = 2 gives -1.
    return p < end ? -1 : count;
}

// Returns null so that a caller can report, clean up and leave in one statement. The atlas must
// already hold whatever was allocated for it, as anything not yet linked into its lists is not
// freed here.
spAtlas* AtlasFail(spAtlas* atlas, int lineNumber, const char* why)
{
    char text[160];
    std::snprintf(text, sizeof text, "Atlas line %d: %s", lineNumber, why);
    spKit_setLastError(text);
    spAtlas_dispose(atlas);
    return nullptr;
}

// Texture coordinates of the rectangle the region covers on its page (its
// size turned when the region is stored turned by a quarter).
void AtlasSetRegionUVs(spAtlasRegion* region)
{
    const spAtlasPage* page = region->page;
    // The page size may still be unknown while the text is read. The coordinates are then left as
    // they are until the pass after the texture hook.
    if (page->width <= 0 || page->height <= 0) return;
    // A region of 64 x 32 stored with a quarter turn at (0, 0) covers 32 x 64 pixels, so on a 256
    // x 128 page u2 is 32/256 = 0.125 and v2 is 64/128 = 0.5.
    const int width = region->rotate ? region->height : region->width;
    const int height = region->rotate ? region->width : region->height;
    region->u = static_cast<float>(region->x) / static_cast<float>(page->width);
    region->v = static_cast<float>(region->y) / static_cast<float>(page->height);
    region->u2 = static_cast<float>(region->x + width) / static_cast<float>(page->width);
    region->v2 = static_cast<float>(region->y + height) / static_cast<float>(page->height);
}

// "true"/"false" or a number of degrees that is a whole quarter turn; -1 on damage.
int AtlasReadDegrees(const AtlasLine& value)
{
    if (value.length == 4 && std::memcmp(value.start, "true", 4) == 0) return 90;
    if (value.length == 5 && std::memcmp(value.start, "false", 5) == 0) return 0;
    long degrees = 0;
    if (AtlasReadInts(value, &degrees, 1) != 1) return -1;
    // Brings the angle into 0 to 359, as % keeps the sign: -90 becomes 270 and 450 becomes 90,
    // while 45 is refused below.
    degrees %= 360;
    if (degrees < 0) degrees += 360;
    return degrees % 90 == 0 ? static_cast<int>(degrees) : -1;
}

} // namespace

void spAtlasPage_setTextureHooks(spAtlasPage_createTextureHook create, spAtlasPage_disposeTextureHook dispose)
{
    g_createTexture = create;
    g_disposeTexture = dispose;
}

// The list heads are not set here: the code relies on SP_NEW returning zeroed memory.
spAtlas* spAtlas_createEmpty(void* rendererObject)
{
    spAtlas* atlas = SP_NEW(spAtlas);
    if (atlas) atlas->rendererObject = rendererObject;
    return atlas;
}

// Appends by walking to the tail, so pages keep the order of the calls. With a null atlas the page
// is linked nowhere and stays the caller's to free.
spAtlasPage* spAtlasPage_create(spAtlas* atlas, const char* name)
{
    spAtlasPage* page = SP_NEW(spAtlasPage);
    if (!page) return nullptr;
    page->atlas = atlas;
    page->name = spKit_copyText(name ? name : "");
    if (!page->name) {
        SP_FREE(page);
        return nullptr;
    }
    if (atlas) {
        spAtlasPage** link = &atlas->pages;
        while (*link) link = &(*link)->next;
        *link = page;
    }
    return page;
}

// The caller fills in bounds and texture coordinates, since nothing here derives them. With a null
// atlas the region is not linked and the caller keeps it.
spAtlasRegion* spAtlasRegion_create(spAtlas* atlas, spAtlasPage* page, const char* name)
{
    spAtlasRegion* region = SP_NEW(spAtlasRegion);
    if (!region) return nullptr;
    region->name = spKit_copyText(name ? name : "");
    if (!region->name) {
        SP_FREE(region);
        return nullptr;
    }
    region->page = page;
    region->index = -1;
    if (atlas) {
        spAtlasRegion** link = &atlas->regions;
        while (*link) link = &(*link)->next;
        *link = region;
    }
    return region;
}

// A length of 0 is accepted and gives an atlas without pages.
spAtlas* spAtlas_create(const char* data, int length, const char* dir, void* rendererObject)
{
    if (!data || length < 0) {
        spKit_setLastError("Atlas text missing");
        return nullptr;
    }
    spAtlas* atlas = spAtlas_createEmpty(rendererObject);
    if (!atlas) return nullptr;
    const char* cursor = data;
    const char* end = data + length;
    const size_t dirLength = dir ? std::strlen(dir) : 0;
    // page and region are the ones still open for keys and go back to null when closed. lastPage
    // and lastRegion stay on the list tails, so appending keeps text order without walking the
    // lists.
    spAtlasPage* page = nullptr;
    spAtlasPage* lastPage = nullptr;
    spAtlasRegion* region = nullptr;
    spAtlasRegion* lastRegion = nullptr;
    bool regionHasSize = false;
    AtlasLine line;
    int lineNumber = 0;
    // Closes the open region, if there is one. It needs a size from "bounds" or "size", and
    // negative sizes, which the number reader lets through, are refused here.
    auto finishRegion = [&]() -> bool {
        if (!region) return true;
        if (!regionHasSize || region->width < 0 || region->height < 0) return false;
        // Without "orig" or "offsets" the image counts as untrimmed, so its original size is its
        // own size.
        if (region->originalWidth == 0 && region->originalHeight == 0) {
            region->originalWidth = region->width;
            region->originalHeight = region->height;
        }
        AtlasSetRegionUVs(region);
        region = nullptr;
        return true;
    };
    while (AtlasNextLine(cursor, end, line)) {
        ++lineNumber;
        if (line.length == 0) {
            if (!finishRegion()) return AtlasFail(atlas, lineNumber, "region without bounds");
            // After a blank line the next line without a colon names a page instead of a region.
            page = nullptr;
            continue;
        }
        // The first colon decides what a line is, so a page or region name that contains one is
        // read as a key.
        const char* colon = static_cast<const char*>(std::memchr(line.start, ':', line.length));
        if (!colon) {
            if (!finishRegion()) return AtlasFail(atlas, lineNumber, "region without bounds");
            if (!page) {
                // A page: its name, then its keys.
                spAtlasPage* made = SP_NEW(spAtlasPage);
                if (!made) return AtlasFail(atlas, lineNumber, "out of memory");
                made->atlas = atlas;
                made->name = spKit_copyTextLength(line.start, line.length);
                if (!made->name) {
                    SP_FREE(made);
                    return AtlasFail(atlas, lineNumber, "out of memory");
                }
                // Linked only once the name exists, so disposing after a later failure finds whole
                // pages.
                if (lastPage) lastPage->next = made;
                else atlas->pages = made;
                lastPage = page = made;
                continue;
            }
            spAtlasRegion* made = SP_NEW(spAtlasRegion);
            if (!made) return AtlasFail(atlas, lineNumber, "out of memory");
            made->name = spKit_copyTextLength(line.start, line.length);
            if (!made->name) {
                SP_FREE(made);
                return AtlasFail(atlas, lineNumber, "out of memory");
            }
            made->page = page;
            made->index = -1;
            if (lastRegion) lastRegion->next = made;
            else atlas->regions = made;
            lastRegion = region = made;
            // Reset for the new region, or it would inherit the size flag of the one before.
            regionHasSize = false;
            continue;
        }
        AtlasLine key = {line.start, static_cast<size_t>(colon - line.start)};
        while (key.length && (key.start[key.length - 1] == ' ' || key.start[key.length - 1] == '\t')) --key.length;
        AtlasLine value = {colon + 1, static_cast<size_t>(line.start + line.length - colon - 1)};
        while (value.length && (*value.start == ' ' || *value.start == '\t')) {
            ++value.start;
            --value.length;
        }
        // Reached also by a key right after a blank line, since that closed the page.
        if (!page) return AtlasFail(atlas, lineNumber, "key before any page");
        long numbers[4] = {};
        // Until the first region name, keys belong to the page. The same "size" key after it sets
        // the region's size.
        if (!region) {
            if (AtlasKeyIs(key, "size")) {
                if (AtlasReadInts(value, numbers, 2) != 2 || numbers[0] < 0 || numbers[1] < 0) return AtlasFail(atlas, lineNumber, "bad page size");
                page->width = static_cast<int>(numbers[0]);
                page->height = static_cast<int>(numbers[1]);
            }
            // format, filter, repeat, pma and others: read and not used.
            continue;
        }
        if (AtlasKeyIs(key, "rotate")) {
            const int degrees = AtlasReadDegrees(value);
            if (degrees < 0) return AtlasFail(atlas, lineNumber, "bad region rotation");
            region->degrees = degrees;
            // A half turn leaves width and height as they are, so rotate covers just the two
            // quarter turns that swap them.
            region->rotate = degrees == 90 || degrees == 270;
        } else if (AtlasKeyIs(key, "bounds") || AtlasKeyIs(key, "xy") || AtlasKeyIs(key, "size")) {
            const bool bounds = AtlasKeyIs(key, "bounds");
            const int want = bounds ? 4 : 2;
            if (AtlasReadInts(value, numbers, want) != want) return AtlasFail(atlas, lineNumber, "bad region bounds");
            if (bounds || AtlasKeyIs(key, "xy")) {
                region->x = static_cast<int>(numbers[0]);
                region->y = static_cast<int>(numbers[1]);
            }
            if (bounds || AtlasKeyIs(key, "size")) {
                // "bounds: 2,4,30,16" has its size in numbers 2 and 3, while "size: 30,16" has it
                // in 0 and 1.
                region->width = static_cast<int>(numbers[bounds ? 2 : 0]);
                region->height = static_cast<int>(numbers[bounds ? 3 : 1]);
                regionHasSize = true;
            }
        } else if (AtlasKeyIs(key, "offsets") || AtlasKeyIs(key, "offset") || AtlasKeyIs(key, "orig")) {
            const bool offsets = AtlasKeyIs(key, "offsets");
            const int want = offsets ? 4 : 2;
            if (AtlasReadInts(value, numbers, want) != want) return AtlasFail(atlas, lineNumber, "bad region offsets");
            if (offsets || AtlasKeyIs(key, "offset")) {
                region->offsetX = static_cast<int>(numbers[0]);
                region->offsetY = static_cast<int>(numbers[1]);
            }
            if (offsets || AtlasKeyIs(key, "orig")) {
                // As with bounds, the pair comes second in "offsets" and first in "orig".
                region->originalWidth = static_cast<int>(numbers[offsets ? 2 : 0]);
                region->originalHeight = static_cast<int>(numbers[offsets ? 3 : 1]);
            }
        } else if (AtlasKeyIs(key, "index")) {
            if (AtlasReadInts(value, numbers, 1) != 1) return AtlasFail(atlas, lineNumber, "bad region index");
            region->index = static_cast<int>(numbers[0]);
        }
    }
    // The last region usually has no blank line after it, so it is closed here.
    if (!finishRegion()) return AtlasFail(atlas, lineNumber, "region without bounds");
    // The hook sees every page in text order and may give it its texture size.
    for (spAtlasPage* p = atlas->pages; p; p = p->next) {
        // Without a hook the pages keep the size given in the text.
        if (!g_createTexture) continue;
        const size_t nameLength = std::strlen(p->name);
        // The 2 extra bytes are for a possible separator and the terminator: "img" and "a.png"
        // need 3 + 5 + 2 = 10 bytes for "img/a.png".
        char* path = static_cast<char*>(spKit_allocate(dirLength + nameLength + 2, __FILE__, __LINE__));
        if (!path) return AtlasFail(atlas, 0, "out of memory");
        size_t at = 0;
        if (dirLength) {
            std::memcpy(path, dir, dirLength);
            at = dirLength;
            if (dir[dirLength - 1] != '/' && dir[dirLength - 1] != '\\') path[at++] = '/';
        }
        std::memcpy(path + at, p->name, nameLength + 1);
        g_createTexture(p, path);
        // The path lives just for the call, so a hook that needs it later must copy it.
        SP_FREE(path);
    }
    // The hook may have changed the page sizes, which makes the coordinates from the first pass
    // stale.
    for (spAtlasRegion* r = atlas->regions; r; r = r->next) AtlasSetRegionUVs(r);
    return atlas;
}

// Also runs on atlases that failed to parse, whose pages the create hook may not have seen. The
// dispose hook must therefore cope with a page that has no texture yet.
void spAtlas_dispose(spAtlas* self)
{
    if (!self) return;
    for (spAtlasPage* page = self->pages; page;) {
        spAtlasPage* next = page->next;
        // The hook runs before the name and page are freed, so it can still read both.
        if (g_disposeTexture) g_disposeTexture(page);
        SP_FREE(page->name);
        SP_FREE(page);
        page = next;
    }
    for (spAtlasRegion* region = self->regions; region;) {
        spAtlasRegion* next = region->next;
        SP_FREE(region->name);
        SP_FREE(region);
        region = next;
    }
    SP_FREE(self);
}

// A linear search with an exact, case-sensitive match. When several regions share a name, the
// first in the list is returned, whatever its index.
spAtlasRegion* spAtlas_findRegion(const spAtlas* self, const char* name)
{
    if (!self || !name) return nullptr;
    for (spAtlasRegion* region = self->regions; region; region = region->next)
        if (std::strcmp(region->name, name) == 0) return region;
    return nullptr;
}
