// The path builtins of the resource family: queries of a path's length,
// kind, points and positions, its settings, paths added, duplicated,
// assigned, appended and deleted, and the edits of points and shape.
//
// Invariant: a path argument is a path reference or number checked against
// the path table (path_exists reads it quietly, path_get_name without the
// range check); an empty slot makes setters do nothing and getters answer
// their stated default.
#include "core/arg.h"
#include "core/error.h"
#include "core/value.h"
#include "runner/asset_registry.h"
#include "runner/path.h"
#include "runner/resource_groups.h"

namespace {

// Used both to read path arguments and to tag the result of path_add, so that result is accepted
// by the other path builtins.
constexpr uint32_t kPathTag = kAssetRefTagBase + ASSET_PATH;

// The bound counts empty slots too, so an index that passes may still have no path; callers check
// with Path_Data or Path_Exists.
int32_t PathIndexArg(RValue* args, int i) { return Arg_GetRef(args, i, kPathTag, Path_Number(), nullptr, false); }
CPath* PathArg(int argc, RValue* args, int needed)
{
    // The count is tested before anything is read, and callers read further arguments only when
    // they get a path. Too few arguments and an empty slot therefore look the same to them: null.
    return argc >= needed ? Path_Data(PathIndexArg(args, 0)) : nullptr;
}

void F_PathExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // A missing argument becomes -1, which Path_Data rejects, so the answer is 0.
    const int32_t index = argc > 0 ? Arg_GetRef(args, 0, kPathTag, 0, nullptr, true, true) : -1;
    RValue_AssignReal(&result, Path_Exists(index) ? 1 : 0);
}

// A missing argument, a bad index and a path without a name all give "<undefined>".
void F_PathGetName(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetString(&result, Path_Name(argc > 0 ? Arg_GetRef(args, 0, kPathTag, 0, nullptr, true) : -1));
}

// A query of the path alone; `none` without a path.
template <double (*Query)(const CPath&), int None>
void F_PathQuery(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The query and its default are template arguments, so each table row gets a plain function of
    // the builtin signature with no extra data to carry.
    const CPath* p = PathArg(argc, args, 1);
    RValue_AssignReal(&result, p ? Query(*p) : None);
}
// These wrappers give the getters one signature: the members return float, uint32_t, bool and
// int32_t, while F_PathQuery needs a single function type returning double.
double Length(const CPath& p) { return p.GetLength(); }
double Kind(const CPath& p) { return p.Kind(); }
double Closed(const CPath& p) { return p.IsClosed() ? 1 : 0; }
double Precision(const CPath& p) { return p.Precision(); }
double Number(const CPath& p) { return p.PointCount(); }

// A field of control point i, or of the position at a fraction of the length.
template <float PathPoint::*Field, bool Position>
void F_PathPointQuery(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Position decides how argument 1 is read: as a float fraction of the length, or as an integer
    // point index.
    const CPath* p = PathArg(argc, args, 2);
    // A missing path gives -1, while an index outside an existing path gives 0 from GetPoint's
    // zero point. On a path of 3 points, path_get_point_x with index 99 is 0.
    if (!p) return RValue_AssignReal(&result, -1);
    const PathPoint point = Position ? p->GetPosition(Arg_GetFloat(args, 1)) : p->GetPoint(Arg_GetInt32(args, 1));
    RValue_AssignReal(&result, point.*Field);
}

void F_PathSetKind(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // A negative number turns into a large unsigned one, which SetKind stores as straight.
    if (CPath* p = PathArg(argc, args, 2)) p->SetKind(uint32_t(Arg_GetInt32(args, 1)));
}
void F_PathSetClosed(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // Opening or closing changes the length as well: a square of side 10 goes from 40 to 30 when
    // opened.
    if (CPath* p = PathArg(argc, args, 2)) p->SetClosed(Arg_GetBool(args, 1));
}
void F_PathSetPrecision(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (CPath* p = PathArg(argc, args, 2)) p->SetPrecision(Arg_GetInt32(args, 1));
}

// The result is a tagged reference, where path_duplicate returns the index as a plain number. The
// new path has no points and is straight, closed and of precision 4.
void F_PathAdd(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_FreeIfRef(&result);
    RValue_InitRefTag(&result, kPathTag, Path_Add());
}

void F_PathDuplicate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Set before the check so that the error return still leaves a number in the result.
    RValue_AssignReal(&result, 0);
    const int32_t index = argc > 0 ? PathIndexArg(args, 0) : -1;
    if (!Path_Exists(index)) return Runtime_ReportError("Trying to duplicate non-existing path.");
    RValue_AssignReal(&result, Path_Duplicate(index));
}

// An empty target slot within range is no error here, because Path_Assign makes a path for it.
void F_PathAssign(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 2) return;
    const int32_t to = PathIndexArg(args, 0), from = PathIndexArg(args, 1);
    if (!Path_Assign(to, from)) Runtime_ReportError("Error assigning a path.");
}

