/*
 * Compares two saved states and writes a text report of their differences, base value before
 * rollback value. The report starts with the raw bytes, the frame and the lengths; then both sides
 * are read into detached instances, which are paired by position if there are equally many. Fixed
 * instance fields are compared directly, while variables go through a last-in, first-out work
 * stack, so nested arrays and structs need no recursion and their lines still come out in reading
 * order. A set of visited value slots, shared by both sides and kept for the whole report, ends
 * cycles. Text is appended as it is found, so a report cut short by an error still holds what came
 * before it.
 */
#include "rollback/state_diff.h"

#include <cmath>

#include "builtins/type.h"
#include "core/array.h"
#include "core/error.h"
#include "core/hash_map.h"
#include "core/ibuffer.h"
#include "core/instance_service.h"
#include "core/managed_vector.h"
#include "core/method.h"
#include "core/object.h"
#include "core/variable.h"
#include "platform/console.h"
#include "rollback/game_state.h"
#include "rollback/report_text.h"
#include "rollback/state_format.h"
#include "world/instance.h"
#include "world/sequence_service.h"

namespace
{

// Holds the state of one report: the output, the pending work, the visited slots and the instance
// being named. The instances must outlive it, since both work items and visited slots are raw
// addresses into them.
class RollbackStateDiff
{
  public:
    explicit RollbackStateDiff(std::string& out) : m_out(out) {}

    // Both lists must have the same length, since rollback is indexed by the base's count;
    // DiffInto checks this before calling.
    void Instances(const ManagedVector<CInstance*>& base, const ManagedVector<CInstance*>& rollback)
    {
        for (size_t k = 0; k < base.size(); ++k)
            Instance(static_cast<int32_t>(k), base[k], rollback[k]);
    }

  private:
    // One piece of work: a value pair, the members of two objects, the bound
    // selves of two methods, or a line to print once the work pushed before it is done.
    struct Work {
        // Selects which fields count: Value uses base and rollback, Members and Selves use the two
        // object pointers, and Line uses only path, which then holds the finished text instead of
        // a label.
        enum class Kind : uint8_t { Value, Members, Selves, Line } kind;
        std::string path;
        const RValue* base = nullptr;
        const RValue* rollback = nullptr;
        VVObjectBase* baseObject = nullptr;
        VVObjectBase* rollbackObject = nullptr;
    };

