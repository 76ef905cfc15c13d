/*
 * Reads the chunks of the data file into library calls, and fills a play request from a struct's
 * members. Each chunk reader fetches its offset table through FileBytes, checks the records the
 * table points at, and makes its first library call only after the last check has passed. Bad
 * input is treated differently in the two halves: a chunk is refused, a struct's number is
 * clamped.
 */
#include "sound/audio_chunks.h"

#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio_group.h"
#include "audio/sound_asset.h"
#include "builtins/sandbox.h"
#include "core/object.h"
#include "core/property.h"
#include "core/value.h"
#include "platform/console.h"
#include "sound/audio_front.h"

namespace {

// Bounded reads of the file that holds a chunk.
struct FileBytes {
    const uint8_t* base;
    uint64_t size;

    // Subtracting only once at is known to be within size keeps the test from wrapping: with size
    // 10, at 6 passes and at 7 fails. On failure *out keeps its value, so callers preset it to 0.
    bool U32(uint64_t at, uint32_t* out) const
    {
        if (at > size || size - at < 4) return false;
        std::memcpy(out, base + at, 4);
        return true;
    }
    // A zero-terminated text at the offset (0: none); false when it does not end inside the file.
    bool Text(uint32_t at, const char** out) const
    {
        *out = nullptr;
        if (at == 0) return true;
        if (at >= size || !std::memchr(base + at, 0, size - at)) return false;
        *out = reinterpret_cast<const char*>(base + at);
        return true;
    }
    // The chunk's count and its table of offsets, which must fit in the chunk.
    bool Table(uint64_t body, uint32_t length, std::vector<uint32_t>* offsets) const
    {
        uint32_t count = 0;
        if (length < 4 || uint64_t(body) + length > size || !U32(body, &count)) return false;
        // Dividing avoids the overflow that count * 4 could have and bounds the resize by the
        // chunk: length 20 leaves room for (20 - 4) / 4 = 4 offsets. The length < 4 test above
        // keeps length - 4 from wrapping.
        if (count > (length - 4) / 4) return false;
        offsets->resize(count);
        for (uint32_t i = 0; i < count; ++i) U32(body + 4 + uint64_t(i) * 4, &(*offsets)[i]);
        return true;
    }
};

bool Damaged(const char* chunk, const char* what)
{
    g_DebugConsole.Output("Error: the %s chunk is damaged (%s); none of it was loaded\n", chunk, what);
    return false;
}

struct SoundRecord {
    std::string name, path;
    bool hasName = false, hasPath = false;
    SoundAssetDesc desc;
};

// The last field read is the four bytes at 36, so one check for 40 bytes covers every read of a
// record.
constexpr uint32_t kSoundRecordSize = 40;
constexpr int32_t kSoundKindStreamed = 100;

float F32(const FileBytes& f, uint64_t at)
{
    uint32_t bits = 0;
    f.U32(at, &bits);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

} // namespace

bool SOND_Load(const uint8_t* base, uint64_t size, uint64_t body, uint32_t length)
{
    if (Audio_NoAudio()) return false;
    const FileBytes f{base, size};
    std::vector<uint32_t> offsets;
    if (!f.Table(body, length, &offsets)) return Damaged("SOND", "its count runs past the chunk");
    // Every record is read and checked before the first reaches the library.
    std::vector<SoundRecord> records(offsets.size());
    for (size_t i = 0; i < offsets.size(); ++i) {
        SoundRecord& r = records[i];
        SoundAssetDesc& d = r.desc;
        const uint32_t at = offsets[i];
        // A zero offset still adds a placeholder sound, so the library gets one add per table
        // entry and later sounds keep their place.
        if (at == 0) {
            r.name = "unused", r.hasName = true;
            d.kind = 102, d.gain = 1.0f, d.groupId = -1, d.indexInGroup = -1, d.duration = -1.0f;
            continue;
        }
        // Added in 64 bits: in 32 bits an offset of 0xFFFFFFF0 plus 40 would wrap to 0x18 and
        // pass.
        if (uint64_t(at) + kSoundRecordSize > size) return Damaged("SOND", "a sound record lies past the end");
        uint32_t nameAt = 0, kind = 0, fileAt = 0, group = 0, index = 0;
        f.U32(at, &nameAt), f.U32(at + 4, &kind), f.U32(at + 12, &fileAt), f.U32(at + 28, &group),
            f.U32(at + 32, &index);
        const char* name = nullptr;
        if (!f.Text(nameAt, &name)) return Damaged("SOND", "a sound's name runs past the end");
        if (name) r.name = name, r.hasName = true;
        d.kind = int32_t(kind);
        // Only this kind carries a path; the others reach the library with a null filePath. A
        // streamed sound without a file name gets an empty path, not a null one.
        if (d.kind == kSoundKindStreamed) {
            const char* file = nullptr;
            if (!f.Text(fileAt, &file)) return Damaged("SOND", "a sound's file name runs past the end");
            char path[1024] = {};
            if (file) LoadSave_MapToGameFolder(path, sizeof path, file);
            r.path = path, r.hasPath = true;
        }
        d.gain = F32(f, at + 20);
        d.groupId = int32_t(group);
        d.indexInGroup = int32_t(index);
        d.duration = F32(f, at + 36);
    }
    // The desc pointers are set only now, when the strings are final, since assigning to a string
    // can move its text.
    for (SoundRecord& r : records) {
        r.desc.name = r.hasName ? r.name.c_str() : nullptr;
        r.desc.filePath = r.hasPath ? r.path.c_str() : nullptr;
        int32_t id = -1;
        Audio_CheckResult(VVAL_AudioAdd(&r.desc, &id));
    }
    return true;
}

bool AGRP_Load(const uint8_t* base, uint64_t size, uint64_t body, uint32_t length)
{
    if (Audio_NoAudio()) return false;
    const FileBytes f{base, size};
    std::vector<uint32_t> offsets;
    if (!f.Table(body, length, &offsets)) return Damaged("AGRP", "its count runs past the chunk");
    // Entries with a zero offset keep this name and still create a group, so later groups keep
    // their place.
    std::vector<const char*> names(offsets.size(), "unused");
    for (size_t i = 0; i < offsets.size(); ++i) {
        if (offsets[i] == 0) continue;
        uint32_t nameAt = 0;
        if (!f.U32(offsets[i], &nameAt)) return Damaged("AGRP", "a group record lies past the end");
        if (!f.Text(nameAt, &names[i])) return Damaged("AGRP", "a group's name runs past the end");
    }
    for (const char* name : names) {
        int32_t id = -1;
        Audio_CheckResult(VVAL_GroupCreate(name, &id)); // a record without a name gives a group without one
    }
    return true;
}

bool AUDO_Load(const uint8_t* base, uint64_t size, uint64_t body, uint32_t length, int32_t group)
{
    if (Audio_NoAudio()) return false;
    const FileBytes f{base, size};
    std::vector<uint32_t> offsets;
    if (!f.Table(body, length, &offsets)) return Damaged("AUDO", "its count runs past the chunk");
    for (uint32_t at : offsets) {
        uint32_t n = 0;
        // An entry is a 32-bit length n followed by n bytes. A successful U32 proves that size -
        // at is at least 4, so the subtraction cannot wrap: with size 100 and at 90, n may be up
        // to 6.
        if (at != 0 && (!f.U32(at, &n) || uint64_t(n) > size - at - 4))
            return Damaged("AUDO", "an audio entry runs past the end");
    }
    for (size_t i = 0; i < offsets.size(); ++i) {
        const uint32_t at = offsets[i];
        // The pointer starts at the length word, and the size runs to the end of the file, not to
        // the end of the entry.
        Audio_CheckResult(VVAL_GroupSetAudioData(group, int32_t(i), at ? base + at : nullptr, at ? size - at : 0));
    }
    return true;
}

void Audio_LoadChunk(uint32_t tag, const uint8_t* base, uint64_t size, uint64_t body, uint32_t length)
{
    // The chunk pass runs no script: a library refusal is printed, never
    // thrown out of the load; the options' setting applies afterwards.
    Audio_SetThrowOnError(false);
    if (tag == 0x444E4F53u) // "SOND"
        SOND_Load(base, size, body, length);
    else if (tag == 0x50524741u) // "AGRP"
        AGRP_Load(base, size, body, length);
    else if (tag == 0x4F445541u) // "AUDO"
        AUDO_Load(base, size, body, length, 0);
    // Reached for an unknown tag and after a refused chunk as well, because the readers' results
    // are dropped here.
    Audio_ThrowOnErrorFromOptions();
}

// ---- play requests from a struct -----------------------------------------------------------

namespace {


bool Member(VVObjectBase* s, const char* name, RValue* out)
{
    JS_GetOwnProperty(s, out, name);
    return RValue_Kind(out) != RV_UNSET;
}

double Real(const RValue* v) { return RValue_Kind(v) == RV_NUMBER ? v->val : RValue_AsReal(v); }

} // namespace

void SoundPlayParams_FromStruct(VVObjectBase* s, SoundPlayParams* p)
{
    InitSoundPlayParams(p);
    RValue v;
    v.flags = 0;
    if (Member(s, "sound", &v)) p->sound = RValue_AsInt32(&v);
    if (Member(s, "priority", &v)) p->priority = Real(&v);
    if (Member(s, "loop", &v)) p->loop = RValue_AsBool(&v) ? 1 : 0;
    if (Member(s, "gain", &v)) {
        const double g = Real(&v);
        // Written so that NaN, which fails the comparison, gives 0 just as a negative gain does.
        p->gain = g > 0 ? g : 0;
    }
    if (Member(s, "offset", &v)) {
        const double o = Real(&v);
        // Exactly -1 is kept as a value of its own; other negatives and NaN become 0, so -0.5
        // gives 0 and 2.5 stays.
        p->offset = o == -1 ? -1 : (o > 0 ? o : 0);
    }
    if (Member(s, "pitch", &v)) {
        const double pitch = Real(&v);
        // A pitch that does not exceed this constant, NaN included, is replaced by it.
        p->pitch = pitch > kAudioSmallestNormal ? pitch : kAudioSmallestNormal;
    }
    if (Member(s, "emitter", &v)) {
        p->kind = 2;
        p->emitter = RValue_AsInt32(&v);
        // An emitter that does not exist still sets the kind and the id; only the mask keeps its
        // default.
        if (Audio_EmitterExists(p->emitter)) p->listenerMask = Audio_EmitterGetListenerMask(p->emitter);
    } else if (Member(s, "position", &v) && RValue_Kind(&v) == RV_OBJECT && v.obj) {
        // A "position" that is not a struct counts as absent.
        p->kind = 1;
        VVObjectBase* pos = v.obj;
        RValue m;
        m.flags = 0;
        struct Field {
            const char* name;
            float* into;
        };
        const Field fields[] = {{"x", &p->x},
                                {"y", &p->y},
                                {"z", &p->z},
                                {"falloff_ref", &p->falloffReference},
                                {"falloff_max", &p->falloffMax},
                                {"falloff_fac", &p->falloffFactor}};
        for (const Field& field : fields)
            if (Member(pos, field.name, &m)) *field.into = float(Real(&m));
    }
    // Comes last so that an explicit mask replaces the one taken from the emitter. A value of -1
    // converts to all 32 bits set.
    if (Member(s, "listener_mask", &v)) p->listenerMask = uint32_t(RValue_AsInt32(&v));
}
