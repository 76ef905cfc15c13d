// The sequence chunks of the data file: ACRV (animation curves) and SEQN
// (sequences with their track trees, keyframes and keys), and the sequence
// record reader that the sprite reader shares for a sprite's own sequence.
//
// Invariants:
// - The file is outside input: every read goes through one bounds-checked
//   cursor over the chunk's reader. Counts must be non-negative and their
//   entries fit in what is left of the file, offsets and texts lie inside it,
//   track trees nest at most kMaxTrackDepth deep, and a track type name that
//   names no track type fails the load (its record cannot be skipped). The
//   records of one chunk read at most four times the file in all (many
//   entries naming one record cannot multiply it). The first failure fails
//   the load with the chunk's name.
// - Loaded objects go into the sequence and curve managers; nothing keeps a
//   pointer into the file (texts are copied).
#pragma once

#include <cstdint>

class ChunkReader;
class CSequence;

// Track records nested deeper than this fail the load.
constexpr int32_t kMaxTrackDepth = 256;

namespace CAnimCurveManager
{
// The ACRV chunk: entry i is the curve in slot i.
bool ReadChunk(ChunkReader& chunk);
} // namespace CAnimCurveManager
bool SEQN_Load(ChunkReader& chunk);
// CSequence::Load (sequence_object.h), the record reader that SEQN_Load and
// the sprite reader share, is defined here.