    // Sets the number and name that the later lines print, writes the fixed fields straight to the
    // output, then walks the variables. The stack has to be empty again on return, or leftover
    // work would be reported under the next instance's name.
    void Instance(int32_t n, CInstance* b, CInstance* r)
    {
        m_n = n;
        // The name comes from the base side, also when the two object indices differ.
        m_name = Object_GetName(b->objectIndex);
        DiffUnsigned("m_Instflags", b->instanceFlags, r->instanceFlags);
        DiffInt("i_objectindex", b->objectIndex, r->objectIndex);
        DiffInt("i_spriteindex", b->sprite_index, r->sprite_index);
        DiffFloat("i_sequencePos", b->sequence_head_position, r->sequence_head_position);
        DiffFloat("i_lastSequencePos", b->sequence_head_position_previous,
                  r->sequence_head_position_previous);
        DiffFloat("i_sequenceDir", b->sequence_head_direction, r->sequence_head_direction);
        DiffFloat("i_imageindex", b->image_index, r->image_index);
        DiffFloat("i_imagespeed", b->image_speed, r->image_speed);
        DiffFloat("i_imagescalex", b->image_xscale, r->image_xscale);
        DiffFloat("i_imagescaley", b->image_yscale, r->image_yscale);
        DiffFloat("i_imageangle", b->image_angle, r->image_angle);
        DiffFloat("i_imagealpha", b->image_alpha, r->image_alpha);
        DiffUnsigned("i_imageblend", b->image_blend, r->image_blend);
        DiffInt("i_maskindex", b->mask_index, r->mask_index);
        DiffFloat("i_depth", b->depth, r->depth);
        DiffFloat("i_x", b->x, r->x);
        DiffFloat("i_y", b->y, r->y);
        DiffFloat("i_xstart", b->xstart, r->xstart);
        DiffFloat("i_ystart", b->ystart, r->ystart);
        DiffFloat("i_xprevious", b->xprevious, r->xprevious);
        DiffFloat("i_yprevious", b->yprevious, r->yprevious);
        DiffFloat("i_direction", b->direction, r->direction);
        DiffFloat("i_speed", b->speed, r->speed);
        DiffFloat("i_friction", b->friction, r->friction);
        DiffFloat("i_gravitydir", b->gravity_direction, r->gravity_direction);
        DiffFloat("i_gravity", b->gravity, r->gravity);
        DiffFloat("i_hspeed", b->hspeed, r->hspeed);
        DiffFloat("i_vspeed", b->vspeed, r->vspeed);
        DiffFloat("i_bbox.left", b->bbox_left, r->bbox_left);
        DiffFloat("i_bbox.right", b->bbox_right, r->bbox_right);
        DiffFloat("i_bbox.top", b->bbox_top, r->bbox_top);
        DiffFloat("i_bbox.bottom", b->bbox_bottom, r->bbox_bottom);
        // This bit is part of instanceFlags, compared above, so a differing persistent bit gives
        // two lines: one for the whole flag word and one here.
        DiffInt("persistent", (b->instanceFlags & INSTANCE_FLAG_PERSISTENT) ? 1 : 0,
                (r->instanceFlags & INSTANCE_FLAG_PERSISTENT) ? 1 : 0);
        // Each differing alarm gives its own line under the same label, in ascending order of
        // index; the index itself is not printed.
        for (int32_t a = 0; a < INSTANCE_ALARMS; ++a)
            DiffInt("timer[]", b->alarm[a], r->alarm[a]);
        Paths(b->path_state, r->path_state);
        // Narrowed to signed 16 bits before comparing, so the bits 0xFFFF print as -1.
        DiffInt("m_nMouseOver", static_cast<int16_t>(b->mouse_over_state),
                static_cast<int16_t>(r->mouse_over_state));
        DiffFloat("i_lastImageNumber", b->image_count_seen, r->image_count_seen);
        // Three outcomes: both sides have variables and are walked, one side has them and a single
        // line says which, or neither has and nothing is written.
        const bool bv = b->MemberCount() > 0, rv = r->MemberCount() > 0;
        if (bv && rv) {
            Push(Work{Work::Kind::Members, "varMap", nullptr, nullptr, b, r});
            // Runs here, while m_n and m_name still describe this instance.
            Drain();
        } else if (bv != rv) {
            Rollback_Appendf(m_out,
                             "Diff in varMaps [%d]: orig varMap exists: %u rollback varMap exists: %u\n", m_n,
                             bv ? 1u : 0u, rv ? 1u : 0u);
        }
    }

    // Either pointer may be null: two nulls are equal, and one null gives a single existence line
    // with no field comparison.
    void Paths(const CPathAndTimeline* b, const CPathAndTimeline* r)
    {
        if (!b && !r) return;
        if (!b || !r) {
            Rollback_Appendf(m_out, "Diff in paths %d: orig path exists: %d rollback path exists: %d\n", m_n,
                             b ? 1 : 0, r ? 1 : 0);
            return;
        }
        DiffInt("pPath->i_pathindex", b->path_index, r->path_index);
        DiffFloat("pPath->i_pathposition", b->path_position, r->path_position);
        DiffFloat("pPath->i_pathpositionprevious", b->path_positionprevious, r->path_positionprevious);
        DiffFloat("pPath->i_pathspeed", b->path_speed, r->path_speed);
        DiffFloat("pPath->i_pathscale", b->path_scale, r->path_scale);
        DiffFloat("pPath->i_pathorientation", b->path_orientation, r->path_orientation);
        DiffInt("pPath->i_pathend", b->path_endaction, r->path_endaction);
        DiffFloat("pPath->i_pathxstart", b->path_origin_x, r->path_origin_x);
        DiffFloat("pPath->i_pathystart", b->path_origin_y, r->path_origin_y);
        DiffInt("pPath->i_timelineindex", b->timeline_index, r->timeline_index);
        DiffFloat("pPath->i_timelineprevposition", b->timeline_position_previous,
                  r->timeline_position_previous);
        DiffFloat("pPath->i_timelineposition", b->timeline_position, r->timeline_position);
        DiffFloat("pPath->i_timelinespeed", b->timeline_speed, r->timeline_speed);
    }

