/*
 * Reduces a block of RGBA pixels to 256 colours by training a line of neurons on a sample of the
 * pixels. Learn drives the work: each sampled colour picks a neuron through Special or Contest,
 * and Move and MoveNeighbours pull that neuron and those beside it towards the colour. Unbias then
 * rounds the network into m_colour, and BuildIndex sorts that table by green. Colour and Index
 * read only the finished tables, so Learn must have run before either is called.
 */
#include "builtins/neuquant.h"

#include <cmath>
#include <cstdlib>
#include <utility>

namespace {

// Neurons 0 to 2 hold fixed colours. Contest and both moving routines start at 3, so training
// leaves these three untouched.
constexpr int32_t kSpecials = 3;
constexpr int32_t kCycles = 100;
constexpr int32_t kSampleFactor = 30;
constexpr int32_t kRadiusBiasShift = 6;
// The radius carries 6 fractional bits (32 is held as 2048), which lets it shrink by less than one
// whole neuron at a time.
constexpr int32_t kInitRadius = 32 << kRadiusBiasShift;
constexpr int32_t kRadiusDecrease = 30;
// The learning rate is a whole number out of 1024, so 1024 means a factor of 1.0.
constexpr int32_t kInitAlpha = 1 << 10;
// Works out as 30 + 29 / 3 = 39, so alpha loses a 39th of itself at each cooling step.
constexpr int32_t kAlphaDecrease = 30 + (kSampleFactor - 1) / 3;
constexpr double kBeta = 1.0 / 1024.0;
constexpr double kBetaGamma = 1.0; // beta x gamma (1024)
// Candidate strides through the pixels. A prime that does not divide the pixel count reaches every
// pixel before it repeats one.
constexpr int32_t kPrimes[4] = {499, 491, 487, 503};

} // namespace

// Reads the first pixel at once, so count must be at least 1.
NeuQuant::NeuQuant(const uint8_t* pixels, int32_t count) : m_pixels(pixels), m_count(count)
{
    m_net[0] = {0, 0, 0};
    m_net[1] = {255, 255, 255};
    // The background special: the colour of the first pixel the learning samples.
    m_net[2] = {static_cast<double>(pixels[2]), static_cast<double>(pixels[1]), static_cast<double>(pixels[0])};
    // The trainable neurons start as an even grey ramp, from 0 at position 3 to about 254 at
    // position 255.
    for (int32_t i = kSpecials; i < kNeuQuantColours; ++i) {
        const double v = (i - kSpecials) * 255.0 / (kNeuQuantColours - kSpecials);
        m_net[i] = {v, v, v};
    }
    for (int32_t i = 0; i < kNeuQuantColours; ++i) {
        m_freq[i] = 1.0 / kNeuQuantColours;
        m_bias[i] = 0;
    }
}

// Exact comparison of doubles works here because the special colours are whole byte values that
// are never moved.
int32_t NeuQuant::Special(double b, double g, double r) const
{
    for (int32_t i = 0; i < kSpecials; ++i)
        if (m_net[i].b == b && m_net[i].g == g && m_net[i].r == r) return i;
    return -1;
}

// Finds two neurons: the nearest one, which is credited with the win, and the nearest after
// subtracting the bias, which is returned for training. Bias grows for neurons that seldom win, so
// they get picked too and the palette does not collapse onto a few frequent colours.
void NeuQuant::Contest(double b, double g, double r, int32_t* winner)
{
    double bestDistance = HUGE_VAL, bestBiased = HUGE_VAL;
    int32_t best = kSpecials, bestBiasedPos = kSpecials;
    for (int32_t i = kSpecials; i < kNeuQuantColours; ++i) {
        const Neuron& n = m_net[i];
        const double distance = std::fabs(n.b - b) + std::fabs(n.g - g) + std::fabs(n.r - r);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
        const double biased = distance - m_bias[i];
        if (biased < bestBiased) {
            bestBiased = biased;
            bestBiasedPos = i;
        }
        // Every neuron's frequency decays by 1/1024 and its bias then grows by that frequency. The
        // nearest neuron pays 1 back below, so one that wins as often as its frequency says keeps
        // a steady bias.
        m_freq[i] -= kBeta * m_freq[i];
        m_bias[i] += kBetaGamma * m_freq[i];
    }
    m_freq[best] += kBeta;
    m_bias[best] -= kBetaGamma;
    *winner = bestBiasedPos;
}

