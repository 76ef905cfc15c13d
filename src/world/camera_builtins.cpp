// The camera and view builtins; see the header.
#include "world/camera_builtins.h"

#include <cmath>

#include "core/arg.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/value.h"
#include "platform/support.h"
#include "world/builtin_variables.h"
#include "world/camera.h"

namespace
{

// ---- shared steps -------------------------------------------------------------------------------------

// Result -1, then the registered argument count; false after the report.
bool Begin(RValue& result, int argc, int expected, const char* name)
{
    // The result slot may still hold a reference from earlier use, so it is released before being
    // overwritten. The -1 goes in before the count check, so a failed call already has its answer.
    // A setter that succeeds leaves the same -1, which therefore doesn't tell failure from
    // success.
    RValue_FreeIfRef(&result);
    RValue_InitReal(&result, -1);
    // The match is exact and counts the camera id too, so a setter of two values expects 3.
    // Builtins with optional arguments can't use this check and test argc themselves.
    if (argc == expected) return true;
    Runtime_ReportError("%s() - wrong number of arguments", name);
    return false;
}

// The camera named by argument 0 after the count check, or null.
CCamera* Camera(RValue& result, int argc, RValue* args, int expected, const char* name)
{
    // Null covers two cases: a wrong count, which has been reported, and an id without a camera,
    // which is not reported here. Either way the result is already -1, so callers simply return.
    // The count is checked first because args[0] may not exist otherwise.
    if (!Begin(result, argc, expected, name)) return nullptr;
    return CCameraManager::GetCamera(Arg_GetInt32(args, 0));
}

// Safe to call repeatedly on one result: each call releases the previous value first. Builtins use
// this to put in -1 early and replace it once the real answer is known.
void SetNumber(RValue& result, double d)
{
    RValue_FreeIfRef(&result);
    RValue_InitReal(&result, d);
}

void ReturnMatrix(RValue& result, const float* m)
{
    // The result usually holds the -1 from Begin at this point. It is released, then becomes a new
    // flat array of 16 reals in the matrix's own row-major order, so later changes to the camera
    // don't reach the script's array.
    RValue_FreeIfRef(&result);
    RValue_NewArray(&result, 16);
    for (int32_t i = 0; i < 16; ++i) RValue_AssignReal(result.arr->ItemAt(i), static_cast<double>(m[i]));
}

// The 16 entries of a matrix argument; false after the report.
bool ReadMatrix(const RValue& v, float out[16], const char* name)
{
    // The kind is tested before the pointer is touched, since arr only means something for an
    // array value. An array value with a null pointer gets the same report.
    if (RValue_Kind(&v) != RV_ARRAY || !v.arr) {
        Runtime_ReportError("%s() - array invalid (has it been created properly?)", name);
        return false;
    }
    // The array must be flat: four rows of four have length 4 and are refused. The loop below
    // treats element 0 as the start of an argument list and indexes from there, so it relies on
    // the elements lying side by side in memory.
    if (v.arr->Length() != 16) {
        Runtime_ReportError("%s() - must be 16 entries in array", name);
        return false;
    }
    // Each entry through the float reader, which reports an entry that is no number.
    for (int32_t i = 0; i < 16; ++i) out[i] = Arg_GetFloat(v.arr->ItemAt(0), i);
    return true;
}

// ---- camera builtins ---------------------------------------------------------------------------------

void F_CameraCreate(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    SetNumber(result, -1);
    if (argc != 0) {
        Runtime_ReportError("camera_create() - doesn't take any arguments");
        return;
    }
    SetNumber(result, CCameraManager::CreateCamera()->GetID());
}

// Four arguments are required and up to ten are read: rectangle, angle, target, speeds, borders.
// With six arguments, for instance, the angle and target come from the script, while both speeds
// become -1 and both borders 0. Further arguments are ignored.
void F_CameraCreateView(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetNumber(result, -1);
    if (argc < 4) {
        Runtime_ReportError("camera_create_view() - must have at least 4 arguments");
        return;
    }
    CCamera* c = CCameraManager::CreateCamera();
    c->viewX = Arg_GetFloat(args, 0);
    c->viewY = Arg_GetFloat(args, 1);
    c->viewWidth = Arg_GetFloat(args, 2);
    c->viewHeight = Arg_GetFloat(args, 3);
    c->angle = argc > 4 ? Arg_GetFloat(args, 4) : 0.0f;
    c->target = argc > 5 ? Arg_GetInt32(args, 5) : -1;
    c->speedX = argc > 6 ? Arg_GetFloat(args, 6) : -1.0f;
    c->speedY = argc > 7 ? Arg_GetFloat(args, 7) : -1.0f;
    c->borderX = argc > 8 ? Arg_GetFloat(args, 8) : 0.0f;
    c->borderY = argc > 9 ? Arg_GetFloat(args, 9) : 0.0f;
    // The builders take the centre, not the corner: a 640 by 480 view at (100, 50) gives (420,
    // 290). The fields above were written directly and nothing marked the camera dirty, so without
    // a build here the matrices would not match the rectangle.
    const float cx = c->viewX + c->viewWidth * 0.5f, cy = c->viewY + c->viewHeight * 0.5f;
    // Entry 11 is row 2, column 3, counted from 0. Zero selects the orthographic build, anything
    // else the perspective one, so the projection keeps the form it already has.
    if (c->proj[11] == 0) c->BuildMatrices(cx, cy);
    else c->BuildPerspective(cx, cy);
    SetNumber(result, c->GetID());
}

void F_CameraDestroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CCamera* c = Camera(result, argc, args, 1, "camera_destroy");
    if (!c) return;
    // The active camera is cleared before the destruction, so the manager isn't left with a camera
    // that is gone as its current one.
    if (CCameraManager::GetActiveCamera() == c) CCameraManager::SetActiveCamera(-1);
    CCameraManager::DestroyCamera(c->GetID());
}