    // Compares all 64 bits but prints the low 32 as signed.
    void DiffInt(const char* label, int64_t b, int64_t r)
    {
        if (b != r)
            Rollback_Appendf(m_out, "Instance %d (%s) diff in %s: %d %d\n", m_n, m_name, label,
                             static_cast<int32_t>(b), static_cast<int32_t>(r));
    }
    // Kept apart from DiffInt so that values with the top bit set print as positive: 0x80000000
    // appears as 2147483648.
    void DiffUnsigned(const char* label, uint32_t b, uint32_t r)
    {
        if (b != r) Rollback_Appendf(m_out, "Instance %d (%s) diff in %s: %u %u\n", m_n, m_name, label, b, r);
    }
    // NaN on either side differs, NaN against NaN too.
    void DiffFloat(const char* label, float b, float r)
    {
        // Zero and negative zero compare equal, so a state differing only in that sign shows it in
        // the byte position and not here. Printing uses six decimals: 0.0000001 against 0.0000002
        // gives a line reading 0.000000 twice.
        if (std::isnan(b) || std::isnan(r) || b != r)
            Rollback_Appendf(m_out, "Instance %d (%s) diff in %s: %f %f\n", m_n, m_name, label,
                             static_cast<double>(b), static_cast<double>(r));
    }

    // 64-bit payloads: pointers, int64 and references.
    void DiffRaw(const char* label, uint64_t b, uint64_t r)
    {
        // Pointers are compared by their bits, not by what they point to.
        if (b != r)
            Rollback_Appendf(m_out, "Instance %d (%s) diff in %s: %lu %lu\n", m_n, m_name, label,
                             static_cast<unsigned long>(b), static_cast<unsigned long>(r));
    }

    // The last item pushed runs first, so callers push in the reverse of the order they want
    // printed.
    void Push(Work w) { m_stack.push_back(std::move(w)); }
    // Queues text instead of appending it, for lines that must follow the output of work pushed
    // after them.
    void Line(std::string text) { Push(Work{Work::Kind::Line, std::move(text)}); }

    // Runs until nothing is pending, including what the handlers push meanwhile. An item's
    // descendants are finished before the item below it starts, which gives depth-first order
    // without deep native recursion.
    void Drain()
    {
        while (!m_stack.empty()) {
            // Moved out before the pop and the dispatch: handlers push onto m_stack, which may
            // move its storage, while they still hold a reference to w.path.
            Work w = std::move(m_stack.back());
            m_stack.pop_back();
            switch (w.kind) {
            case Work::Kind::Line:
                m_out += w.path;
                break;
            case Work::Kind::Members:
                DiffMembers(w.path, w.baseObject, w.rollbackObject);
                break;
            case Work::Kind::Selves:
                DiffSelves(w.path, w.baseObject, w.rollbackObject);
                break;
            case Work::Kind::Value:
                DiffValue(w.path, w.base, w.rollback);
                break;
            }
        }
    }

    // Members are paired by position in each object's own storage order.
    void DiffMembers(const std::string& path, VVObjectBase* b, VVObjectBase* r)
    {
        // Collected in reading order first, then pushed backwards, so that the first member and
        // all beneath it is reported before the second.
        ManagedVector<Work> pairs;
        int32_t pb = 0, pr = 0;
        const int32_t nb = b->MemberPositions(), nr = r->MemberPositions();
        for (;;) {
            // Positions can be empty, so each side skips ahead on its own to its next member. The
            // pairing is thus by rank among present members, not by equal position number.
            int32_t idb = 0, idr = 0;
            const RValue* cb = nullptr;
            while (pb < nb && !(cb = b->MemberAt(pb, &idb)))
                ++pb;
            const RValue* cr = nullptr;
            while (pr < nr && !(cr = r->MemberAt(pr, &idr)))
                ++pr;
            // When both sides end together the counts match and no line is needed. Otherwise the
            // side with a member left prints that position plus one and the ended side prints 0:
            // members at 0, 1 and 3 against members at 0 and 1 give 4 and 0.
            if (!cb || !cr) {
                if (cb || cr) {
                    std::string text;
                    Rollback_Appendf(text,
                                     "Diff in number of hashmap elements [%d]: orig iter state: %u rollback "
                                     "iter state: %u\n",
                                     m_n, cb ? static_cast<uint32_t>(pb + 1) : 0u,
                                     cr ? static_cast<uint32_t>(pr + 1) : 0u);
                    pairs.push_back(Work{Work::Kind::Line, std::move(text)});
                }
                break;
            }
            ++pb;
            ++pr;
            std::string member = path + "." + Code_Variable_GetName(idb);
            // Different ids in one pair are reported without comparing the values, and the walk
            // goes on. One extra variable shifts the rest: a, b, c against b, c gives an id line
            // for a/b, another for b/c, then the count line.
            if (idb == idr) {
                pairs.push_back(Work{Work::Kind::Value, std::move(member), cb, cr});
            } else {
                std::string text;
                Rollback_Appendf(text, "Instance %d (%s) diff in variable ids %s: %d %d\n", m_n, m_name,
                                 member.c_str(), idb, idr);
                pairs.push_back(Work{Work::Kind::Line, std::move(text)});
            }
        }
        // The test comes before the decrement, so the body sees size - 1 down to 0 and an empty
        // list is skipped, although k is unsigned.
        for (size_t k = pairs.size(); k-- > 0;)
            Push(std::move(pairs[k]));
    }