// A factor of 1 puts the neuron on the colour, and 0.5 moves it halfway.
void NeuQuant::Move(int32_t i, double factor, double b, double g, double r)
{
    Neuron& n = m_net[i];
    n.b -= (n.b - b) * factor;
    n.g -= (n.g - g) * factor;
    n.r -= (n.r - r) * factor;
}

void NeuQuant::MoveNeighbours(int32_t rad, int32_t alpha, int32_t i, double b, double g, double r)
{
    // Both bounds are exclusive and keep the move off the special colours and inside the network.
    // With i = 5 and rad = 32, lo is 2 and hi is 37, so neurons 3, 4 and 6 to 36 move.
    const int32_t lo = i - rad < kSpecials - 1 ? kSpecials - 1 : i - rad;
    const int32_t hi = i + rad > kNeuQuantColours ? kNeuQuantColours : i + rad;
    const double radSquared = static_cast<double>(rad) * rad;
    int32_t up = i + 1, down = i - 1, q = 0;
    while (up < hi || down > lo) {
        // The pull fades with the square of the distance: at rad 32 it is full strength for q = 0
        // and 0.75 of that for q = 16. rad must not be 0 because of the division, and Learn calls
        // this only with 2 or more.
        const double factor = alpha * (radSquared - static_cast<double>(q) * q) / radSquared / kInitAlpha;
        ++q;
        if (up < hi) Move(up++, factor, b, g, r);
        if (down > lo) Move(down--, factor, b, g, r);
    }
}

void NeuQuant::Learn()
{
    const int32_t samples = m_count / kSampleFactor;
    // Blocks under 3000 pixels have fewer than 100 samples: the schedule then
    // shrinks after every sample, so learning still ends cooled down.
    int32_t delta = samples / kCycles;
    if (delta == 0) delta = 1;
    int32_t alpha = kInitAlpha;
    int32_t radius = kInitRadius;
    int32_t rad = radius >> kRadiusBiasShift;
    // A radius of 1 would reach no neighbour, as the bounds in MoveNeighbours are exclusive, so it
    // counts as 0 and the call is skipped.
    if (rad <= 1) rad = 0;

    // 503 is used only when the count is divisible by 499, 491 and 487, that is by 119319383. No
    // 32-bit count is divisible by 503 as well, so the stride always fits.
    int32_t step = kPrimes[3];
    for (int32_t k = 0; k < 3; ++k)
        if (m_count % kPrimes[k] != 0) {
            step = kPrimes[k];
            break;
        }

    // 64 bits wide, since the byte offset pos * 4 can exceed the 32-bit range.
    int64_t pos = 0;
    for (int32_t i = 0; i < samples;) {
        const uint8_t* p = m_pixels + pos * 4;
        const double b = p[2], g = p[1], r = p[0];
        int32_t j = Special(b, g, r);
        if (j < 0) Contest(b, g, r, &j);
        // A sample equal to a special colour trains nothing, but it still counts towards the
        // cooling schedule.
        if (j >= kSpecials) {
            Move(j, static_cast<double>(alpha) / kInitAlpha, b, g, r);
            if (rad) MoveNeighbours(rad, alpha, j, b, g, r);
        }
        pos += step;
        while (pos >= m_count) pos -= m_count;
        ++i;
        if (i % delta == 0) {
            // The first cooling step takes alpha from 1024 to 998 and the radius from 2048 to
            // 1980, which is 30 whole neurons. Integer division stops alpha from shrinking once it
            // is below 39.
            alpha -= alpha / kAlphaDecrease;
            radius -= radius / kRadiusDecrease;
            rad = radius >> kRadiusBiasShift;
            if (rad <= 1) rad = 0;
        }
    }
    // The order matters, as BuildIndex sorts the table that Unbias fills.
    Unbias();
    BuildIndex();
}

