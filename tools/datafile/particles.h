// Builders of the particle chunks PSEM (emitter assets, 236-byte records of
// 32-bit fields, each with its particle type) and PSYS (particle-system
// assets: name, origin, draw order, space and a list of PSEM entry numbers).
// Both bodies are {unused word, count, count record offsets (0: absent)}.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "datafile/writer.h"

namespace DataFile {

struct PsemDesc {
    OptText name{};
    int32_t enabled = 1, mode = 0;
    float number = 1;
    int32_t relative = 0;
    float delayMin = 0, delayMax = 0;
    int32_t delayUnit = 1;
    float intervalMin = 0, intervalMax = 0;
    int32_t intervalUnit = 1;
    int32_t distribution = 0, regionShape = 0;
    float cx = 0, cy = 0, width = 0, height = 0;
    int32_t sprite = -1, shape = 0;
    float frame = 0;
    int32_t animate = 1, stretch = 0, random = 0;
    uint32_t colour[3] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    int32_t additive = 0;
    float lifeMin = 100, lifeMax = 100;
    float xscale = 1, yscale = 1;
    float sizeXMin = 1, sizeXMax = 1, sizeYMin = 1, sizeYMax = 1;
    float sizeXIncr = 0, sizeYIncr = 0, sizeXWiggle = 0, sizeYWiggle = 0;
    float speedMin = 0, speedMax = 0, speedIncr = 0, speedWiggle = 0;
    float gravAmount = 0, gravDir = 270;
    float dirMin = 0, dirMax = 0, dirIncr = 0, dirWiggle = 0;
    float angMin = 0, angMax = 0, angIncr = 0, angWiggle = 0;
    int32_t angRelative = 0;
    int32_t deathType = 0, deathNumber = 0, stepType = 0, stepNumber = 0;
};

struct PsysDesc {
    OptText name{};
    int32_t xorigin = 0, yorigin = 0, drawOrder = 0, globalSpace = 0;
    std::vector<int32_t> emitters{};
};

struct ParticleLabels {
    Label body{};
    std::vector<Label> records{}; // invalid for absent entries
};

ParticleLabels AddPsem(Writer& w, const std::vector<std::optional<PsemDesc>>& emitters);
ParticleLabels AddPsys(Writer& w, const std::vector<std::optional<PsysDesc>>& systems);

} // namespace DataFile