void F_CameraApply(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (CCamera* c = Camera(result, argc, args, 1, "camera_apply")) c->ApplyMatrices();
}

void F_CameraCopyTransforms(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Two cameras are looked up here, each with its own message when absent, so this uses Begin
    // and not the single-camera helper. All checks come before the first write, so a refused call
    // leaves the destination unchanged.
    if (!Begin(result, argc, 2, "camera_copy_transforms")) return;
    CCamera* to = CCameraManager::GetCamera(Arg_GetInt32(args, 0));
    CCamera* from = CCameraManager::GetCamera(Arg_GetInt32(args, 1));
    if (!to) return Runtime_ReportError("camera_copy_transforms() - camera to copy to doesn't exist");
    if (!from) return Runtime_ReportError("camera_copy_transforms() - camera to copy from doesn't exist");
    if (to == from)
        return Runtime_ReportError("camera_copy_transforms() - source and destination cameras are the same");
    // Speeds and borders are copied along with the rectangle and angle. The target, the scripts
    // and the room flags stay the destination's own.
    to->viewX = from->viewX;
    to->viewY = from->viewY;
    to->viewWidth = from->viewWidth;
    to->viewHeight = from->viewHeight;
    to->speedX = from->speedX;
    to->speedY = from->speedY;
    to->borderX = from->borderX;
    to->borderY = from->borderY;
    to->angle = from->angle;
    // The matrices go through the setters and not a plain copy, because the setters also refresh
    // the destination's inverses and combined matrices.
    to->SetViewMat(from->view);
    to->SetProjMat(from->proj);
}

void F_CameraGetActive(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    const CCamera* c = CCameraManager::GetActiveCamera();
    SetNumber(result, c ? c->GetID() : -1);
}

void F_CameraGetDefault(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The stored default id may name a slot that is now empty, so it is resolved to a camera first
    // and -1 is answered when there is none.
    const CCamera* c = CCameraManager::GetCamera(CCameraManager::DefaultCameraId());
    SetNumber(result, c ? c->GetID() : -1);
}

void F_CameraSetDefault(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // Without arguments nothing happens and nothing is reported. The result is not written in
    // either case.
    if (argc > 0) CCameraManager::SetDefaultCameraId(Arg_GetInt32(args, 0));
}

template <bool View>
void SetMatrix(RValue& result, int argc, RValue* args, const char* name)
{
    CCamera* c = Camera(result, argc, args, 2, name);
    if (!c) return;
    float m[16];
    // The whole matrix is read into a local array first, so an argument refused for its kind or
    // length leaves the camera as it was.
    if (!ReadMatrix(args[1], m, name)) return;
    if (View) {
        // A pending rebuild would later recompute the view from the rectangle and replace the
        // matrix set here. Doing it now also brings the projection up to date before the two are
        // combined.
        if (c->IsDirty()) c->Rebuild();
        c->SetViewMat(m);
    } else {
        c->SetProjMat(m);
    }
}

