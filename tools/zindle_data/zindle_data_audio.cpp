/*
 * Fills the sound, sequence and particle chunks of the data file from the sound list, encoded
 * sound files and JSON documents. AddAudioChunks runs one step for each kind, and each step
 * follows the manifest's order, so that a record's position is the index the game uses. A step
 * hands its records to the writer after all of them have been read. JSON text passes through
 * ParseJson and then Members, which checks type, range and unknown keys as each member is read.
 * The first problem found ends the work and is described in `error`.
 */
#include "zindle_data_audio.h"

#include <json-c/json.h>

#include <cmath>
#include <memory>
#include <set>

#include "datafile/sounds.h"
#include "game/assets.h"
#include "zindle_assets/audio/bounded_file.h"
#include "zindle_assets/audio/sound_list.h"
#include "zindle_assets/audio/sound_synth.h"

namespace ZindleData {

namespace {

using JsonPtr = std::unique_ptr<json_object, int (*)(json_object*)>;

// The document of the text: one JSON object, nested at most kMaxJsonDepth
// deep, with nothing but white space after it.
JsonPtr ParseJson(std::string_view text, std::string& error)
{
    // An empty result for the failures below; the pointer's deleter is not run on null.
    JsonPtr none(nullptr, json_object_put);
    // The message spells the limit out, so it must follow kMaxJsonBytes. The test also comes
    // before the size is narrowed to int for the tokener.
    if (text.size() > kMaxJsonBytes) {
        error = "longer than 64 KiB";
        return none;
    }
    const std::unique_ptr<json_tokener, void (*)(json_tokener*)> tok(json_tokener_new_ex(kMaxJsonDepth),
                                                                     json_tokener_free);
    if (!tok) {
        error = "no memory for the JSON reader";
        return none;
    }
    // The length is passed explicitly, since a string_view need not end in a zero byte. The
    // document does not depend on the tokener, which is freed on return.
    JsonPtr doc(json_tokener_parse_ex(tok.get(), text.data(), int(text.size())), json_object_put);
    const json_tokener_error e = json_tokener_get_error(tok.get());
    // The text "null" parses without error into a null pointer, so the pointer is tested too.
    // "Continue" means the reader wanted more input, as after a missing closing brace.
    if (e != json_tokener_success || !doc) {
        error = std::string("not JSON: ") + (e == json_tokener_continue ? "it ends early" : json_tokener_error_desc(e));
        return none;
    }
    // The tokener stops after the first complete value and does not complain about what follows,
    // so the rest is checked here.
    for (size_t at = json_tokener_get_parse_end(tok.get()); at < text.size(); ++at)
        if (text[at] != ' ' && text[at] != '\t' && text[at] != '\n' && text[at] != '\r') {
            error = "text after the JSON value";
            return none;
        }
    if (!json_object_is_type(doc.get(), json_type_object)) {
        error = "the document is not an object";
        return none;
    }
    return doc;
}

// The members of one object, each read with its type and range; a member
// nobody asks for is an error (a misspelt key never goes unnoticed).
class Members {
public:
    // The object is borrowed: the document it belongs to must outlive this reader. `where` goes in
    // front of each message and is empty for the top object.
    Members(json_object* o, std::string where) : m_object(o), m_where(std::move(where)) {}