    // Answers true once per address and marks it. The key is the place a value is stored in, not
    // its content, so only addresses that stay valid for the whole report may be passed.
    bool FirstSeen(const RValue* slot)
    {
        if (m_seen.Find(slot)) return false;
        m_seen.Insert(slot, 1);
        return true;
    }

    // Texts that differ; a missing text counts as empty.
    void DiffString(const char* label, const char* b, const char* r)
    {
        if (!b) b = "";
        if (!r) r = "";
        if (std::strcmp(b, r) != 0)
            Rollback_Appendf(m_out, "Instance %d (%s) diff in %s: %s %s\n", m_n, m_name, label, b, r);
    }

    // Two methods' selves as method_get_self answers them: an instance as a
    // reference to its id (not walked), a struct as itself, none as
    // undefined. The graph check goes by the methods' self slots.
    void DiffSelves(const std::string& path, VVObjectBase* b, VVObjectBase* r)
    {
        // Temporaries for the answers of F_MethodGetSelf; they live only until the end of this
        // call.
        RValue selves[2];
        VVObjectBase* methods[2] = {b, r};
        for (int s = 0; s < 2; ++s) {
            RValue method;
            method.flags = 0;
            RValue_InitObject(&method, methods[s]);
            selves[s].flags = 0;
            RValue_InitUndefined(&selves[s]);
            F_MethodGetSelf(selves[s], nullptr, nullptr, 1, &method);
        }
        // The methods' own boundSelf fields are passed as the slots because the temporaries lie on
        // the stack, where the next method's could have the same addresses and would wrongly count
        // as already seen.
        DiffValue(path, &selves[0], &selves[1], &static_cast<CScriptRef*>(b)->boundSelf,
                  &static_cast<CScriptRef*>(r)->boundSelf);
        // Freed only after the comparison. Work that DiffValue queued refers to objects or array
        // items, not to these two temporaries.
        RValue_FreeIfRef(&selves[0]);
        RValue_FreeIfRef(&selves[1]);
    }

