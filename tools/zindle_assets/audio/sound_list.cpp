/*
 * Turns the text of a sound list into SoundSpecs, or into one error that names the line.
 * ReadSoundList loads the file within its size limit and hands the text to ParseSoundList, which
 * runs a fresh Parser. The Parser splits the text into lines and words; a sound line appends a
 * sound, and a tone line adds to the sound appended last, so the order of lines matters. The first
 * fault ends the run, and no partial list is returned.
 */
#include "sound_list.h"

#include <charconv>
#include <cmath>

#include "bounded_file.h"

namespace ZindleAudio {

namespace {

constexpr size_t kMaxLineBytes = 256;
constexpr double kMaxHz = 20000.0;
// Decimal seconds that add up exactly on paper may not in binary.
constexpr double kSlack = 1e-9;

// The words of a line, at most `max` of them (one more means too many).
std::vector<std::string_view> Words(std::string_view line, size_t max)
{
    std::vector<std::string_view> words;
    size_t i = 0;
    // Lets one word past max through: with max 9, a line of 12 words gives 10, which is enough for
    // the exact count tests in Sound and Tone to refuse it.
    while (i < line.size() && words.size() <= max) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const size_t from = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > from) words.push_back(line.substr(from, i - from));
    }
    return words;
}

bool Number(std::string_view word, double lo, double hi, double& out)
{
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), out);
    // The number must fill the whole word, so "1.5s" is refused; isfinite refuses "nan" and "inf",
    // which from_chars reads.
    return ec == std::errc() && end == word.data() + word.size() && std::isfinite(out) && out >= lo && out <= hi;
}

bool Name(std::string_view word)
{
    if (word.empty() || word.size() > 64) return false;
    for (char c : word)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

class Parser {
public:
    std::optional<std::vector<SoundSpec>> Run(std::string_view text, std::string& error)
    {
        if (text.size() > kMaxSoundListBytes) return Fail(error, "the list is longer than 64 KiB");
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            if (end == std::string_view::npos) end = text.size();
            std::string_view line = text.substr(at, end - at);
            at = end + 1;
            ++m_line;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (line.size() > kMaxLineBytes) return Fail(error, "the line is longer than 256 bytes");
            const std::vector<std::string_view> w = Words(line, 9);
            // Words gives no empty words, so w[0][0] exists. A '#' line is skipped only after the
            // length test, so a comment over 256 bytes is refused too.
            if (w.empty() || w[0][0] == '#') continue;
            const char* fault = w[0] == "sound" ? Sound(w) : w[0] == "tone" ? Tone(w) : "neither a sound nor a tone";
            if (fault) return Fail(error, fault);
        }
        return std::move(m_sounds);
    }

private:
    std::nullopt_t Fail(std::string& error, const char* what) const
    {
        error = "line " + std::to_string(m_line) + ": " + what;
        return std::nullopt;
    }

    // Answers null when the line is taken, else the text of the fault, which Run puts behind the
    // line number.
    const char* Sound(const std::vector<std::string_view>& w)
    {
        if (w.size() != 5) return "a sound takes an index, a name, its seconds and wav or ogg";
        if (m_sounds.size() >= kMaxSounds) return "too many sounds";
        SoundSpec s;
        double index = 0;
        // Number reads a double, so a whole value has to be checked for: 3 passes, 3.5 doesn't.
        if (!Number(w[1], 0, double(kMaxSounds - 1), index) || index != std::floor(index)) return "a bad index";
        s.index = int32_t(index);
        if (!Name(w[2])) return "a bad name (letters, digits and '_', at most 64)";
        s.name = std::string(w[2]);
        if (!Number(w[3], 0.001, kMaxSoundSeconds, s.seconds)) return "the seconds are not between 0.001 and 10";
        if (w[4] != "wav" && w[4] != "ogg") return "the format is neither wav nor ogg";
        s.ogg = w[4] == "ogg";
        m_sounds.push_back(std::move(s));
        return nullptr;
    }

    const char* Tone(const std::vector<std::string_view>& w)
    {
        if (m_sounds.empty()) return "a tone before any sound";
        if (w.size() != 9) return "a tone takes a wave, start, length, two frequencies, a level, attack and release";
        SoundSpec& s = m_sounds.back();
        if (s.tones.size() >= kMaxTones) return "too many tones in one sound";
        // Qualified because Tone alone names the method here.
        ZindleAudio::Tone t;
        if (w[1] == "sine") t.wave = Wave::Sine;
        else if (w[1] == "square") t.wave = Wave::Square;
        else if (w[1] == "noise") t.wave = Wave::Noise;
        else return "the wave is not sine, square or noise";
        // The start must be read first, as it sets the limit for the length. In a 0.3 s sound a
        // tone from 0.1 may last 0.2, but 0.3 - 0.1 comes out just under 0.2 in binary; kSlack
        // lets it pass.
        if (!Number(w[2], 0, s.seconds, t.start) || !Number(w[3], 0, s.seconds - t.start + kSlack, t.length))
            return "the tone does not lie inside its sound";
        if (!Number(w[4], 0, kMaxHz, t.fromHz) || !Number(w[5], 0, kMaxHz, t.toHz))
            return "a frequency is not between 0 and 20000";
        if (!Number(w[6], 0, 1, t.level)) return "the level is not between 0 and 1";
        if (!Number(w[7], 0, t.length, t.attack) || !Number(w[8], 0, t.length - t.attack + kSlack, t.release))
            return "attack and release do not fit in the tone";
        s.tones.push_back(t);
        return nullptr;
    }

    std::vector<SoundSpec> m_sounds;
    int m_line = 0;
};

} // namespace

std::optional<std::vector<SoundSpec>> ParseSoundList(std::string_view text, std::string& error)
{
    return Parser().Run(text, error);
}

std::optional<std::vector<SoundSpec>> ReadSoundList(const std::string& path, std::string& error)
{
    const std::optional<std::string> text = ReadBoundedFile(path, kMaxSoundListBytes, error);
    if (!text) return std::nullopt;
    std::optional<std::vector<SoundSpec>> sounds = ParseSoundList(*text, error);
    if (!sounds) error = path + ": " + error;
    return sounds;
}

} // namespace ZindleAudio