// Unlike path_assign, the target must already exist. Both arguments may name the same path: 3
// points then become 6.
void F_PathAppend(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 2) return;
    CPath* to = Path_Data(PathIndexArg(args, 0));
    const CPath* from = Path_Data(PathIndexArg(args, 1));
    if (!to) return Runtime_ReportError("Appending to non-existing path.");
    if (!from) return Runtime_ReportError("Appending a non-existing path.");
    to->Append(from);
}

// The slot stays in the table, so other paths keep their indices and path_exists on this one gives
// 0 afterwards.
void F_PathDelete(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, 0);
    const int32_t index = argc > 0 ? PathIndexArg(args, 0) : -1;
    if (!Path_Exists(index)) return Runtime_ReportError("Trying to delete non-existing path.");
    RValue_AssignReal(&result, Path_Delete(index) ? 1 : 0);
}

// The new point's index, which AddPoint returns, is not passed on to the script.
void F_PathAddPoint(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (CPath* p = PathArg(argc, args, 4))
        p->AddPoint(Arg_GetFloat(args, 1), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3));
}

// Serves inserting and changing, which share a signature and check the index themselves. On a path
// of 3 points, index 3 appends when inserting but does nothing when changing.
template <void (CPath::*Edit)(int32_t, float, float, float)>
void F_PathPointEdit(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (CPath* p = PathArg(argc, args, 5))
        (p->*Edit)(Arg_GetInt32(args, 1), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), Arg_GetFloat(args, 4));
}

void F_PathDeletePoint(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (CPath* p = PathArg(argc, args, 2)) p->DeletePoint(Arg_GetInt32(args, 1));
}

// For edits that need nothing but the path: clearing, reversing, mirroring and flipping.
template <void (CPath::*Edit)()>
void F_PathShape(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (CPath* p = PathArg(argc, args, 1)) (p->*Edit)();
}

void F_PathRotate(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (CPath* p = PathArg(argc, args, 2)) p->Rotate(Arg_GetFloat(args, 1));
}

// Shared by Scale and Shift, whose neutral values differ: 1, 1 leaves the size alone, while 0, 0
// leaves the place alone.
template <void (CPath::*Edit)(float, float)>
void F_PathTwoFloats(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (CPath* p = PathArg(argc, args, 3)) (p->*Edit)(Arg_GetFloat(args, 1), Arg_GetFloat(args, 2));
}

// The number in each row equals the argument count its function tests for before reading, so the
// two must change together. Rows that share a template differ only in its arguments, such as the
// field read or the CPath method called.
constexpr BuiltinEntry kPathRows[] = {
    {"path_exists", F_PathExists, 1},
    {"path_get_name", F_PathGetName, 1},
    {"path_get_length", F_PathQuery<Length, -1>, 1},
    {"path_get_kind", F_PathQuery<Kind, -1>, 1},
    {"path_get_closed", F_PathQuery<Closed, 0>, 1},
    {"path_get_precision", F_PathQuery<Precision, -1>, 1},
    {"path_get_number", F_PathQuery<Number, -1>, 1},
    {"path_get_point_x", F_PathPointQuery<&PathPoint::x, false>, 2},
    {"path_get_point_y", F_PathPointQuery<&PathPoint::y, false>, 2},
    {"path_get_point_speed", F_PathPointQuery<&PathPoint::speed, false>, 2},
    {"path_get_x", F_PathPointQuery<&PathPoint::x, true>, 2},
    {"path_get_y", F_PathPointQuery<&PathPoint::y, true>, 2},
    {"path_get_speed", F_PathPointQuery<&PathPoint::speed, true>, 2},
    {"path_set_kind", F_PathSetKind, 2},
    {"path_set_closed", F_PathSetClosed, 2},
    {"path_set_precision", F_PathSetPrecision, 2},
    {"path_add", F_PathAdd, 0},
    {"path_duplicate", F_PathDuplicate, 1},
    {"path_assign", F_PathAssign, 2},
    {"path_append", F_PathAppend, 2},
    {"path_delete", F_PathDelete, 1},
    {"path_add_point", F_PathAddPoint, 4},
    {"path_insert_point", F_PathPointEdit<&CPath::InsertPoint>, 5},
    {"path_change_point", F_PathPointEdit<&CPath::ChangePoint>, 5},
    {"path_delete_point", F_PathDeletePoint, 2},
    {"path_clear_points", F_PathShape<&CPath::ClearPoints>, 1},
    {"path_reverse", F_PathShape<&CPath::Reverse>, 1},
    {"path_mirror", F_PathShape<&CPath::Mirror>, 1},
    {"path_flip", F_PathShape<&CPath::Flip>, 1},
    {"path_rotate", F_PathRotate, 2},
    {"path_rescale", F_PathTwoFloats<&CPath::Scale>, 3},
    {"path_shift", F_PathTwoFloats<&CPath::Shift>, 3},
};

} // namespace

// The span points at the constant array above, which lasts for the whole run, so the caller may
// keep it.
std::span<const BuiltinEntry> PathBuiltins_Rows() { return kPathRows; }