    // The comparison goes on by the base value's kind after a kind line: a
    // rollback value of another kind holds no text, array or object. The
    // graph check goes by the slots (by default the values' own places).
    void DiffValue(const std::string& path, const RValue* b, const RValue* r, const RValue* slotB = nullptr,
                   const RValue* slotR = nullptr)
    {
        const char* p = path.c_str();
        if (b->kind != r->kind)
            Rollback_Appendf(m_out, "Instance %d (%s) diff in kind of rvalues of %s: %d %d\n", m_n, m_name, p,
                             static_cast<int32_t>(b->kind), static_cast<int32_t>(r->kind));
        // Both calls run unconditionally, so both slots are marked even if one was seen before.
        // Take a struct s whose member me refers to s: the variable's slot is new, the slot of me
        // is new and leads to the members of s again, and there the slot of me is already seen on
        // both sides, which ends the cycle.
        const bool newB = FirstSeen(slotB ? slotB : b), newR = FirstSeen(slotR ? slotR : r);
        if (!newB && !newR) return;
        // The two graphs share differently. If x and y hold one struct in the base but two
        // separate ones in the rollback, the members reached through y are seen in the base and
        // new in the rollback, printed as 1 and 0. Their values are not compared any further.
        if (newB != newR) {
            Rollback_Appendf(m_out,
                             "Instance %d (%s) diff in graph structure: orig instance seen: %u rollback "
                             "instance seens: %u\n",
                             m_n, m_name, newB ? 0u : 1u, newR ? 0u : 1u);
            return;
        }
        // A rollback value of another kind that holds a reference stands for
        // no payload (its pointer is no number).
        RValue none{};
        if (b->kind != r->kind && RValue_KindHoldsRef(r->kind)) {
            none.kind = r->kind;
            r = &none;
        }
        switch (RValue_Kind(b)) {
        case RV_NUMBER:
            // Numbers are compared in single precision, so differences too small for a float give
            // no line: 16777217 and 16777216 become the same float.
            DiffFloat(p, static_cast<float>(b->val), static_cast<float>(r->val));
            break;
        case RV_BOOL:
            DiffInt(p, RValue_TruncToInt64(b->val), RValue_TruncToInt64(r->val));
            break;
        case RV_INT32:
            DiffInt(p, b->v32, r->v32);
            break;
        case RV_PTR:
        case RV_INT64:
        case RV_REF:
            DiffRaw(p, static_cast<uint64_t>(b->v64), static_cast<uint64_t>(r->v64));
            break;
        case RV_STRING:
            DiffString(p, b->str ? b->str->m_text : nullptr,
                       RValue_Kind(r) == RV_STRING && r->str ? r->str->m_text : nullptr);
            break;
        case RV_ARRAY:
            // A rollback value of another kind becomes null, so a base array gives one existence
            // line, 1 against 0, after the kind line.
            DiffArray(path, b->arr, RValue_Kind(r) == RV_ARRAY ? r->arr : nullptr);
            break;
        case RV_OBJECT:
            DiffObject(path, b->obj, RValue_Kind(r) == RV_OBJECT ? r->obj : nullptr);
            break;
        case RV_UNDEFINED:
        case RV_NULL:
        case RV_UNSET: // nothing to compare
            break;
        default:
            Runtime_ReportError("Type unknown\n");
            break;
        }
    }

    // Arrays carry no visited mark of their own; their item slots do. An array held by two
    // variables is therefore queued twice, and the second pass stops at each item in DiffValue.
    void DiffArray(const std::string& path, const ArrayRecord* b, const ArrayRecord* r)
    {
        if (!b && !r) return;
        if (!b || !r) {
            Rollback_Appendf(m_out, "Instance %d (%s) diff in %s arrays: %d %d\n", m_n, m_name, path.c_str(),
                             b ? 1 : 0, r ? 1 : 0);
            return;
        }
        // With unequal lengths only the lengths are reported and no items are compared, since an
        // index could lie outside the shorter array.
        if (b->length != r->length) {
            Rollback_Appendf(m_out, "Instance %d (%s) diff in %s array lengths: %d %d\n", m_n, m_name,
                             path.c_str(), b->length, r->length);
            return;
        }
        // Pushed from the last item down so that item 0 is compared first. Paths grow as they
        // nest: the first item of a variable list is labelled varMap.list[0].
        for (int32_t k = b->length; k-- > 0;)
            Push(Work{Work::Kind::Value, path + "[" + std::to_string(k) + "]", b->items + k, r->items + k});
    }

