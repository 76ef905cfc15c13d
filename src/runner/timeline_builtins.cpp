// The timeline builtins of the resource family: timelines added, deleted,
// named and tested, and their moments listed, cleared and given scripts.
#include "builtins/type.h"
#include "core/arg.h"
#include "core/error.h"
#include "core/js_value.h"
#include "core/value.h"
#include "runner/asset_registry.h"
#include "runner/resource_groups.h"
#include "world/timeline.h"

namespace {

// The tag combines the asset base with the timeline type, so a reference to another asset type
// carries a different tag.
constexpr uint32_t kTimelineTag = kAssetRefTagBase + ASSET_TIMELINE;

// A checked timeline reference (reported outside the table).
int32_t TimelineIndexArg(RValue* args, int i) { return Arg_GetRef(args, i, kTimelineTag, TimeLine_Count(), nullptr, false); }
// May be null, and the callers below test for that before touching the timeline.
CTimeLine* TimelineArg(RValue* args, int i) { return TimeLine_Data(TimelineIndexArg(args, i)); }

void F_TimelineAdd(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The old result is released before the reference to the new timeline's index is written over
    // it.
    RValue_FreeIfRef(&result);
    RValue_InitRefTag(&result, kTimelineTag, TimeLine_Add());
}

void F_TimelineDelete(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Zero is stored up front, so a missing argument and a timeline that does not exist both
    // answer 0.
    RValue_AssignReal(&result, 0);
    if (argc < 1) return;
    const int32_t index = TimelineIndexArg(args, 0);
    if (!TimeLine_Exists(index)) return Runtime_ReportError("Trying to delete non-existing timeline.");
    RValue_AssignReal(&result, TimeLine_Delete(index) ? 1 : 0);
}

void F_TimelineExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Without an argument the index is -1, which goes through the same existence test as any other
    // index.
    const int32_t index = argc > 0 ? Arg_GetRef(args, 0, kTimelineTag, 0, nullptr, true, true) : -1;
    RValue_AssignReal(&result, TimeLine_Exists(index) ? 1 : 0);
}

void F_TimelineGetName(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetString(&result, TimeLine_Name(argc > 0 ? Arg_GetRef(args, 0, kTimelineTag, 0, nullptr, true) : -1));
}

void F_TimelineClear(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (CTimeLine* t = argc > 0 ? TimelineArg(args, 0) : nullptr) t->Clear();
}

void F_TimelineSize(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const CTimeLine* t = argc > 0 ? TimelineArg(args, 0) : nullptr;
    // -1 means no timeline, which a script can tell from 0, an existing timeline without moments.
    RValue_AssignReal(&result, t ? t->MomentCount() : -1);
}

void F_TimelineMaxMoment(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const CTimeLine* t = argc > 0 ? TimelineArg(args, 0) : nullptr;
    // Reads the time of the last moment, which is the greatest because moments are held in
    // ascending time order.
    RValue_AssignReal(&result, t ? t->MomentTime(t->MomentCount() - 1) : -1);
}

void F_TimelineMomentClear(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 2) return;
    CTimeLine* t = TimelineArg(args, 0);
    if (!t) return; // nothing more is read without a timeline
    t->ClearMoment(Arg_GetInt32(args, 1));
}

void F_TimelineMomentAddScript(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 3) return;
    CTimeLine* t = TimelineArg(args, 0);
    if (!t) return;
    const int32_t time = Arg_GetInt32(args, 1);
    // A callable value is reduced to its function index, since a moment stores a script number;
    // other values are read as that number directly.
    const int32_t script = JS_IsCallable(&args[2]) ? Method_GetFunctionIndex(args[2].obj) : Arg_GetInt32(args, 2);
    // Keeps one moment per time: adding at step 30 twice leaves a single moment there, carrying
    // the second script.
    if (t->FindMoment(time) < 0) t->AddMoment(time, script);
    else t->SetMomentScript(time, script);
}

// Each row gives the script name, the handler and the argument count; the handlers still test argc
// before reading an argument.
constexpr BuiltinEntry kTimelineRows[] = {
    {"timeline_exists", F_TimelineExists, 1},
    {"timeline_get_name", F_TimelineGetName, 1},
    {"timeline_add", F_TimelineAdd, 0},
    {"timeline_delete", F_TimelineDelete, 1},
    {"timeline_moment_clear", F_TimelineMomentClear, 2},
    {"timeline_clear", F_TimelineClear, 1},
    {"timeline_moment_add_script", F_TimelineMomentAddScript, 3},
    {"timeline_size", F_TimelineSize, 1},
    {"timeline_max_moment", F_TimelineMaxMoment, 1},
};

} // namespace

// The span refers to a constant with static storage, so it stays valid for the whole run.
std::span<const BuiltinEntry> TimelineBuiltins_Rows() { return kTimelineRows; }
