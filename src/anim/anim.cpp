/*
 * Connects the animation code to the rest of the runner through one call, Anim_Register. It hands
 * over callbacks and runs no animation itself: name and id lookups go to the asset registry, chunk
 * readers and a prepare step to the loading of the data file, and the script functions to the
 * builtin families. The sequence service is a table of function pointers, filled from its defaults
 * and then installed, through which code elsewhere reaches sequences and curves.
 */
#include "anim/anim.h"

#include "anim/anim_curve.h"
#include "anim/anim_curve_builtins.h"
#include "anim/particle_asset.h"
#include "anim/particles.h"
#include "anim/sequence_load.h"
#include "anim/sequence_draw.h"
#include "anim/sequence_element_builtins.h"
#include "anim/sequence_manager.h"
#include "anim/sequence_playback.h"
#include "anim/sequence_resource_builtins.h"
#include "anim/sequence_update.h"
#include "anim/sprite_sequence.h"
#include "runner/area_chunks.h"
#include "runner/asset_registry.h"
#include "runner/data_file.h"
#include "runner/startup.h"
#include "world/sequence_service.h"

void Anim_Register()
{
    // The four callbacks of a kind go by position: find by name, exists, name of an id, list of
    // ids.
    Asset_RegisterKind(ASSET_SEQUENCE,
                       {&Sequence_FindByName, &Sequence_Exists, &Sequence_GetName, &Sequence_GetAllIds});
    Asset_RegisterKind(ASSET_ANIMCURVE, {&CAnimCurveManager::FindCurveByName, &CAnimCurveManager::CurveExists,
                                         &CAnimCurveManager::GetCurveName, &CAnimCurveManager::ListCurveIndices});
    Asset_RegisterKind(ASSET_PARTICLE_SYSTEM, {&ParticleSystemResource_FindByName, &ParticleSystemResource_Exists,
                                               &ParticleSystemResource_Name, &ParticleSystemResource_ListIds});
    // Curves and sequences are registered with the same shutdown function.
    LoadGame_AddChunkReader(DataFile_Tag("ACRV"), CAnimCurveManager::ReadChunk, Sequence_Shutdown);
    LoadGame_AddChunkReader(DataFile_Tag("SEQN"), SEQN_Load, Sequence_Shutdown);
    Game_AddPrepareStep("Sequence_Prepare", Sequence_Prepare, "Failed to prepare Sequences");
    // Starting from the defaults leaves a working value in any row not set below. The rows are
    // complete before SequenceService_Install is given the table.
    SequenceService service = SequenceService_Defaults();
    service.exists = Sequence_Exists;
    service.performEventAll = Sequence_PerformEventAll;
    service.updateAll = CSequenceManager::Update;
    service.createInstance = Sequence_CreateElementInstance;
    service.createEvent = Sequence_ElementInstanceCreated;
    service.destroyInstance = Sequence_DestroyElementInstance;
    service.addRoomSequences = Sequence_AddRoomSequences;
    service.drawElement = GR_DrawSequenceElement;
    SpriteSequence_FillService(service);
    AnimCurve_SetRecordRows(service);
    SequenceService_Install(service);
    Particles_Register();
    Runner_AddToBuiltinFamily("Vuvo..", "sequence elements", &SequenceElementBuiltins_Register);
    Runner_AddToBuiltinFamily("Resource..", "curves and sequences", &SequenceResourceBuiltins_Register);
}
