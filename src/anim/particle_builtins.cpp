/*
 * Binds the script functions for particle types, systems, emitters, particles and effects to the
 * engine calls that do the work. Particle_RegisterBuiltins adds the rows of kBuiltins, and each
 * row points at a Padded wrapper that copies the arguments into a fixed-width pad before the
 * routine runs. A routine turns its arguments into indices and numbers, mostly from left to right,
 * and passes them on. Reference arguments go through TableArg, whose check level decides which
 * errors are raised; it hands the index back even after reporting one. The two information
 * builtins build nested structs through BuildInfo.
 */
#include "anim/particle_builtins.h"

#include "anim/particle_asset.h"
#include "anim/particle_draw.h"
#include "anim/particle_effects.h"
#include "anim/particle_system.h"
#include "anim/particle_update.h"
#include "builtins/argpad.h"
#include "core/arg.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/object.h"
#include "core/value.h"
#include "world/layer.h"
#include "world/layer_builtins.h"
#include "world/sprites.h"

namespace
{

// Checked: bound and live; Loose: the kind only; Quiet: no error, -1 for what is unusable.
enum class Check { Strict, Loose, Quiet };

// Names the builtin that is running, so the shared argument checks can report errors under the
// name the script called.
const char* RunningBuiltin() { return Builtin_GetName(g_pCurrentBuiltin); }

int32_t TableArg(const RValue* args, int i, uint32_t tag, int32_t count, bool (*live)(int32_t), Check c)
{
    // Used by the exists builtins, where a bad reference is an answer and not an error. It returns
    // before the bound and live tests.
    if (c == Check::Quiet) return Arg_GetRefIndex(args, i, tag, true);
    const int32_t v = Arg_GetRef(args, i, tag, count, nullptr, c == Check::Loose);
    // Covers only the gap left by the bound check: an index inside the table whose slot is empty.
    // With 5 slots and slot 2 destroyed, the message says requested 2, max is 5. Argument numbers
    // are printed from one, hence i + 1.
    if (c == Check::Strict && v >= 0 && v < count && live && !live(v))
        Runtime_ReportError("%s argument %d invalid reference to (%s) - requested %d max is %d", RunningBuiltin(), i + 1,
                            RefKind_Name(tag), v, count);
    return v;
}

int32_t SystemArg(const RValue* args, int i, Check c = Check::Strict)
{
    return TableArg(args, i, REFKIND_PARTICLE_SYSTEM, ParticleSystem_Count(), ParticleSystem_Exists, c);
}

int32_t TypeArg(const RValue* args, int i, Check c = Check::Strict)
{
    return TableArg(args, i, REFKIND_PARTICLE_TYPE, ParticleType_Count(), ParticleType_Exists, c);
}

// Every slot of an emitter array holds a record: the bound is the whole check.
int32_t EmitterArg(int32_t system, const RValue* args, int i, Check c = Check::Strict)
{
    // The emitter's bound depends on its system, so the system argument has to be resolved first.
    // A missing system gives a bound of 0, which no index can meet.
    const CParticleSystem* s = ParticleSystem_Get(system);
    return TableArg(args, i, REFKIND_PARTICLE_EMITTER, s ? s->EmitterCount() : 0, nullptr, c);
}

int32_t AssetArg(const RValue* args, int i, bool quiet = false)
{
    if (quiet) return Arg_GetRefIndex(args, i, REFKIND_PARTICLE_ASSET, true);
    // Here the lookup function alone decides what is valid; unlike in TableArg, no slot count is
    // passed.
    return Arg_GetRefChecked(args, i, REFKIND_PARTICLE_ASSET, ParticleSystemResource_Exists, false);
}

int32_t SpriteArg(const RValue* args, int i)
{
    // The same two steps as the strict path of TableArg: first kind and bound, then whether the
    // slot holds a sprite.
    const int32_t v = Arg_GetRef(args, i, REFKIND_SPRITE, Sprite_SlotCount(), nullptr, false);
    if (v >= 0 && v < Sprite_SlotCount() && !Sprite_Exists(v))
        Runtime_ReportError("%s argument %d invalid reference to (%s) - requested %d max is %d", RunningBuiltin(), i + 1,
                            RefKind_Name(REFKIND_SPRITE), v, Sprite_SlotCount());
    return v;
}

float R(const RValue* args, int i) { return Arg_GetFloat(args, i); }
int32_t I(const RValue* args, int i) { return Arg_GetInt32(args, i); }
bool B(const RValue* args, int i) { return Arg_GetBool(args, i); }

// Numbers truncated toward zero (the emitters' counts); what no 32-bit number holds gives 0.
float WholeCount(float v) { return v > -2147483648.0f && v < 2147483648.0f ? static_cast<float>(static_cast<int32_t>(v)) : 0; }

void SetReal(RValue& result, double d)
{
    // The result may already hold a counted value. Overwriting it without this release would leave
    // that value's count too high. SetRef and SetBool do the same.
    RValue_FreeIfRef(&result);
    RValue_InitReal(&result, d);
}

void SetRef(RValue& result, uint32_t tag, int32_t index)
{
    RValue_FreeIfRef(&result);
    RValue_InitRefTag(&result, tag, index);
}

void SetBool(RValue& result, bool b)
{
    RValue_FreeIfRef(&result);
    RValue_InitBool(&result, b ? 1 : 0);
}

// ---- types -------------------------------------------------------------------------------------

#define HV_BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int argc, RValue* args)

// The macro leaves both instance parameters unnamed: no routine built with it depends on which
// instance makes the call.
HV_BUILTIN(F_TypeCreate)
{
    (void)argc;
    (void)args;
    SetRef(result, REFKIND_PARTICLE_TYPE, ParticleType_Create());
}
HV_BUILTIN(F_TypeDestroy)
{
    (void)result, (void)argc;
    // The result is not written here; setters and destroyers leave it as the caller prepared it.
    ParticleType_Destroy(TypeArg(args, 0));
}
HV_BUILTIN(F_TypeExists)
{
    (void)argc;
    // Answers with the real 1 or 0, while particle_exists answers with a bool.
    SetReal(result, ParticleType_Exists(TypeArg(args, 0, Check::Quiet)) ? 1 : 0);
}
HV_BUILTIN(F_TypeClear)
{
    (void)result, (void)argc;
    ParticleType_Reset(TypeArg(args, 0));
}
HV_BUILTIN(F_TypeShape)
{
    (void)result, (void)argc;
    // Read in a statement of its own because C++ does not fix the order in which the arguments of
    // one call are evaluated. This way a bad type is reported before a bad shape. The routines
    // below follow the same pattern.
    const int32_t t = TypeArg(args, 0);
    ParticleType_SetShape(t, I(args, 1));
}
HV_BUILTIN(F_TypeSprite)
{
    (void)result, (void)argc;
    const int32_t t = TypeArg(args, 0);
    // The sprite gets its own statement too, so its error comes after the type's and before any
    // trouble with the three flags.
    const int32_t sprite = SpriteArg(args, 1);
    ParticleType_SetSprite(t, sprite, B(args, 2), B(args, 3), B(args, 4));
}
HV_BUILTIN(F_TypeSubimage)
{
    (void)result, (void)argc;
    const int32_t t = TypeArg(args, 0);
    ParticleType_SetSubimage(t, I(args, 1));
}
// Axis is 0 for part_type_size, 1 for part_type_size_x and 2 for part_type_size_y; the argument
// layout is the same for all three.
template <int Axis>
HV_BUILTIN(F_TypeSize)
{
    (void)result, (void)argc;
    const int32_t t = TypeArg(args, 0);
    ParticleType_SetSize(t, Axis, R(args, 1), R(args, 2), R(args, 3), R(args, 4));
}
HV_BUILTIN(F_TypeScale)
{
    (void)result, (void)argc;
    const int32_t t = TypeArg(args, 0);
    ParticleType_SetScale(t, R(args, 1), R(args, 2));
}
HV_BUILTIN(F_TypeLife)
{
    (void)result, (void)argc;
    const int32_t t = TypeArg(args, 0);
    ParticleType_SetLife(t, I(args, 1), I(args, 2));
}
HV_BUILTIN(F_TypeStep)
{
    (void)result, (void)argc;
    const int32_t t = TypeArg(args, 0);
    const int32_t number = I(args, 1);
    // Only the kind of the spawned type is checked, so the id of a type that has since been
    // destroyed raises no error. F_TypeDeath treats its type likewise.
    ParticleType_SetStep(t, number, TypeArg(args, 2, Check::Loose));
}
HV_BUILTIN(F_TypeDeath)
{
    (void)result, (void)argc;
    const int32_t t = TypeArg(args, 0);
    const int32_t number = I(args, 1);
    ParticleType_SetDeath(t, number, TypeArg(args, 2, Check::Loose));
}
HV_BUILTIN(F_TypeSpeed)
{
    (void)result, (void)argc;
    const int32_t t = TypeArg(args, 0);
    ParticleType_SetSpeed(t, R(args, 1), R(args, 2), R(args, 3), R(args, 4));
}
HV_BUILTIN(F_TypeDirection)
{
    (void)result, (void)argc;
    const int32_t t = TypeArg(args, 0);
    ParticleType_SetDirection(t, R(args, 1), R(args, 2), R(args, 3), R(args, 4));
}
HV_BUILTIN(F_TypeOrientation)
{
    (void)result, (void)argc;
    const int32_t t = TypeArg(args, 0);
    ParticleType_SetOrientation(t, R(args, 1), R(args, 2), R(args, 3), R(args, 4), B(args, 5));
}
HV_BUILTIN(F_TypeGravity)
{
    (void)result, (void)argc;
    const int32_t t = TypeArg(args, 0);
    ParticleType_SetGravity(t, R(args, 1), R(args, 2));
}
// Mode goes to the type as its colour mode and Count is the number of colour arguments after the
// type. Both come from the table: part_type_colour_mix, for example, uses mode 5 with 2 values.
template <int Mode, int Count>
HV_BUILTIN(F_TypeColour)
{
    (void)result, (void)argc;
    const int32_t t = TypeArg(args, 0);
    // Six is the largest Count in the table, used by the rgb and hsv rows. Slots past Count stay
    // zero. A row with more values needs a larger array here.
    int32_t p[6] = {};
    // Argument 0 is the type, so value i sits at 1 + i. With Count 6 the last read is args[6],
    // inside the pad of 8.
    for (int i = 0; i < Count; ++i) p[i] = I(args, 1 + i);
    ParticleType_SetColour(t, Mode, p, Count);
}
HV_BUILTIN(F_TypeAlpha1)
{
    (void)result, (void)argc;
    const int32_t t = TypeArg(args, 0);
    const float a = R(args, 1);
    // A type stores three alphas; giving the same value for each keeps it constant.
    ParticleType_SetAlpha(t, a, a, a);
}
HV_BUILTIN(F_TypeAlpha2)
{
    (void)result, (void)argc;
    const int32_t t = TypeArg(args, 0);
    const float a1 = R(args, 1), a2 = R(args, 2);
    // The middle alpha is the mean of the two ends: 1 and 0.2 give 1, 0.6, 0.2.
    ParticleType_SetAlpha(t, a1, (a1 + a2) * 0.5f, a2);
}
HV_BUILTIN(F_TypeAlpha3)
{
    (void)result, (void)argc;
    const int32_t t = TypeArg(args, 0);
    ParticleType_SetAlpha(t, R(args, 1), R(args, 2), R(args, 3));
}
HV_BUILTIN(F_TypeBlend)
{
    (void)result, (void)argc;
    const int32_t t = TypeArg(args, 0);
    ParticleType_SetBlend(t, B(args, 1));
}

// ---- information structs -----------------------------------------------------------------------

VVObjectBase* NewStruct(RValue& holder)
{
    // Callers pass holders declared without an initial value, so the flags are cleared first.
    // Nothing is released here: a holder that already owns a value must be freed by the caller
    // beforehand.
    holder.flags = 0;
    RValue_NewStruct(&holder);
    InitStructObject(holder.obj);
    // The pointer is borrowed. The holder keeps the struct, so it must not be freed while the
    // pointer is in use.
    return holder.obj;
}

void AddTypeInfo(VVObjectBase* e, int32_t id)
{
    RValue holder;
    VVObjectBase* t = NewStruct(holder);
    // A type that is gone (or never was) reads as its id with every field -1.
    const CParticleType* p = ParticleType_Get(id);
    // The value is evaluated before this lambda runs, so each call below needs its own test of p
    // to avoid reading through null. The 0 given there is only a filler that this line replaces
    // with -1.
    const auto num = [&](const char* name, double v) { t->AddReal(name, p ? v : -1); };
    // Flags have no -1: for a missing type they read false.
    const auto flag = [&](const char* name, bool v) { t->AddBool(name, p && v); };
    // A missing type gives -1 here as well, not the id that was asked for.
    t->AddReal("ind", p ? id : -1);
    num("sprite", p ? p->sprite : 0);
    num("frame", p ? p->subimage : 0);
    flag("animate", p && p->animate);
    flag("stretch", p && p->stretch);
    flag("random", p && p->random);
    num("shape", p ? p->shape : 0);
    num("size_xmin", p ? p->xsizeMin : 0);
    num("size_xmax", p ? p->xsizeMax : 0);
    num("size_ymin", p ? p->ysizeMin : 0);
    num("size_ymax", p ? p->ysizeMax : 0);
    num("size_xincr", p ? p->xsizeIncr : 0);
    num("size_yincr", p ? p->ysizeIncr : 0);
    num("size_xwiggle", p ? p->xsizeWiggle : 0);
    num("size_ywiggle", p ? p->ysizeWiggle : 0);
    num("xscale", p ? p->xscale : 0);
    num("yscale", p ? p->yscale : 0);
    num("life_min", p ? p->lifeMin : 0);
    num("life_max", p ? p->lifeMax : 0);
    num("death_type", p ? p->deathType : 0);
    num("death_number", p ? p->deathNumber : 0);
    num("step_type", p ? p->stepType : 0);
    num("step_number", p ? p->stepNumber : 0);
    num("speed_min", p ? p->speedMin : 0);
    num("speed_max", p ? p->speedMax : 0);
    num("speed_incr", p ? p->speedIncr : 0);
    num("speed_wiggle", p ? p->speedWiggle : 0);
    num("dir_min", p ? p->dirMin : 0);
    num("dir_max", p ? p->dirMax : 0);
    num("dir_incr", p ? p->dirIncr : 0);
    num("dir_wiggle", p ? p->dirWiggle : 0);
    num("grav_amount", p ? p->gravAmount : 0);
    num("grav_dir", p ? p->gravDir : 0);
    num("ang_min", p ? p->angMin : 0);
    num("ang_max", p ? p->angMax : 0);
    num("ang_incr", p ? p->angIncr : 0);
    num("ang_wiggle", p ? p->angWiggle : 0);
    flag("ang_relative", p && p->angRelative);
    for (int k = 0; k < 3; ++k) {
        static const char* const kNames[3] = {"color1", "color2", "color3"};
        // Goes through uint32_t so that a colour with its top bit set stays positive: 0xFF0000FF
        // reads as 4278190335, not -16776961. Colours loaded from emitter assets keep their alpha
        // in that byte.
        num(kNames[k], p ? static_cast<double>(static_cast<uint32_t>(p->colour[k])) : 0);
    }
    num("alpha1", p ? p->alpha1 : 0);
    num("alpha2", p ? p->alpha2 : 0);
    num("alpha3", p ? p->alpha3 : 0);
    flag("additive", p && p->additive);
    // The parent must receive the struct before the holder lets go of it on the next line; the
    // other order would hand over a released value.
    e->AddRValue("parttype", &holder);
    RValue_FreeIfRef(&holder);
}

void AddEmitterInfo(ArrayRecord* list, int32_t at, const CParticleEmitter& em)
{
    RValue holder;
    VVObjectBase* e = NewStruct(holder);
    // The position serves both as the reported ind and as the slot in the list, so the two agree.
    e->AddReal("ind", at);
    // An emitter without a name has a null pointer here, which becomes an empty string.
    e->AddString("name", em.name ? em.name : "");
    e->AddReal("mode", em.mode);
    e->AddReal("number", em.number);
    e->AddBool("relative", em.relative);
    e->AddReal("delay_min", em.delayMin);
    e->AddReal("delay_max", em.delayMax);
    e->AddReal("delay_unit", em.delayUnit);
    e->AddReal("interval_min", em.intervalMin);
    e->AddReal("interval_max", em.intervalMax);
    e->AddReal("interval_unit", em.intervalUnit);
    e->AddReal("xmin", em.xmin);
    e->AddReal("xmax", em.xmax);
    e->AddReal("ymin", em.ymin);
    e->AddReal("ymax", em.ymax);
    e->AddReal("distribution", em.distribution);
    e->AddReal("shape", em.shape);
    e->AddBool("enabled", em.enabled);
    // Nests the type's fields as the parttype struct of this emitter. The lookup is by id, so an
    // emitter whose type is gone still gets a struct, filled with the missing-type values.
    AddTypeInfo(e, em.type);
    // Stored in the array before the holder is released, for the same reason as in AddTypeInfo.
    RValue_Assign(list->ItemAt(at), &holder);
    RValue_FreeIfRef(&holder);
}

// Exactly one of s and a must be set. The second branch uses a without testing it, and the callers
// build nothing when their lookup fails.
void BuildInfo(RValue& result, const CParticleSystem* s, const CParticleSystemResource* a)
{
    // NewStruct clears the flags without releasing anything, so the old value has to go first.
    RValue_FreeIfRef(&result);
    VVObjectBase* info = NewStruct(result);
    RValue emitters;
    emitters.flags = 0;
    if (s) {
        // The name belongs to the asset the system was made from. When that asset cannot be found,
        // the name is empty.
        const CParticleSystemResource* from = ParticleSystemResource_Get(s->asset);
        info->AddString("name", from && from->hasName ? from->name.c_str() : "");
        info->AddReal("xorigin", s->x);
        info->AddReal("yorigin", s->y);
        info->AddBool("oldtonew", s->oldtonew);
        info->AddBool("global_space", s->globalSpace);
        RValue_NewArray(&emitters, s->EmitterCount());
        // Lists the live emitters from last to first. With 3 emitters, entry 0 is s->emitters[2].
        // This undoes the reversal in ParticleSystemResource_CreateInstance, so a fresh system
        // lists its emitters in the asset's order.
        for (int32_t k = 0; k < s->EmitterCount(); ++k)
            AddEmitterInfo(emitters.arr, k, *s->emitters[static_cast<size_t>(s->EmitterCount() - 1 - k)]);
    } else {
        info->AddString("name", a->hasName ? a->name.c_str() : "");
        info->AddReal("xorigin", a->xorigin);
        info->AddReal("yorigin", a->yorigin);
        // The same test that sets oldtonew on a system made from this asset.
        info->AddBool("oldtonew", a->drawOrder == 0);
        info->AddBool("global_space", a->globalSpace);
        int32_t n = 0;
        // Counts the usable emitters first, so the array has no empty tail. If the middle one of
        // three indices finds no asset, the array gets 2 entries, and at numbers them 0 and 1
        // without a gap.
        for (int32_t index : a->emitters) n += ParticleEmitterAsset_Get(index) ? 1 : 0;
        RValue_NewArray(&emitters, n);
        int32_t at = 0;
        for (int32_t index : a->emitters)
            if (const CParticleEmitter* em = ParticleEmitterAsset_Get(index)) AddEmitterInfo(emitters.arr, at++, *em);
    }
    info->AddRValue("emitters", &emitters);
    RValue_FreeIfRef(&emitters);
}

HV_BUILTIN(F_SystemGetInfo)
{
    (void)argc;
    // When no system is found, nothing is built and the result stays as the caller left it.
    if (const CParticleSystem* s = ParticleSystem_Get(SystemArg(args, 0))) BuildInfo(result, s, nullptr);
}
HV_BUILTIN(F_ParticleGetInfo)
{
    (void)argc;
    // Only a value tagged as a particle system reference is read as a live system. Anything else,
    // plain numbers included, is looked up as an asset.
    if (RValue_Kind(&args[0]) == RV_REF && RValue_RefTag(&args[0]) == REFKIND_PARTICLE_SYSTEM) {
        if (const CParticleSystem* s = ParticleSystem_Get(SystemArg(args, 0))) BuildInfo(result, s, nullptr);
        return;
    }
    if (const CParticleSystemResource* a = ParticleSystemResource_Get(AssetArg(args, 0))) BuildInfo(result, nullptr, a);
}
HV_BUILTIN(F_ParticleExists)
{
    (void)argc;
    SetBool(result, ParticleSystemResource_Exists(AssetArg(args, 0, true)));
}

// ---- systems -----------------------------------------------------------------------------------

// The system of an asset, or the error when the asset is missing (errors suppressed).
int32_t FromAsset(const RValue* args, int i, int32_t layerId, bool persistent)
{
    const int32_t asset = AssetArg(args, i);
    // Tested again because AssetArg gives back an index even when it names no asset. No system is
    // made for it, and the caller passes the -1 on to script.
    if (!ParticleSystemResource_Exists(asset)) {
        Runtime_ReportError("%s particle system resource %d does not exist", RunningBuiltin(), asset);
        return -1;
    }
    // Without an element the new system is placed by layerId.
    return ParticleSystemResource_CreateInstance(asset, layerId, persistent, nullptr);
}

HV_BUILTIN(F_SystemCreate)
{
    // The asset is optional, so the real argument count decides; the pad alone could not tell a
    // missing argument from an undefined one. Systems made here are persistent and name no layer.
    const int32_t id = argc >= 1 ? FromAsset(args, 0, -1, true) : ParticleSystem_CreateOnLayer(-1, true);
    SetRef(result, REFKIND_PARTICLE_SYSTEM, id);
}
HV_BUILTIN(F_SystemCreateLayer)
{
    // Set before anything can fail, so both early returns below leave a reference to -1.
    SetRef(result, REFKIND_PARTICLE_SYSTEM, -1);
    if (argc < 1) return;
    // The layer is looked up in the target room and a miss is reported there, so the return below
    // adds no message.
    CLayer* layer = ParticleArg_Layer(args, 0);
    if (!layer) return;
    // The count is tested before the argument is read; a call without it makes a system that is
    // not persistent.
    const bool persistent = argc >= 2 && B(args, 1);
    // The layer's own id is passed on, so a layer given by name and one given by id take the same
    // path from here.
    const int32_t id = argc >= 3 ? FromAsset(args, 2, layer->id, persistent)
                                 : ParticleSystem_CreateOnLayer(layer->id, persistent);
    SetRef(result, REFKIND_PARTICLE_SYSTEM, id);
}
HV_BUILTIN(F_SystemDestroy)
{
    (void)result, (void)argc;
    // Loose, so destroying a system whose slot is already empty raises no error for the empty
    // slot.
    ParticleSystem_Destroy(SystemArg(args, 0, Check::Loose));
}
HV_BUILTIN(F_SystemExists)
{
    (void)argc;
    // Quiet, so asking about a destroyed system is answered with 0 and no error.
    SetReal(result, ParticleSystem_Exists(SystemArg(args, 0, Check::Quiet)) ? 1 : 0);
}
HV_BUILTIN(F_SystemClear)
{
    (void)result, (void)argc;
    ParticleSystem_Reset(SystemArg(args, 0), true);
}
HV_BUILTIN(F_SystemDrawOrder)
{
    (void)result, (void)argc;
    const int32_t s = SystemArg(args, 0);
    ParticleSystem_SetDrawOrder(s, B(args, 1));
}
HV_BUILTIN(F_SystemDepth)
{
    (void)result, (void)argc;
    const int32_t s = SystemArg(args, 0);
    ParticleSystem_SetDepth(s, R(args, 1));
}
HV_BUILTIN(F_SystemColour)
{
    (void)result, (void)argc;
    const int32_t s = SystemArg(args, 0);
    const int32_t colour = I(args, 1);
    // Colour and alpha travel in one call; only the alpha is read as a float.
    ParticleSystem_SetColour(s, colour, R(args, 2));
}
HV_BUILTIN(F_SystemPosition)
{
    (void)result, (void)argc;
    const int32_t s = SystemArg(args, 0);
    const float x = R(args, 1);
    ParticleSystem_SetPosition(s, x, R(args, 2));
}
HV_BUILTIN(F_SystemAngle)
{
    (void)result, (void)argc;
    const int32_t s = SystemArg(args, 0);
    ParticleSystem_SetAngle(s, R(args, 1));
}
HV_BUILTIN(F_SystemAutoUpdate)
{
    (void)result, (void)argc;
    const int32_t s = SystemArg(args, 0);
    ParticleSystem_SetAutoUpdate(s, B(args, 1));
}
HV_BUILTIN(F_SystemAutoDraw)
{
    (void)result, (void)argc;
    const int32_t s = SystemArg(args, 0);
    ParticleSystem_SetAutoDraw(s, B(args, 1));
}
HV_BUILTIN(F_SystemUpdate)
{
    (void)result, (void)argc;
    ParticleSystem_Update(SystemArg(args, 0));
}
HV_BUILTIN(F_SystemDrawit)
{
    (void)result, (void)argc;
    ParticleSystem_DrawIt(SystemArg(args, 0));
}
HV_BUILTIN(F_SystemGetLayer)
{
    (void)argc;
    SetReal(result, ParticleSystem_GetLayer(SystemArg(args, 0)));
}
HV_BUILTIN(F_SystemLayer)
{
    (void)result, (void)argc;
    const int32_t s = SystemArg(args, 0);
    // If the layer is not found, the error has been reported and the system stays where it is.
    if (CLayer* layer = ParticleArg_Layer(args, 1)) ParticleSystem_SetLayer(s, layer->id);
}
HV_BUILTIN(F_SystemGlobalSpace)
{
    (void)result, (void)argc;
    const int32_t s = SystemArg(args, 0);
    ParticleSystem_SetGlobalSpace(s, B(args, 1));
}

// ---- particles ---------------------------------------------------------------------------------

HV_BUILTIN(F_ParticlesCreate)
{
    (void)result, (void)argc;
    // Arguments are read in script order. Each initialiser in a declaration list is finished
    // before the next one starts, so x comes before y even on one line.
    const int32_t s = SystemArg(args, 0);
    const float x = R(args, 1), y = R(args, 2);
    const int32_t t = TypeArg(args, 3);
    Particles_CreateAt(s, x, y, t, I(args, 4));
}
HV_BUILTIN(F_ParticlesCreateColour)
{
    (void)result, (void)argc;
    const int32_t s = SystemArg(args, 0);
    const float x = R(args, 1), y = R(args, 2);
    const int32_t t = TypeArg(args, 3);
    // The colour sits between type and count, so the count moves from args[4] to args[5] compared
    // with F_ParticlesCreate.
    const int32_t colour = I(args, 4);
    Particles_CreateColoured(s, x, y, t, colour, I(args, 5));
}
HV_BUILTIN(F_ParticlesBurst)
{
    (void)result, (void)argc;
    const int32_t s = SystemArg(args, 0);
    const float x = R(args, 1), y = R(args, 2);
    // The last argument is a particle-system asset, not a type. Position and asset go to
    // Particles_BurstAsset, which moves each emitter region by (x, y).
    Particles_BurstAsset(s, x, y, AssetArg(args, 3));
}
HV_BUILTIN(F_ParticlesClear)
{
    (void)result, (void)argc;
    Particles_Clear(SystemArg(args, 0));
}
HV_BUILTIN(F_ParticlesCount)
{
    (void)argc;
    SetReal(result, static_cast<double>(Particles_Count(SystemArg(args, 0))));
}

// ---- emitters ----------------------------------------------------------------------------------

HV_BUILTIN(F_EmitterCreate)
{
    (void)argc;
    // The new emitter's index counts within its system, so a script needs both references to reach
    // it again.
    SetRef(result, REFKIND_PARTICLE_EMITTER, ParticleEmitter_Create(SystemArg(args, 0)));
}
HV_BUILTIN(F_EmitterDestroy)
{
    (void)result, (void)argc;
    // Both arguments are loose: neither a destroyed system nor an emitter index past the end is
    // reported by the strict checks here.
    const int32_t s = SystemArg(args, 0, Check::Loose);
    ParticleEmitter_Destroy(s, EmitterArg(s, args, 1, Check::Loose));
}
HV_BUILTIN(F_EmitterDestroyAll)
{
    (void)result, (void)argc;
    ParticleEmitter_DestroyAll(SystemArg(args, 0));
}
HV_BUILTIN(F_EmitterEnable)
{
    (void)result, (void)argc;
    const int32_t s = SystemArg(args, 0);
    // Needs the system index from the line above, because the system's emitter count is the bound
    // of this argument.
    const int32_t e = EmitterArg(s, args, 1);
    ParticleEmitter_Enable(s, e, B(args, 2));
}
HV_BUILTIN(F_EmitterExists)
{
    (void)argc;
    const int32_t s = SystemArg(args, 0, Check::Quiet);
    // With both arguments quiet, a missing system or emitter gives 0 and no error. The bound in
    // EmitterArg is not used on this path.
    SetReal(result, ParticleEmitter_Exists(s, EmitterArg(s, args, 1, Check::Quiet)) ? 1 : 0);
}
HV_BUILTIN(F_EmitterClear)
{
    (void)result, (void)argc;
    const int32_t s = SystemArg(args, 0);
    ParticleEmitter_Reset(s, EmitterArg(s, args, 1));
}
HV_BUILTIN(F_EmitterRegion)
{
    (void)result, (void)argc;
    const int32_t s = SystemArg(args, 0);
    const int32_t e = EmitterArg(s, args, 1);
    // Script gives both x edges first and then both y edges; the order is kept in the call.
    const float xmin = R(args, 2), xmax = R(args, 3), ymin = R(args, 4), ymax = R(args, 5);
    const int32_t shape = I(args, 6);
    ParticleEmitter_SetRegion(s, e, xmin, xmax, ymin, ymax, shape, I(args, 7));
}
HV_BUILTIN(F_EmitterBurst)
{
    (void)result, (void)argc;
    const int32_t s = SystemArg(args, 0);
    const int32_t e = EmitterArg(s, args, 1);
    const int32_t t = TypeArg(args, 2);
    // Fractions are cut off toward zero: 2.7 gives 2 and -2.7 gives -2. Emitter assets keep their
    // number as the float that was loaded. F_EmitterStream does the same with its count.
    ParticleEmitter_Burst(s, e, t, WholeCount(R(args, 3)));
}
HV_BUILTIN(F_EmitterStream)
{
    (void)result, (void)argc;
    const int32_t s = SystemArg(args, 0);
    const int32_t e = EmitterArg(s, args, 1);
    const int32_t t = TypeArg(args, 2);
    ParticleEmitter_SetStream(s, e, t, WholeCount(R(args, 3)));
}
// The unit check of the delay and interval builtins; false after the error.
bool UnitOk(int32_t unit)
{
    if (unit == 0 || unit == 1) return true;
    // The fixed 5 is the unit's position counted from one. Both callers read it from args[4]; a
    // caller with another layout would need its own number.
    Runtime_ReportError("%s invalid argument %d expecting a time source unit", RunningBuiltin(), 5);
    return false;
}
HV_BUILTIN(F_EmitterDelay)
{
    (void)result, (void)argc;
    const int32_t s = SystemArg(args, 0);
    const int32_t e = EmitterArg(s, args, 1);
    const float min = R(args, 2), max = R(args, 3);
    const int32_t unit = I(args, 4);
    // The unit is checked before the emitter is changed, so a bad one leaves the old delay fully
    // in place.
    if (UnitOk(unit)) ParticleEmitter_SetDelay(s, e, min, max, unit);
}
HV_BUILTIN(F_EmitterInterval)
{
    (void)result, (void)argc;
    const int32_t s = SystemArg(args, 0);
    const int32_t e = EmitterArg(s, args, 1);
    const float min = R(args, 2), max = R(args, 3);
    const int32_t unit = I(args, 4);
    // As in F_EmitterDelay, a bad unit changes nothing.
    if (UnitOk(unit)) ParticleEmitter_SetInterval(s, e, min, max, unit);
}
HV_BUILTIN(F_EmitterRelative)
{
    (void)result, (void)argc;
    const int32_t s = SystemArg(args, 0);
    const int32_t e = EmitterArg(s, args, 1);
    ParticleEmitter_SetRelative(s, e, B(args, 2));
}

// ---- effects -----------------------------------------------------------------------------------

template <bool Above>
HV_BUILTIN(F_EffectCreate)
{
    (void)result, (void)argc;
    const int32_t kind = I(args, 0);
    const float x = R(args, 1), y = R(args, 2);
    const int32_t size = I(args, 3);
    // Above comes from the table row: true for effect_create_above and false for
    // effect_create_below. The remaining arguments are the same for both.
    Effect_CreateShared(Above, kind, x, y, size, I(args, 4));
}
HV_BUILTIN(F_EffectCreateDepth)
{
    (void)result, (void)argc;
    // The depth comes first and is read as a whole number, which moves each later argument one
    // place along from F_EffectCreate.
    const int32_t depth = I(args, 0), kind = I(args, 1);
    const float x = R(args, 2), y = R(args, 3);
    const int32_t size = I(args, 4);
    Effect_CreateDepth(depth, kind, x, y, size, I(args, 5));
}
HV_BUILTIN(F_EffectCreateLayer)
{
    (void)result, (void)argc;
    CLayer* layer = ParticleArg_Layer(args, 0);
    if (!layer) {
        Runtime_ReportError("Specified layer does not exist");
        return;
    }
    const int32_t kind = I(args, 1);
    const float x = R(args, 2), y = R(args, 3);
    const int32_t size = I(args, 4);
    // Works on the layer found above and not on its id. The effect arguments are read only once
    // the layer is known to exist.
    Effect_CreateOnLayer(layer, kind, x, y, size, I(args, 5));
}
HV_BUILTIN(F_EffectClear)
{
    (void)result, (void)argc, (void)args;
    Effect_Clear();
}

#undef HV_BUILTIN

// Every routine reads its fixed arguments through a pad wide enough for the
// longest row (8): a short call (through script_execute, for one) reads
// undefined, never past the caller's array. The routines still see the real
// count for their optional arguments.
constexpr int kPadded = 8;
// The routine is a template argument, so each wrapper is a plain function with the signature the
// table stores, and no state is needed to find its target.
template <BuiltinRoutine F>
void Padded(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    // The pad lives only until the routine returns, so a routine must not keep a pointer into it.
    // The highest slot read is args[7], the last argument of part_emitter_region; a longer row
    // needs a larger kPadded.
    ArgPad<kPadded> pad(argc, args);
    F(result, self, other, argc, pad.get());
}

// One row of the registration table. An argc of -1 marks the two builtins with optional arguments,
// which look at the real count themselves.
struct Entry {
    const char* name;
    BuiltinRoutine routine;
    int argc;
};

// Spellings with colour and color share one routine, so a change to one row of such a pair has to
// be made in the other too.
constexpr Entry kBuiltins[] = {
    {"part_type_create", Padded<F_TypeCreate>, 0},
    {"part_type_destroy", Padded<F_TypeDestroy>, 1},
    {"part_type_exists", Padded<F_TypeExists>, 1},
    {"part_type_clear", Padded<F_TypeClear>, 1},
    {"part_type_shape", Padded<F_TypeShape>, 2},
    {"part_type_sprite", Padded<F_TypeSprite>, 5},
    {"part_type_subimage", Padded<F_TypeSubimage>, 2},
    {"part_type_size", Padded<F_TypeSize<0>>, 5},
    {"part_type_size_x", Padded<F_TypeSize<1>>, 5},
    {"part_type_size_y", Padded<F_TypeSize<2>>, 5},
    {"part_type_scale", Padded<F_TypeScale>, 3},
    {"part_type_life", Padded<F_TypeLife>, 3},
    {"part_type_step", Padded<F_TypeStep>, 3},
    {"part_type_death", Padded<F_TypeDeath>, 3},
    {"part_type_speed", Padded<F_TypeSpeed>, 5},
    {"part_type_direction", Padded<F_TypeDirection>, 5},
    {"part_type_orientation", Padded<F_TypeOrientation>, 6},
    {"part_type_gravity", Padded<F_TypeGravity>, 3},
    {"part_type_colour1", Padded<F_TypeColour<0, 1>>, 2},
    {"part_type_color1", Padded<F_TypeColour<0, 1>>, 2},
    {"part_type_colour2", Padded<F_TypeColour<1, 2>>, 3},
    {"part_type_color2", Padded<F_TypeColour<1, 2>>, 3},
    {"part_type_colour3", Padded<F_TypeColour<2, 3>>, 4},
    {"part_type_color3", Padded<F_TypeColour<2, 3>>, 4},
    {"part_type_colour_mix", Padded<F_TypeColour<5, 2>>, 3},
    {"part_type_color_mix", Padded<F_TypeColour<5, 2>>, 3},
    {"part_type_colour_rgb", Padded<F_TypeColour<3, 6>>, 7},
    {"part_type_color_rgb", Padded<F_TypeColour<3, 6>>, 7},
    {"part_type_colour_hsv", Padded<F_TypeColour<4, 6>>, 7},
    {"part_type_color_hsv", Padded<F_TypeColour<4, 6>>, 7},
    {"part_type_alpha1", Padded<F_TypeAlpha1>, 2},
    {"part_type_alpha2", Padded<F_TypeAlpha2>, 3},
    {"part_type_alpha3", Padded<F_TypeAlpha3>, 4},
    {"part_type_blend", Padded<F_TypeBlend>, 2},
    {"particle_get_info", Padded<F_ParticleGetInfo>, 1},
    {"particle_exists", Padded<F_ParticleExists>, 1},
    {"part_system_create", Padded<F_SystemCreate>, -1},
    {"part_system_create_layer", Padded<F_SystemCreateLayer>, -1},
    {"part_system_destroy", Padded<F_SystemDestroy>, 1},
    {"part_system_exists", Padded<F_SystemExists>, 1},
    {"part_system_clear", Padded<F_SystemClear>, 1},
    {"part_system_draw_order", Padded<F_SystemDrawOrder>, 2},
    {"part_system_depth", Padded<F_SystemDepth>, 2},
    {"part_system_colour", Padded<F_SystemColour>, 3},
    {"part_system_color", Padded<F_SystemColour>, 3},
    {"part_system_position", Padded<F_SystemPosition>, 3},
    {"part_system_angle", Padded<F_SystemAngle>, 2},
    {"part_system_automatic_update", Padded<F_SystemAutoUpdate>, 2},
    {"part_system_automatic_draw", Padded<F_SystemAutoDraw>, 2},
    {"part_system_update", Padded<F_SystemUpdate>, 1},
    {"part_system_drawit", Padded<F_SystemDrawit>, 1},
    {"part_system_get_layer", Padded<F_SystemGetLayer>, 1},
    {"part_system_layer", Padded<F_SystemLayer>, 2},
    {"part_system_global_space", Padded<F_SystemGlobalSpace>, 2},
    {"part_system_get_info", Padded<F_SystemGetInfo>, 1},
    {"part_particles_create", Padded<F_ParticlesCreate>, 5},
    {"part_particles_create_colour", Padded<F_ParticlesCreateColour>, 6},
    {"part_particles_create_color", Padded<F_ParticlesCreateColour>, 6},
    {"part_particles_burst", Padded<F_ParticlesBurst>, 4},
    {"part_particles_clear", Padded<F_ParticlesClear>, 1},
    {"part_particles_count", Padded<F_ParticlesCount>, 1},
    {"part_emitter_create", Padded<F_EmitterCreate>, 1},
    {"part_emitter_destroy", Padded<F_EmitterDestroy>, 2},
    {"part_emitter_destroy_all", Padded<F_EmitterDestroyAll>, 1},
    {"part_emitter_enable", Padded<F_EmitterEnable>, 3},
    {"part_emitter_exists", Padded<F_EmitterExists>, 2},
    {"part_emitter_clear", Padded<F_EmitterClear>, 2},
    {"part_emitter_region", Padded<F_EmitterRegion>, 8},
    {"part_emitter_burst", Padded<F_EmitterBurst>, 4},
    {"part_emitter_stream", Padded<F_EmitterStream>, 4},
    {"part_emitter_delay", Padded<F_EmitterDelay>, 5},
    {"part_emitter_interval", Padded<F_EmitterInterval>, 5},
    {"part_emitter_relative", Padded<F_EmitterRelative>, 3},
    {"effect_create_above", Padded<F_EffectCreate<true>>, 5},
    {"effect_create_below", Padded<F_EffectCreate<false>>, 5},
    {"effect_create_depth", Padded<F_EffectCreateDepth>, 6},
    {"effect_create_layer", Padded<F_EffectCreateLayer>, 6},
    {"effect_clear", Padded<F_EffectClear>, 0},
};
// Guards against a row lost or added by accident; the number has to change together with the
// table.
static_assert(sizeof kBuiltins / sizeof kBuiltins[0] == 78);

} // namespace

CLayer* ParticleArg_Layer(const RValue* args, int index)
{
    CRoom* room = GetLayerTargetRoom();
    // Without a target room the layer is null too, so that case ends in the same error as an
    // unknown layer.
    CLayer* layer = room ? LayerBuiltin_Layer(room, args, index) : nullptr;
    if (layer) return layer;
    // The message follows how the layer was given: strings are shown as a name, everything else as
    // an id. The id is read with the loose flag set, so reading it for the message does not raise
    // a bound error against the count of 0.
    if (RValue_Kind(&args[index]) == RV_STRING)
        Runtime_ReportError("%s invalid argument %d layer name (%s) does not exist", RunningBuiltin(), index + 1,
                            Arg_GetString(args, index));
    else
        Runtime_ReportError("%s invalid argument %d layer ID (%d) does not exist", RunningBuiltin(), index + 1,
                            Arg_GetRef(args, index, REFKIND_LAYER, 0, nullptr, true));
    return nullptr;
}

void Particle_RegisterBuiltins()
{
    // Registers the Padded wrappers, never the bare routines, so the pad is in place for each call
    // that comes through the table.
    for (const Entry& e : kBuiltins) Code_Function_Add(e.name, e.routine, e.argc, true);
}
