// Sprites' own sequences: the sequence embedded in a sprite record (its
// frames track says which frame shows at a head, its message keys reach
// scripts as "sprite event" broadcasts), read with the record, kept alive
// while the sprite has it, and the answers the sequence service gives about
// it (the world and the runner drive sprite animation through them).
//
// Invariants:
// - A sprite's sequence is none of the sequence table's: it is kept by the
//   collector's object container from its load until its sprite lets it go.
// - The record is outside input: it is read by the sequence records' reader,
//   bounded by the file; a damaged one fails the sprite chunk.
// - Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "world/sequence_service.h"

class ChunkReader;
class CSequence;
struct RValue;
struct SpriteAttachment;

std::unique_ptr<SpriteAttachment> SpriteSequence_Load(ChunkReader& chunk, uint32_t offset, CSequence** sequence);
SpriteSequenceInfo SpriteSequence_Info(const CSequence* sequence);
// The frame the first track (a sprite-frames track) shows at the head; -1 when
// it shows none or there is no such track.
float SpriteSequence_FrameAt(const CSequence* sequence, float head);
// Where the head stands for an image index of a sprite of frameCount frames:
// the index's place among the frames, as the same place among the frames
// track's keys (a place within the epsilon of a key's end counts as the next).
float SpriteSequence_HeadOfFrame(const CSequence* sequence, float imageIndex, int32_t frameCount);
// The head at a place among the frames track's keys: key floor(place)
// (kept within the keys) gives its start and length; 0 without keys.
float SpriteSequence_HeadInKey(const CSequence* sequence, float place);
// The frame a sprite's own sequence shows at an image time of an instance
// track of the outer sequence: the time in the sprite sequence's frames (its
// speed over the outer's, times the game speed when it counts per game
// frame), folded by its loop mode, then the image index of its frames
// track's key there (-1 when none). False (nothing to set) without a sprite
// sequence or a frames track, for a negative image time or an outer speed of 0.
bool SpriteSequence_FrameAtImageTime(const CSequence* sprite, const CSequence* outer, float imageTime, double fps,
                                     float* frame);
// sprite_get_info's "messages" ({"frame", "message"} per message text, in key
// and text order) and "frame_info" ({"frame", "duration", "image_index"} per
// key of the frames track); undefined when there are none.
void SpriteSequence_Describe(const CSequence* sequence, RValue* messages, RValue* frameInfo);
// Fills the sequence service's entries for sprites' own sequences.
void SpriteSequence_FillService(SequenceService& service);