void F_CameraSetViewMat(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetMatrix<true>(result, argc, args, "camera_set_view_mat");
}

void F_CameraSetProjMat(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetMatrix<false>(result, argc, args, "camera_set_proj_mat");
}

void F_CameraGetViewMat(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CCamera* c = Camera(result, argc, args, 1, "camera_get_view_mat");
    if (!c) return;
    // Position, size and angle setters only mark the camera dirty, so the stored view can be
    // behind. This getter therefore may change the camera: it rebuilds it and clears the flag.
    if (c->IsDirty()) c->Rebuild();
    ReturnMatrix(result, c->view);
}

void F_CameraGetProjMat(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CCamera* c = Camera(result, argc, args, 1, "camera_get_proj_mat");
    if (!c) return;
    if (c->IsDirty()) c->Rebuild();
    float m[16];
    // The script receives the projection in the form the graphics layer gets, with the second
    // column negated, not the stored proj entries.
    c->GetAppliedProjMat(m);
    ReturnMatrix(result, m);
}

// The three script setters and getters.
#define HV_CAMERA_SCRIPT(Setter, Getter, setName, getName, Set, field)                                           \
    void Setter(RValue& result, CInstance*, CInstance*, int argc, RValue* args)                                 \
    {                                                                                                           \
        if (CCamera* c = Camera(result, argc, args, 2, setName)) c->Set(&args[1]);                              \
    }                                                                                                           \
    void Getter(RValue& result, CInstance*, CInstance*, int argc, RValue* args)                                 \
    {                                                                                                           \
        if (CCamera* c = Camera(result, argc, args, 1, getName)) RValue_Assign(&result, &c->field);             \
    }
// Each use defines one setter and one getter. The setter hands over the raw argument, since the
// camera's own method checks the reference and reports a bad one. The getter replaces the initial
// -1 with the stored value, which is also -1 when no script is set.
HV_CAMERA_SCRIPT(F_CameraSetUpdateScript, F_CameraGetUpdateScript, "camera_set_update_script",
                 "camera_get_update_script", SetUpdateScript, updateScript)
HV_CAMERA_SCRIPT(F_CameraSetBeginScript, F_CameraGetBeginScript, "camera_set_begin_script",
                 "camera_get_begin_script", SetBeginScript, beginScript)
HV_CAMERA_SCRIPT(F_CameraSetEndScript, F_CameraGetEndScript, "camera_set_end_script", "camera_get_end_script",
                 SetEndScript, endScript)
#undef HV_CAMERA_SCRIPT

// A pair of float fields set from arguments 1 and 2 (dirty when they shape the view).
template <float CCamera::*A, float CCamera::*B, bool Dirty>
void SetPair(RValue& result, int argc, RValue* args, const char* name)
{
    CCamera* c = Camera(result, argc, args, 3, name);
    if (!c) return;
    // The member pointers are template arguments, so one body serves position, size, speed and
    // border. Values are stored as given, with no range check.
    c->*A = Arg_GetFloat(args, 1);
    c->*B = Arg_GetFloat(args, 2);
    // Only position and size feed the matrices. Marking the camera dirty defers the work, so
    // setting position and then size costs one rebuild. Speed and border matter to the follow step
    // alone and leave the matrices valid.
    if (Dirty) c->dirty = true;
}

void F_CameraSetViewPos(RValue& r, CInstance*, CInstance*, int argc, RValue* a)
{
    SetPair<&CCamera::viewX, &CCamera::viewY, true>(r, argc, a, "camera_set_view_pos");
}
void F_CameraSetViewSize(RValue& r, CInstance*, CInstance*, int argc, RValue* a)
{
    // The top-left corner stays put, so the centre moves: at x 0, shrinking the width from 640 to
    // 320 moves the centre from 320 to 160.
    SetPair<&CCamera::viewWidth, &CCamera::viewHeight, true>(r, argc, a, "camera_set_view_size");
}
void F_CameraSetViewSpeed(RValue& r, CInstance*, CInstance*, int argc, RValue* a)
{
    SetPair<&CCamera::speedX, &CCamera::speedY, false>(r, argc, a, "camera_set_view_speed");
}
void F_CameraSetViewBorder(RValue& r, CInstance*, CInstance*, int argc, RValue* a)
{
    SetPair<&CCamera::borderX, &CCamera::borderY, false>(r, argc, a, "camera_set_view_border");
}