    // An absent optional member returns true and leaves `out` alone, so the caller's starting
    // value is the default. The other readers keep the same rule.
    bool Number(const char* key, double lo, double hi, double& out, bool required = true)
    {
        json_object* v = Find(key);
        if (!v) return !required || Missing(key);
        if (!json_object_is_type(v, json_type_int) && !json_object_is_type(v, json_type_double))
            return Fault(key, "is not a number");
        out = json_object_get_double(v);
        // The finite test is needed for NaN, which would pass both comparisons.
        if (!std::isfinite(out) || out < lo || out > hi)
            return Fault(key, "is not between " + Short(lo) + " and " + Short(hi));
        return true;
    }
    bool Float(const char* key, double lo, double hi, float& out, bool required = true)
    {
        // Starting from the present value carries the default through when the member is absent.
        // The range is tested on the double, before it is narrowed.
        double v = out;
        if (!Number(key, lo, hi, v, required)) return false;
        out = float(v);
        return true;
    }
    bool Whole(const char* key, int32_t lo, int32_t hi, int32_t& out, bool required = true)
    {
        double v = out;
        if (!Number(key, lo, hi, v, required)) return false;
        // The value counts, not how it is written: 3.0 is accepted and 3.5 is not. The range test
        // in Number has already run, so the cast below stays within lo and hi.
        if (v != std::floor(v)) return Fault(key, "is not a whole number");
        out = int32_t(v);
        return true;
    }
    bool Flag(const char* key, bool& out)
    {
        json_object* v = Find(key);
        if (!v) return true;
        if (!json_object_is_type(v, json_type_boolean)) return Fault(key, "is not true or false");
        out = json_object_get_boolean(v);
        return true;
    }
    bool Text(const char* key, std::string& out, bool required = true)
    {
        json_object* v = Find(key);
        if (!v) return !required || Missing(key);
        if (!json_object_is_type(v, json_type_string)) return Fault(key, "is not a string");
        // The length is in bytes and comes from the JSON string itself, so a zero byte written as
        // an escape is still seen by the test below instead of cutting the text short.
        const int n = json_object_get_string_len(v);
        if (n <= 0 || n > 64) return Fault(key, "is empty or longer than 64 bytes");
        out.assign(json_object_get_string(v), size_t(n));
        if (out.find('\0') != std::string::npos) return Fault(key, "holds a zero byte");
        return true;
    }
    // An array of at most `max` entries (none when absent).
    bool Array(const char* key, size_t max, json_object*& out, bool required = false)
    {
        // `out` is null when an optional array is absent, so callers must test it before use.
        out = Find(key);
        if (!out) return !required || Missing(key);
        if (!json_object_is_type(out, json_type_array)) return Fault(key, "is not an array");
        if (json_object_array_length(out) > max) return Fault(key, "has more than " + std::to_string(max) + " entries");
        return true;
    }
    // A [low, high] pair of numbers in range, low <= high.
    bool Range(const char* key, double lo, double hi, float& low, float& high)
    {
        json_object* a = nullptr;
        // Three entries fail here as too many, while none or one fail below as not a pair.
        if (!Array(key, 2, a)) return false;
        if (!a) return true;
        if (json_object_array_length(a) != 2) return Fault(key, "is not a pair");
        double v[2] = {};
        for (size_t i = 0; i < 2; ++i) {
            json_object* e = json_object_array_get_idx(a, i);
            if (!json_object_is_type(e, json_type_int) && !json_object_is_type(e, json_type_double))
                return Fault(key, "is not a pair of numbers");
            v[i] = json_object_get_double(e);
            if (!std::isfinite(v[i]) || v[i] < lo || v[i] > hi)
                return Fault(key, "is not between " + Short(lo) + " and " + Short(hi));
        }
        // Equal ends are allowed and give a fixed value. Nothing is written to `low` and `high`
        // until both numbers have passed.
        if (v[0] > v[1]) return Fault(key, "runs backwards");
        low = float(v[0]), high = float(v[1]);
        return true;
    }
    // Every member was asked for.
    bool NoOthers()
    {
        // Call this after every reader for the object: a key counts as known once it has been
        // asked for, so a member read later would be reported as unknown.
        json_object_object_foreach(m_object, key, value)
        {
            (void)value;
            if (!m_asked.count(key)) return Fault(key, "is not a member this object has");
        }
        return true;
    }
    bool Fault(const std::string& key, const std::string& what)
    {
        // The first fault is kept, because later ones often follow from it. Returning false lets
        // callers write `return Fault(...)`.
        if (m_error.empty()) m_error = m_where + "\"" + key + "\" " + what;
        return false;
    }
    const std::string& Error() const { return m_error; }

private:
    json_object* Find(const char* key)
    {
        // Noted even when the member is absent, though it matters only for keys the object has.
        m_asked.insert(key);
        json_object* v = nullptr;
        // A member whose value is JSON null comes back as a null pointer, so it is treated like an
        // absent one.
        return json_object_object_get_ex(m_object, key, &v) ? v : nullptr;
    }
    bool Missing(const char* key) { return Fault(key, "is missing"); }
    static std::string Short(double v)
    {
        // Bounds print in their short form, such as 0.5 or 3600.
        char text[32];
        std::snprintf(text, sizeof text, "%g", v);
        return text;
    }

