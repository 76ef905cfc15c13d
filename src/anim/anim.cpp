#include "anim/anim.h"

#include "anim/particles.h"
#include "anim/sequence_load.h"
#include "anim/sequence_manager.h"
#include "runner/area_chunks.h"
#include "runner/data_file.h"
#include "world/sequence_service.h"

void Anim_Register()
{
    LoadGame_AddChunkReader(DataFile_Tag("ACRV"), ACRV_Load, Sequence_Shutdown);
    LoadGame_AddChunkReader(DataFile_Tag("SEQN"), SEQN_Load, Sequence_Shutdown);
    Game_AddPrepareStep("Sequence_Prepare() ", Sequence_Prepare, "Failed to prepare Sequences");
    // Playback, events and room sequences follow with the sequence player;
    // until then those entries keep their defaults.
    SequenceService service = SequenceService_Defaults();
    service.exists = Sequence_Exists;
    SequenceService_Install(service);
    Particles_Register();
}