void F_CameraSetViewAngle(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CCamera* c = Camera(result, argc, args, 2, "camera_set_view_angle");
    if (!c) return;
    c->angle = Arg_GetFloat(args, 1);
    c->dirty = true;
}

void F_CameraSetViewTarget(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The target isn't part of the matrices, so the camera is not marked dirty; it takes effect in
    // a later follow step.
    if (CCamera* c = Camera(result, argc, args, 2, "camera_set_view_target")) c->target = Arg_GetInt32(args, 1);
}

// A float field as the result.
template <float CCamera::*F>
void CameraGetField(RValue& result, int argc, RValue* args, const char* name)
{
    // A missing camera leaves -1, which a field can also hold: a speed left at its default in
    // camera_create_view is -1 too.
    if (const CCamera* c = Camera(result, argc, args, 1, name)) SetNumber(result, c->*F);
}

#define HV_CAMERA_GETTER(Fn, field, name)                                                                       \
    void Fn(RValue& r, CInstance*, CInstance*, int argc, RValue* a) { CameraGetField<&CCamera::field>(r, argc, a, name); }
HV_CAMERA_GETTER(F_CameraGetViewX, viewX, "camera_get_view_x")
HV_CAMERA_GETTER(F_CameraGetViewY, viewY, "camera_get_view_y")
HV_CAMERA_GETTER(F_CameraGetViewWidth, viewWidth, "camera_get_view_width")
HV_CAMERA_GETTER(F_CameraGetViewHeight, viewHeight, "camera_get_view_height")
HV_CAMERA_GETTER(F_CameraGetViewSpeedX, speedX, "camera_get_view_speed_x")
HV_CAMERA_GETTER(F_CameraGetViewSpeedY, speedY, "camera_get_view_speed_y")
HV_CAMERA_GETTER(F_CameraGetViewBorderX, borderX, "camera_get_view_border_x")
HV_CAMERA_GETTER(F_CameraGetViewBorderY, borderY, "camera_get_view_border_y")
HV_CAMERA_GETTER(F_CameraGetViewAngle, angle, "camera_get_view_angle")
#undef HV_CAMERA_GETTER

void F_CameraGetViewTarget(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const CCamera* c = Camera(result, argc, args, 1, "camera_get_view_target");
    if (!c) return;
    // A negative target, such as the -1 for following nothing, goes back as a plain number.
    // Targets from 0 up are wrapped in a reference.
    if (c->target < 0) return SetNumber(result, c->target);
    RValue_FreeIfRef(&result);
    RValue_InitRefTag(&result, REFKIND_INSTANCE, c->target);
}

// ---- view builtins ------------------------------------------------------------------------------------

using ViewGetter = bool (*)(CInstance*, int32_t, RValue*);
using ViewSetter = bool (*)(CInstance*, int32_t, RValue*);

template <ViewGetter Get>
void ViewGet(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // The variable getter's success flag is ignored, so -1 remains whenever it stores nothing.
    // Called without arguments, the builtin reads view 0.
    SetNumber(result, -1);
    Get(self, argc > 0 ? Arg_GetInt32(args, 0) : 0, &result);
}

template <ViewSetter Set>
void ViewSet(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    SetNumber(result, -1);
    // Too few arguments end the call silently with -1. Otherwise the value is converted to a real
    // in a fresh local, so the variable setter never sees the script's original value or its type.
    // The result stays -1 even when the write succeeds.
    if (argc < 2) return;
    RValue value;
    value.flags = 0;
    RValue_InitReal(&value, Arg_GetReal(args, 1));
    Set(self, Arg_GetInt32(args, 0), &value);
}

} // namespace

// ---- registration ------------------------------------------------------------------------------------