    json_object* m_object;
    std::string m_where;
    // The keys asked for so far, which NoOthers compares with the object's own.
    std::set<std::string> m_asked;
    std::string m_error;
};

// An entry of an array that must be an object.
json_object* ObjectAt(json_object* array, size_t i, Members& parent, const char* key)
{
    // The entry still belongs to the array. A JSON null entry is a null pointer and fails the type
    // test.
    json_object* e = json_object_array_get_idx(array, i);
    if (json_object_is_type(e, json_type_object)) return e;
    parent.Fault(key, "holds an entry that is not an object");
    return nullptr;
}

std::string Where(const char* key, size_t i)
{
    // Counted from zero: the third track gives "tracks[2]: ".
    return std::string(key) + "[" + std::to_string(i) + "]: ";
}

// The index of a sprite the manifest names: one with a role, or a plain "spr_<n>".
int32_t SpriteIndexOf(const std::string& name)
{
    for (const zindle::AssetEntry& s : zindle::kNamedSprites)
        if (s.name == name) return s.index;
    // The name is compared with the text each index would give, not parsed, so "spr_007" or
    // "spr_7x" matches nothing.
    for (int32_t i = 0; i < zindle::Spr::count; ++i) {
        if (name != "spr_" + std::to_string(i)) continue;
        // A sprite that has a role must be called by it; its plain number is refused, which leaves
        // one way to name each sprite.
        for (const zindle::AssetEntry& s : zindle::kNamedSprites)
            if (s.index == i) return -1;
        return i;
    }
    return -1;
}

// Bounds both a sequence's length and a single track's.
constexpr int32_t kMaxSteps = 60 * 60;
// Passed to Array, so a list that is too long fails before any of its entries is read.
constexpr size_t kMaxMoments = 64, kMaxTracks = 16, kMaxEmitters = 8;

bool ReadMoments(Members& m, json_object* list, DataFile::SequenceDesc& s)
{
    // An absent list is null and adds no moments. The sequence's length must already be in `s`,
    // since it is the upper bound for `step`; a fraction is cut off, so a length of 90.5 allows
    // steps up to 90.
    for (size_t i = 0; list && i < json_object_array_length(list); ++i) {
        json_object* o = ObjectAt(list, i, m, "moments");
        if (!o) return false;
        Members k(o, Where("moments", i));
        int32_t step = 0;
        std::string function;
        if (!k.Whole("step", 0, int32_t(s.length), step) || !k.Text("function", function) || !k.NoOthers())
            return m.Fault("moments", "entry: " + k.Error());
        s.moments.push_back({float(step), 0.0f, 0, 0, {{0, {function}}}});
    }
    return true;
}

bool ReadTracks(Members& m, json_object* list, DataFile::SequenceDesc& s)
{
    for (size_t i = 0; list && i < json_object_array_length(list); ++i) {
        json_object* o = ObjectAt(list, i, m, "tracks");
        if (!o) return false;
        Members k(o, Where("tracks", i));
        std::string name, sprite;
        // A track that gives neither value starts at 0 and lasts as long as the sequence.
        int32_t from = 0, length = int32_t(s.length);
        if (!k.Text("name", name) || !k.Text("sprite", sprite) || !k.Whole("from", 0, int32_t(s.length), from, false) ||
            !k.Whole("length", 1, kMaxSteps, length, false) || !k.NoOthers())
            return m.Fault("tracks", "entry: " + k.Error());
        // The manifest's index goes into the data, not the name, so an unknown sprite must be
        // stopped here.
        const int32_t index = SpriteIndexOf(sprite);
        if (index < 0) return m.Fault("tracks", "entry names a sprite the manifest lacks: " + sprite);
        DataFile::TrackDesc t;
        t.typeName = "HVGraphicTrack";
        t.name = name;
        DataFile::KeyframeDesc key;
        key.frame = float(from);
        key.length = float(length);
        key.keys.push_back({0, {DataFile::KInt(index)}, std::nullopt});
        t.keyframes.push_back(std::move(key));
        s.tracks.push_back(std::move(t));
    }
    return true;
}

// "#RRGGBB" as the runtime's 0xBBGGRR with the alpha byte on top.
bool Colour(json_object* v, float alpha, uint32_t& out)
{
    // Seven bytes with the '#'. The type test also refuses a null entry.
    if (!json_object_is_type(v, json_type_string) || json_object_get_string_len(v) != 7) return false;
    const char* t = json_object_get_string(v);
    if (t[0] != '#') return false;
    uint32_t rgb = 0;
    for (int i = 1; i < 7; ++i) {
        const char c = t[i];
        // Either case of the letters is taken; -1 marks any other character.
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return false;
        rgb = rgb << 4 | uint32_t(d);
    }
    // `alpha` must lie in 0 to 1, which ReadEmitter checks beforehand; beyond that the byte would
    // overflow. 0.5 gives 127.5, rounded to 128.
    const uint32_t a = uint32_t(std::lround(alpha * 255.0f));
    // Red and blue change places and green stays: "#112233" with alpha 0.5 becomes 0x80332211.
    out = a << 24 | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16);
    return true;
}

// A particle shape by its name, or -1.
int32_t ShapeIndex(const std::string& name)
{
    // The position is the number stored in the emitter, "pixel" being 0 and "snow" 13, so the
    // order must not change.
    static constexpr std::string_view kShapes[] = {"pixel",  "disk",  "square", "line",      "star",  "circle", "ring",
                                                   "sphere", "flare", "spark",  "explosion", "cloud", "smoke",  "snow"};
    for (int32_t i = 0; i < int32_t(std::size(kShapes)); ++i)
        if (name == kShapes[i]) return i;
    return -1;
}

bool ReadEmitter(json_object* o, const std::string& where, DataFile::PsemDesc& e, std::string& error)
{
    Members k(o, where);
    std::string mode;
    bool additive = false;
    // Opaque at the start, middle and end unless the file gives alphas.
    float alphas[3] = {1, 1, 1};
    json_object *colours = nullptr, *alphaList = nullptr;
    std::string shape;
    // The chain stops at the first member that fails, and NoOthers stands last because it needs
    // all the keys asked for. Optional members that are absent leave the emitter's own defaults in
    // place.
    const bool ok = k.Text("mode", mode) && k.Float("number", 0, 1000, e.number) && k.Text("shape", shape) &&
                    k.Float("width", 0, 4096, e.width, false) && k.Float("height", 0, 4096, e.height, false) &&
                    k.Array("colours", 3, colours, true) && k.Array("alphas", 3, alphaList) &&
                    k.Range("life", 1, 6000, e.lifeMin, e.lifeMax) &&
                    k.Range("size", 0, 64, e.sizeXMin, e.sizeXMax) && k.Float("grow", -1, 1, e.sizeXIncr, false) &&
                    k.Range("speed", 0, 100, e.speedMin, e.speedMax) &&
                    k.Float("slow", -10, 10, e.speedIncr, false) && k.Range("direction", -720, 720, e.dirMin, e.dirMax) &&
                    k.Float("gravity", 0, 10, e.gravAmount, false) &&
                    k.Float("gravity_direction", 0, 360, e.gravDir, false) && k.Flag("additive", additive) &&
                    k.NoOthers();
    if (!ok) {
        error = k.Error();
        return false;
    }
    if (mode != "burst" && mode != "stream") {
        error = where + "\"mode\" is neither burst nor stream";
        return false;
    }
    e.shape = ShapeIndex(shape);
    if (e.shape < 0) {
        error = where + "\"shape\" is not a particle shape's name";
        return false;
    }
    e.mode = mode == "burst" ? 1 : 0;
    e.additive = additive ? 1 : 0;
    // The file has one size for both directions, so the vertical values copy the horizontal ones,
    // after those have been read.
    e.sizeYMin = e.sizeXMin, e.sizeYMax = e.sizeXMax, e.sizeYIncr = e.sizeXIncr;
    const size_t nc = json_object_array_length(colours), na = alphaList ? json_object_array_length(alphaList) : 0;
    // Array has already refused more than three entries, so this catches fewer. `colours` is
    // required and therefore not null here; `alphaList` may be null.
    if (nc != 3 || (alphaList && na != 3)) {
        error = where + "\"colours\" and \"alphas\" take three entries: start, middle and end";
        return false;
    }
    for (size_t i = 0; i < na; ++i) {
        json_object* a = json_object_array_get_idx(alphaList, i);
        const double v = json_object_get_double(a);
        // Written as "not inside 0 to 1" so that NaN is refused as well. Members checks only the
        // array, not its entries, so their types are tested here.
        if ((!json_object_is_type(a, json_type_int) && !json_object_is_type(a, json_type_double)) || !(v >= 0 && v <= 1)) {
            error = where + "\"alphas\" are not between 0 and 1";
            return false;
        }
        alphas[i] = float(v);
    }
    // This needs the alphas from the loop above, as each one is packed into the colour of the same
    // position.
    for (size_t i = 0; i < 3; ++i)
        if (!Colour(json_object_array_get_idx(colours, i), alphas[i], e.colour[i])) {
            error = where + "\"colours\" are not \"#RRGGBB\" texts";
            return false;
        }
    return true;
}

std::optional<std::string> ReadSource(const std::string& path, std::string& error)
{
    // The same limit as in ParseJson, applied already while reading the file.
    return ZindleAudio::ReadBoundedFile(path, kMaxJsonBytes, error);
}

bool AddSounds(DataFile::Writer& w, const AudioSources& from, std::string& error)
{
    const std::string list = from.dataDir + "/sounds.txt";
    const auto sounds = ZindleAudio::ReadSoundList(list, error);
    if (!sounds) return false;
    // Must come before the loop, which indexes the manifest with the list's positions.
    if (sounds->size() != std::size(zindle::kSounds)) {
        error = list + ": " + std::to_string(sounds->size()) + " sounds where the manifest has " +
                std::to_string(std::size(zindle::kSounds));
        return false;
    }
    std::vector<std::optional<DataFile::SoundDesc>> records;
    std::vector<std::vector<uint8_t>> audio;
    for (size_t i = 0; i < sounds->size(); ++i) {
        const ZindleAudio::SoundSpec& s = (*sounds)[i];
        const zindle::AssetEntry& entry = zindle::kSounds[i];
        // Both index and name must agree with the manifest at the same position, so a sound that
        // is added, moved or renamed has to change in both places.
        if (s.index != entry.index || s.name != entry.name) {
            error = list + ": sound " + std::to_string(s.index) + " " + s.name + " where the manifest has " +
                    std::to_string(entry.index) + " " + std::string(entry.name);
            return false;
        }
        DataFile::SoundDesc d;
        d.name = s.name;
        d.kind = s.ogg ? 102 : 101; // compressed and decoded as it plays, or a WAVE image
        d.group = 0;
        // The same position in `records` and `audio`: each pass of the loop adds one entry to
        // both, and this index links them.
        d.indexInGroup = int32_t(i);
        d.duration = float(s.seconds);
        records.push_back(d);
        if (s.ogg) {
            // Encoded sounds come from their own folder, not the data folder, and may be up to 16
            // MiB each.
            std::optional<std::string> bytes =
                ZindleAudio::ReadBoundedFile(from.encodedDir + "/" + s.name + ".ogg", 16 << 20, error);
            if (!bytes) return false;
            audio.emplace_back(bytes->begin(), bytes->end());
        } else {
            // Other sounds have no file: their samples are computed from the list's description
            // and wrapped as a WAVE image.
            audio.push_back(ZindleAudio::WaveFileOf(ZindleAudio::Synthesise(s)));
        }
    }
    // Reached after every sound has been read, so a failure above adds none of these three chunks.
    DataFile::AddSond(w, records);
    DataFile::AddAgrp(w, {DataFile::OptText("audiogroup_default")});
    DataFile::AddAudo(w, audio);
    return true;
}

bool AddSequences(DataFile::Writer& w, const AudioSources& from, std::string& error)
{
    std::vector<std::optional<DataFile::SequenceDesc>> sequences;
    for (const zindle::AssetEntry& entry : zindle::kSequences) {
        const std::string path = from.dataDir + "/sequences/" + std::string(entry.name) + ".json";
        std::optional<std::string> text = ReadSource(path, error);
        std::optional<DataFile::SequenceDesc> s = text ? ParseSequence(*text, error) : std::nullopt;
        // The name inside the file must match the manifest entry that led to it, so a copied file
        // whose name was not changed is caught.
        if (s && *s->name != entry.name) error = "it names " + *s->name + ", not " + std::string(entry.name);
        if (!s || *s->name != entry.name) {
            // The path is added to errors about the contents; when the file could not be read,
            // ReadSource's message is passed on unchanged.
            if (text) error = path + ": " + error;
            return false;
        }
        sequences.push_back(std::move(*s));
    }
    DataFile::AddSeqn(w, sequences);
    return true;
}

bool AddParticleSystems(DataFile::Writer& w, const AudioSources& from, std::string& error)
{
    // One list for the emitters of all systems; a system refers to its own by their positions in
    // it.
    std::vector<std::optional<DataFile::PsemDesc>> emitters;
    std::vector<std::optional<DataFile::PsysDesc>> systems;
    for (const zindle::AssetEntry& entry : zindle::kParticleSystems) {
        const std::string path = from.dataDir + "/particles/" + std::string(entry.name) + ".json";
        std::optional<std::string> text = ReadSource(path, error);
        std::optional<ParticleSystemSource> p = text ? ParseParticleSystem(*text, error) : std::nullopt;
        if (p && p->name != entry.name) error = "it names " + p->name + ", not " + std::string(entry.name);
        if (!p || p->name != entry.name) {
            if (text) error = path + ": " + error;
            return false;
        }
        DataFile::PsysDesc system;
        system.name = p->name;
        for (DataFile::PsemDesc& e : p->emitters) {
            // The position is taken before the emitter is appended. If the first system has two
            // emitters, they are 0 and 1, and the next system's begin at 2.
            system.emitters.push_back(int32_t(emitters.size()));
            emitters.push_back(std::move(e));
        }
        systems.push_back(std::move(system));
    }
    DataFile::AddPsem(w, emitters);
    DataFile::AddPsys(w, systems);
    return true;
}

} // namespace