void NeuQuant::Unbias()
{
    for (int32_t i = 0; i < kNeuQuantColours; ++i) {
        const double channels[3] = {m_net[i].b, m_net[i].g, m_net[i].r};
        for (int32_t c = 0; c < 3; ++c) {
            // Adding 0.5 before truncating rounds to the nearest whole number, and the clamp makes
            // the later cast to a byte lossless.
            int32_t v = static_cast<int32_t>(channels[c] + 0.5);
            m_colour[i][c] = v < 0 ? 0 : (v > 255 ? 255 : v);
        }
    }
}

// A selection sort by green that also records, for each green value, where Index should start. A
// green that occurs maps to the middle of its run, and a missing one to the next larger entry. If
// green 4 fills positions 0 to 2 and green 9 starts at 3, entry 4 becomes 1 and entries 5 to 8
// become 3.
void NeuQuant::BuildIndex()
{
    int32_t previous = 0, start = 0;
    for (int32_t i = 0; i < kNeuQuantColours; ++i) {
        int32_t smallest = i, smallGreen = m_colour[i][1];
        for (int32_t j = i + 1; j < kNeuQuantColours; ++j)
            if (m_colour[j][1] < smallGreen) {
                smallest = j;
                smallGreen = m_colour[j][1];
            }
        // Only m_colour is reordered, so its rows no longer line up with m_net afterwards.
        if (smallest != i)
            for (int32_t c = 0; c < 3; ++c) std::swap(m_colour[i][c], m_colour[smallest][c]);
        if (smallGreen != previous) {
            m_greenIndex[previous] = (start + i) >> 1;
            for (int32_t j = previous + 1; j < smallGreen; ++j) m_greenIndex[j] = i;
            previous = smallGreen;
            start = i;
        }
    }
    const int32_t last = kNeuQuantColours - 1;
    m_greenIndex[previous] = (start + last) >> 1;
    // Greens above the largest one in the palette start at the last entry.
    for (int32_t j = previous + 1; j < 256; ++j) m_greenIndex[j] = last;
}

void NeuQuant::Colour(int32_t i, uint8_t* red, uint8_t* green, uint8_t* blue) const
{
    *blue = static_cast<uint8_t>(m_colour[i][0]);
    *green = static_cast<uint8_t>(m_colour[i][1]);
    *red = static_cast<uint8_t>(m_colour[i][2]);
}

int32_t NeuQuant::Index(uint8_t red, uint8_t green, uint8_t blue) const
{
    const int32_t b = blue, g = green, r = red;
    // The largest possible distance is 3 * 255 = 765, so 1000 lets the first neuron looked at win.
    int32_t bestDistance = 1000, best = 0;
    // Looks at one neuron whose green lies greenDistance away; false once no
    // neuron further out in that direction can be closer.
    auto consider = [&](int32_t pos, int32_t greenDistance) {
        // The green distance is signed. It is negative when the wanted green lies beyond the
        // palette's end, and the search must then go on, which is why abs is applied only below.
        if (greenDistance >= bestDistance) return false;
        const int32_t* n = m_colour[pos];
        int32_t distance = std::abs(greenDistance) + std::abs(n[0] - b);
        if (distance < bestDistance) {
            // Red is added only while green and blue alone are still closer than the best so far.
            distance += std::abs(n[2] - r);
            if (distance < bestDistance) {
                bestDistance = distance;
                best = pos;
            }
        }
        return true;
    };
    // The search walks outwards from the start position in both directions at once. A direction
    // that can no longer improve is ended by setting its position outside the table.
    int32_t up = m_greenIndex[g], down = up - 1;
    while (up < kNeuQuantColours || down >= 0) {
        if (up < kNeuQuantColours) up = consider(up, m_colour[up][1] - g) ? up + 1 : kNeuQuantColours;
        if (down >= 0) down = consider(down, g - m_colour[down][1]) ? down - 1 : -1;
    }
    return best;
}