void CameraBuiltins_Register()
{
    struct Entry {
        const char* name;
        BuiltinRoutine routine;
        int argc;
    };
    // The counts here repeat those the handlers check, so both must change together. For
    // camera_create_view, 4 is the minimum, as its handler accepts more. Each ViewGet or ViewSet
    // instance is a separate function bound to one view variable at compile time, so it needs no
    // lookup when called.
    static const Entry kEntries[] = {
        {"camera_create", F_CameraCreate, 0},
        {"camera_create_view", F_CameraCreateView, 4},
        {"camera_destroy", F_CameraDestroy, 1},
        {"camera_apply", F_CameraApply, 1},
        {"camera_copy_transforms", F_CameraCopyTransforms, 2},
        {"camera_get_active", F_CameraGetActive, 0},
        {"camera_get_default", F_CameraGetDefault, 0},
        {"camera_set_default", F_CameraSetDefault, 1},
        {"camera_set_view_mat", F_CameraSetViewMat, 2},
        {"camera_set_proj_mat", F_CameraSetProjMat, 2},
        {"camera_set_update_script", F_CameraSetUpdateScript, 2},
        {"camera_set_begin_script", F_CameraSetBeginScript, 2},
        {"camera_set_end_script", F_CameraSetEndScript, 2},
        {"camera_set_view_pos", F_CameraSetViewPos, 3},
        {"camera_set_view_size", F_CameraSetViewSize, 3},
        {"camera_set_view_speed", F_CameraSetViewSpeed, 3},
        {"camera_set_view_border", F_CameraSetViewBorder, 3},
        {"camera_set_view_angle", F_CameraSetViewAngle, 2},
        {"camera_set_view_target", F_CameraSetViewTarget, 2},
        {"camera_get_view_mat", F_CameraGetViewMat, 1},
        {"camera_get_proj_mat", F_CameraGetProjMat, 1},
        {"camera_get_update_script", F_CameraGetUpdateScript, 1},
        {"camera_get_begin_script", F_CameraGetBeginScript, 1},
        {"camera_get_end_script", F_CameraGetEndScript, 1},
        {"camera_get_view_x", F_CameraGetViewX, 1},
        {"camera_get_view_y", F_CameraGetViewY, 1},
        {"camera_get_view_width", F_CameraGetViewWidth, 1},
        {"camera_get_view_height", F_CameraGetViewHeight, 1},
        {"camera_get_view_speed_x", F_CameraGetViewSpeedX, 1},
        {"camera_get_view_speed_y", F_CameraGetViewSpeedY, 1},
        {"camera_get_view_border_x", F_CameraGetViewBorderX, 1},
        {"camera_get_view_border_y", F_CameraGetViewBorderY, 1},
        {"camera_get_view_angle", F_CameraGetViewAngle, 1},
        {"camera_get_view_target", F_CameraGetViewTarget, 1},
        {"view_get_camera", ViewGet<VarGet_ViewCamera>, 1},
        {"view_get_visible", ViewGet<VarGet_ViewVisible>, 1},
        {"view_get_xport", ViewGet<VarGet_ViewXport>, 1},
        {"view_get_yport", ViewGet<VarGet_ViewYport>, 1},
        {"view_get_wport", ViewGet<VarGet_ViewWport>, 1},
        {"view_get_hport", ViewGet<VarGet_ViewHport>, 1},
        {"view_get_surface_id", ViewGet<VarGet_ViewSurfaceId>, 1},
        {"view_set_camera", ViewSet<SV_ViewCamera>, 2},
        {"view_set_visible", ViewSet<SV_ViewVisible>, 2},
        {"view_set_xport", ViewSet<SV_ViewXport>, 2},
        {"view_set_yport", ViewSet<SV_ViewYport>, 2},
        {"view_set_wport", ViewSet<SV_ViewWport>, 2},
        {"view_set_hport", ViewSet<SV_ViewHport>, 2},
        {"view_set_surface_id", ViewSet<SV_ViewSurfaceId>, 2},
    };
    for (const Entry& e : kEntries) Code_Function_Add(e.name, e.routine, e.argc, true);
}

// ---- colours -----------------------------------------------------------------------------------------

uint32_t Colour_Lerp(uint32_t a, uint32_t b, double t)
{
    uint32_t out = 0;
    // Shifts 0, 8 and 16 cover the three colour bytes. The top byte of both inputs is ignored and
    // comes out as 0.
    for (int shift = 0; shift <= 16; shift += 8) {
        const double ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        // Halfway from 0 to 255 is 127.5, which becomes 128 under the default rounding mode; ties
        // go to the even number, so 2.5 becomes 2.
        const int64_t v = Saturate_Int64(std::nearbyint(ca * (1 - t) + cb * t));
        // The mask keeps the low 8 bits and does not clamp. With t from 0 to 1 the value fits
        // anyway; at t = 1.5, going from 0 to 200 gives 300, stored as 44.
        out |= (static_cast<uint32_t>(v) & 0xFF) << shift;
    }
    return out;
}

// Any alpha already in the colour is dropped: 0x80123456 with alpha 255 gives 0xFF123456. Bits of
// alpha above the low 8 are shifted out.
uint32_t Colour_WithAlpha(uint32_t colour, uint32_t alpha) { return (alpha << 24) | (colour & 0xFFFFFF); }