std::optional<DataFile::SequenceDesc> ParseSequence(std::string_view json, std::string& error)
{
    // Declared before the reader and the array pointers below, which all borrow from it.
    const JsonPtr doc = ParseJson(json, error);
    if (!doc) return std::nullopt;
    Members m(doc.get(), "");
    DataFile::SequenceDesc s;
    std::string name;
    bool loop = false;
    json_object *moments = nullptr, *tracks = nullptr;
    // The order matters: `length` must be read before the moments and tracks, whose steps are
    // bounded by it. Unknown members are refused before any entry is looked at.
    if (!m.Text("name", name) || !m.Float("length", 0, kMaxSteps, s.length) || !m.Flag("loop", loop) ||
        !m.Array("moments", kMaxMoments, moments) || !m.Array("tracks", kMaxTracks, tracks) || !m.NoOthers() ||
        !ReadMoments(m, moments, s) || !ReadTracks(m, tracks, s)) {
        error = m.Error();
        return std::nullopt;
    }
    s.name = name;
    s.loopmode = loop ? 1 : 0;
    s.playbackSpeed = 1.0f;
    s.playbackSpeedType = 1; // frames per game frame: one step a frame
    return s;
}

std::optional<ParticleSystemSource> ParseParticleSystem(std::string_view json, std::string& error)
{
    const JsonPtr doc = ParseJson(json, error);
    if (!doc) return std::nullopt;
    Members m(doc.get(), "");
    ParticleSystemSource p;
    json_object* list = nullptr;
    // The list is required but may be empty, which gives a system without emitters. Being
    // required, it is not null in the loop below.
    if (!m.Text("name", p.name) || !m.Array("emitters", kMaxEmitters, list, true) || !m.NoOthers()) {
        error = m.Error();
        return std::nullopt;
    }
    for (size_t i = 0; i < json_object_array_length(list); ++i) {
        json_object* o = ObjectAt(list, i, m, "emitters");
        if (!o) {
            error = m.Error();
            return std::nullopt;
        }
        DataFile::PsemDesc e;
        // Emitters have no name in the file; a system called "dust" gets "dust_0", "dust_1" and so
        // on.
        e.name = p.name + "_" + std::to_string(i);
        // ReadEmitter writes the complete message into `error` itself, unlike ObjectAt, whose
        // fault has to be fetched from `m`.
        if (!ReadEmitter(o, Where("emitters", i), e, error)) return std::nullopt;
        p.emitters.push_back(std::move(e));
    }
    return p;
}

bool AddAudioChunks(DataFile::Writer& w, const AudioSources& from, std::string& error)
{
    // Runs left to right and stops at the first failure. Chunks of the steps before it are then
    // already in the writer, so after false the caller should not use what it holds.
    return AddSounds(w, from, error) && AddSequences(w, from, error) && AddParticleSystems(w, from, error);
}

} // namespace ZindleData