    void DiffObject(const std::string& path, VVObjectBase* b, VVObjectBase* r)
    {
        if (!b && !r) return;
        if (!b || !r) {
            Rollback_Appendf(m_out, "Instance %d (%s) diff in %s ojbs: %d %d\n", m_n, m_name, path.c_str(),
                             b ? 1 : 0, r ? 1 : 0);
            return;
        }
        // Everything below relies on equal kinds: DiffSelves casts both objects to CScriptRef, and
        // the curve readers are chosen by the base's kind alone.
        if (b->OBJECT_KIND != r->OBJECT_KIND) {
            Rollback_Appendf(m_out, "Instance %d (%s) diff in %s kind: %u %u\n", m_n, m_name, path.c_str(),
                             static_cast<uint32_t>(b->OBJECT_KIND), static_cast<uint32_t>(r->OBJECT_KIND));
            return;
        }
        const bool bv = b->MemberCount() > 0, rv = r->MemberCount() > 0;
        // The members are compared after the bound self: pushed first.
        if (bv && rv) {
            Push(Work{Work::Kind::Members, path + ".varMap", nullptr, nullptr, b, r});
        } else if (bv != rv) {
            std::string text;
            Rollback_Appendf(text, "Instance %d (%s) diff in %s obj varmaps: 0x%x 0x%x\n", m_n, m_name,
                             path.c_str(), bv ? 1u : 0u, rv ? 1u : 0u);
            // Queued rather than appended, so that it takes the same place as the member walk,
            // after the bound self.
            Line(std::move(text));
        }
        // The bound self is labelled with the method's own path, without a suffix.
        if (b->OBJECT_KIND == OBJKIND_METHOD) Push(Work{Work::Kind::Selves, path, nullptr, nullptr, b, r});
        // Curve comparisons write to the output at once, so their lines come before the member
        // work queued above. They nest by plain calls, at most curve, channel, point, and do not
        // mark slots: a curve held by two variables that differs is reported for both.
        if (b->OBJECT_KIND == OBJKIND_ANIMCURVE) DiffAnimCurve(path, b, r);
        if (b->OBJECT_KIND == OBJKIND_ANIMCURVE_CHANNEL) DiffAnimCurveChannel(path, b, r);
        if (b->OBJECT_KIND == OBJKIND_ANIMCURVE_POINT) DiffCurvePoint(path, b, r);
    }

    // Curves, channels and points: their fields labelled with their path, then
    // the parts in pairs when both sides have as many.
    void DiffAnimCurve(const std::string& path, VVObjectBase* b, VVObjectBase* r)
    {
        const SequenceService& sequences = SequenceService_Get();
        AnimCurveRecord rb, rr;
        if (!sequences.readCurve(b, &rb) || !sequences.readCurve(r, &rr)) return;
        const char* p = path.c_str();
        // Name, channel count and data-file flag share one label, the path; only their order and
        // form tell them apart in the report.
        DiffString(p, rb.name, rr.name);
        DiffInt(p, rb.channelCount, rr.channelCount);
        DiffInt(p, rb.fromDataFile ? 1 : 0, rr.fromDataFile ? 1 : 0);
        // The count line is already written; parts are paired by index only when both sides have
        // as many.
        if (rb.channelCount != rr.channelCount) return;
        for (int32_t i = 0; i < rb.channelCount; ++i)
            DiffAnimCurveChannel(path + ".channels[" + std::to_string(i) + "]", sequences.curvePart(b, i),
                                 sequences.curvePart(r, i));
    }

    void DiffAnimCurveChannel(const std::string& path, VVObjectBase* b, VVObjectBase* r)
    {
        const SequenceService& sequences = SequenceService_Get();
        AnimCurveChannelRecord rb, rr;
        if (!sequences.readCurveChannel(b, &rb) || !sequences.readCurveChannel(r, &rr)) return;
        const char* p = path.c_str();
        DiffString(p, rb.name, rr.name);
        DiffInt(p, rb.type, rr.type);
        DiffInt(p, rb.iterations, rr.iterations);
        DiffInt(p, rb.pointCount, rr.pointCount);
        // As with channels, unequal point counts end here, after their line.
        if (rb.pointCount != rr.pointCount) return;
        for (int32_t i = 0; i < rb.pointCount; ++i)
            DiffCurvePoint(path + ".points[" + std::to_string(i) + "]", sequences.curvePart(b, i),
                           sequences.curvePart(r, i));
    }

    void DiffCurvePoint(const std::string& path, VVObjectBase* b, VVObjectBase* r)
    {
        AnimCurvePointRecord rb, rr;
        if (!SequenceService_Get().readCurvePoint(b, &rb) || !SequenceService_Get().readCurvePoint(r, &rr)) return;
        // A point can give up to six lines under the same label, in index order.
        for (int i = 0; i < 6; ++i)
            DiffFloat(path.c_str(), rb.values[i], rr.values[i]);
    }

    std::string& m_out;
    // Empty between instances, because Instance drains whatever it pushes.
    ManagedVector<Work> m_stack;
    // Never cleared, so it spans instances: a struct shared by two instances has its members
    // compared once, under the first instance that reaches it.
    PointerKeyMap<int32_t> m_seen{64};
    int32_t m_n = 0;
    const char* m_name = "";
};

} // namespace

