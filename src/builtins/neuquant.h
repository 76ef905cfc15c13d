// NeuQuant colour quantisation (Dekker's self-organising network), the
// floating-point form with three reserved colours (black, white and the
// first pixel's colour): 256 colours for one block of RGBA pixels.
//
// Invariants:
// - The network learns from at least kNeuQuantMinPixels pixels; callers
//   refuse smaller blocks.
// - After Learn the palette is sorted by green, and Index answers a position
//   in that sorted palette.
#pragma once

#include <cstdint>

constexpr int32_t kNeuQuantColours = 256;
constexpr int32_t kNeuQuantMinPixels = 503;

class NeuQuant {
public:
    // pixels: count RGBA pixels (4 bytes each); the block must outlive Learn.
    NeuQuant(const uint8_t* pixels, int32_t count);
    // Trains the network, then unbiases and sorts it and builds the green index.
    void Learn();
    // Palette entry i as red, green, blue.
    void Colour(int32_t i, uint8_t* red, uint8_t* green, uint8_t* blue) const;
    // The palette position closest to the colour.
    int32_t Index(uint8_t red, uint8_t green, uint8_t blue) const;

private:
    struct Neuron {
        double b, g, r;
    };
    void Contest(double b, double g, double r, int32_t* winner);
    int32_t Special(double b, double g, double r) const;
    void Move(int32_t i, double factor, double b, double g, double r);
    void MoveNeighbours(int32_t rad, int32_t alpha, int32_t i, double b, double g, double r);
    void Unbias();
    void BuildIndex();

    const uint8_t* m_pixels;
    int32_t m_count;
    Neuron m_net[kNeuQuantColours];
    double m_freq[kNeuQuantColours];
    double m_bias[kNeuQuantColours];
    int32_t m_colour[kNeuQuantColours][3]; // unbiased b, g, r, sorted by green
    int32_t m_greenIndex[256];
};