namespace
{

// The report into out, line by line: what is there when an error unwinds is
// the report so far.
void DiffInto(std::string& out, const uint8_t* base, int32_t baseLength, const uint8_t* rollback,
              int32_t rollbackLength)
{
    Rollback_Appendf(out, "============= Diff =============\n");
    const int32_t shorter = baseLength < rollbackLength ? baseLength : rollbackLength;
    int32_t same = 0;
    // Counts the common prefix. Identical states of 500 bytes give 500, as does a 500-byte state
    // compared with a longer one that starts with the same bytes, so this line is printed even
    // when nothing differs.
    while (same < shorter && base[same] == rollback[same])
        ++same;
    Rollback_Appendf(out, "Diff at byte position %d\n", same);
    // A state shorter than 8 bytes keeps frame 0 here, so nothing is read past its end. Copying
    // the bytes avoids an unaligned 64-bit read.
    uint64_t frames[2] = {0, 0};
    if (baseLength >= 8) std::memcpy(&frames[0], base, 8);
    if (rollbackLength >= 8) std::memcpy(&frames[1], rollback, 8);
    if (frames[0] != frames[1])
        Rollback_Appendf(out, "Diff in current frame: base: %llu rollback: %llu\n",
                         static_cast<unsigned long long>(frames[0]),
                         static_cast<unsigned long long>(frames[1]));
    if (baseLength != rollbackLength)
        Rollback_Appendf(out, "Diff in state len: base: %d rollback: %d\n", baseLength, rollbackLength);
    ManagedVector<CInstance*> sides[2];
    bool read[2];
    const uint8_t* bytes[2] = {base, rollback};
    const int32_t lengths[2] = {baseLength, rollbackLength};
    for (int s = 0; s < 2; ++s) {
        // The cast is needed because IBuffer takes a pointer to writable bytes. A negative length
        // is clamped to an empty buffer.
        IBuffer buffer(const_cast<uint8_t*>(bytes[s]), lengths[s] > 0 ? lengths[s] : 0, BUFFER_FIXED, 1,
                       false);
        // A StateIn stops at the smaller of usedSize and size, so usedSize has to cover the bytes
        // for them to be readable through one.
        buffer.usedSize = buffer.size;
        // Starts past the 8-byte frame and the 4-byte room. The room gets no line of its own: if
        // it is the first thing to differ, the byte position above falls between 8 and 11.
        buffer.position = kStateHeaderBytes;
        // The length test comes first, so a state too short for its header is not read and its
        // list stays empty. A failed side does not end the report; the count comparison below
        // still runs on what the lists hold.
        read[s] = lengths[s] >= kStateHeaderBytes && ReadInstancesDetached(&buffer, sides[s]);
        if (!read[s])
            Rollback_Appendf(out, s == 0 ? "Couldn't deserialize orig instances\n"
                                         : "Couldn't deserialize rollback instances\n");
    }
    // Instances are paired by index alone, so unequal counts end in one line and no field
    // comparison.
    if (sides[0].size() != sides[1].size()) {
        Rollback_Appendf(out, "Diff in number of instances: %d != %d\n",
                         static_cast<int32_t>(sides[0].size()), static_cast<int32_t>(sides[1].size()));
    } else {
        RollbackStateDiff diff(out);
        diff.Instances(sides[0], sides[1]);
    }
    Rollback_Appendf(out, "=========== End Diff ===========\n");
}

} // namespace

// Returns the text only when the whole comparison completes; if an error unwinds, the partial
// report is lost with the local string, unlike in DiffStates.
std::string Rollback_DiffStates(const uint8_t* base, int32_t baseLength, const uint8_t* rollback,
                                int32_t rollbackLength)
{
    std::string out;
    DiffInto(out, base, baseLength, rollback, rollbackLength);
    return out;
}

void DiffStates(const uint8_t* base, int32_t baseLength, const uint8_t* rollback, int32_t rollbackLength)
{
    // An error raised while reading a damaged state unwinds through here: the
    // report up to it, banner included, reaches the console all the same.
    struct Printed {
        std::string text;
        // The destructor is the one place that prints, on normal return and on unwinding alike.
        // Passing the text through %s keeps percent signs in names or string values from being
        // taken as format directives.
        ~Printed() { g_DebugConsole.Output("%s", text.c_str()); }
    } report;
    DiffInto(report.text, base, baseLength, rollback, rollbackLength);
}
