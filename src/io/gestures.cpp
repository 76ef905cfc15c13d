/*
 * Turns the polled pointer state into gesture events: taps, double taps, drags, flicks, pinches
 * and rotations. Gesture_Update drives it: a call frees the previous call's events, samples the
 * pressed devices into tracks, steps the live gestures, delivers what they queued, drops the
 * finished ones and then starts new ones. A press begins as Unknown and turns into a Tap or a
 * Drag, while two-finger gestures are found by comparing pairs of tracks and run beside the
 * single-finger ones. They share s_rec and s_settings, and a state of -1 marks a gesture for
 * removal.
 */
#include "io/gestures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "builtins/argpad.h"
#include "builtins/ds_map.h"
#include "builtins/platform_builtins.h"
#include "core/arg.h"
#include "core/builtin.h"
#include "core/value.h"
#include "io/input_events.h"
#include "io/pointer_map.h"
#include "platform/clock.h"
#include "io/input_state.h"
#include "platform/system_info.h"
#include "runner/event.h"
#include "runner/event_lists.h"
#include "runner/event_passes.h"
#include "world/instance.h"
#include "world/room.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kDegrees = 57.295776f;
// Bounds how far back RotationQualifies can look: 63 usable samples, one per update, span about a
// second at 60 updates a second.
constexpr int32_t kRingSize = 64;

// The values double as event subtypes: they are passed unchanged to EventPass_Visit and
// ObjectLists_Count, so renumbering them changes which events are raised.
enum Kind : int32_t {
    kTap = 0,
    kDoubleTap = 1,
    kDragStart = 2,
    kDragging = 3,
    kDragEnd = 4,
    kFlick = 5,
    kPinchStart = 6,
    kPinchIn = 7,
    kPinchOut = 8,
    kPinchEnd = 9,
    kRotateStart = 10,
    kRotating = 11,
    kRotateEnd = 12,
};

// Times are held in microseconds, distances in inches, flickSpeed in inches per second and angles
// in degrees.
GestureSettings s_settings;

double DpiX()
{
    // The fallback of 96 covers a zero or negative reading, which would otherwise break the
    // divisions in Inches and MakeSample.
    const int32_t d = Display_GetDpiX();
    return d > 0 ? d : 96;
}
double DpiY()
{
    const int32_t d = Display_GetDpiY();
    return d > 0 ? d : 96;
}
// Scales each axis by its own DPI before taking the length. It serves speeds as well as distances:
// pixels per second in gives inches per second out.
double Inches(double dx, double dy)
{
    const double x = dx / DpiX(), y = dy / DpiY();
    return std::sqrt(x * x + y * y);
}
double Cos(float degrees) { return std::cos(degrees / kDegrees); }

bool Down(int32_t device) { return IO_MouseButtonDownTable(1, device); }

// ---- touch tracks --------------------------------------------------------------------------------

struct Sample {
    // Microseconds, from the single clock reading that Gesture_Update takes per call, so samples
    // of two fingers taken in one update have equal times.
    int64_t time;
    int32_t x, y;  // window pixels
    // Angles and travel are worked out from these, so that different horizontal and vertical DPI
    // do not skew them.
    float ix, iy;  // inches
};

Sample MakeSample(int64_t now, int32_t x, int32_t y)
{
    return Sample{now, x, y, float(x / DpiX()), float(y / DpiY())};
}

// The history of one press, from touch to lift. Gestures refer to a track by id and look it up
// again each time, because the track can be erased before they end.
struct TouchTrack {
    int32_t device = 0;
    int32_t id = 0;
    // Kept apart from the ring, which overwrites its oldest samples, so travel can still be
    // measured from the press point.
    Sample first{};
    Sample ring[kRingSize]{};
    int32_t head = 0, count = 0; // at most kRingSize - 1 samples
    // Set in the update that sees the lift. The track is erased at the next update, which leaves
    // gestures one update to read its last position.
    bool released = false;

    void Add(const Sample& s)
    {
        // One slot stays spare for this write. With head 0 and count 63 the sample goes to slot 63
        // and head moves to 1, so Back(0) reads slot (1 + 63 - 1) % 64 = 63.
        ring[(head + count) % kRingSize] = s;
        if (count < kRingSize - 1) ++count;
        else head = (head + 1) % kRingSize;
    }
    // Sample k back from the latest (0 is the latest).
    const Sample& Back(int32_t k) const { return ring[(head + count - 1 - k + kRingSize) % kRingSize]; }
};

// ---- event records ------------------------------------------------------------------------------

struct QueuedEvent {
    int32_t kind;
    // Handle of the map with the event's data. The queue owns it from here until FreeEvents
    // destroys it.
    int32_t map;
    // A copy of the gesture's list, since the gesture may refill its own list for a later event or
    // be removed while this one is still queued.
    std::vector<int32_t> targets;
};

// Gestures and tracks are held through unique_ptr so that pointers to them stay valid when the
// vectors grow in the middle of an update.
struct Recogniser {
    std::vector<std::unique_ptr<struct Gesture>> gestures;
    std::vector<std::unique_ptr<TouchTrack>> tracks;
    std::vector<QueuedEvent> events;
    // Each record points into the targets of an entry in events, so the two lists are built and
    // cleared together.
    std::vector<GestureEventRecord> records;
    int32_t nextGestureId = 0;
    int32_t nextTrackId = 0;
    // Negative means not counted yet. Zero makes Gesture_Update return before doing any work.
    int32_t gestureObjects = -1; // counted on the first update
};
Recogniser s_rec;

TouchTrack* FindTrack(int32_t id)
{
    // The search is linear, and null is a normal result once a lifted finger's track has been
    // erased, so callers have to test for it.
    for (auto& t : s_rec.tracks)
        if (t->id == id) return t.get();
    return nullptr;
}

struct Point {
    float x, y;
};

Point RoomPoint(int32_t view, float x, float y)
{
    int32_t rx = 0, ry = 0;
    // The conversion takes whole pixels, so a pinch midpoint at 100.5 is converted as 100.
    const int32_t ix = int32_t(x), iy = int32_t(y);
    // With no view, or when the point cannot be converted through the view, the plain room
    // conversion is used instead.
    if (view < 0 || !Window_ToViewCoords(view, ix, iy, &rx, &ry)) Window_ToRoomCoords(ix, iy, &rx, &ry);
    return Point{float(rx), float(ry)};
}

Point GuiPoint(float x, float y)
{
    Point p{};
    GUI_TransformPoint(x, y, &p.x, &p.y);
    return p;
}

// Adds (appending) the ids of the instances under a window point that have
// Gesture (13, subtype).
struct Collect {
    std::vector<int32_t>* list;
    int32_t roomX, roomY, windowX, windowY;
};

void CollectOne(CInstance* inst, void* context)
{
    Collect& c = *static_cast<Collect*>(context);
    if (!IO_InstanceUnderPointer(inst, c.roomX, c.roomY, c.windowX, c.windowY)) return;
    // Ids are stored rather than pointers because a list can outlive the frame it was collected
    // in. The search keeps an instance that handles several subtypes from being listed, and so
    // notified, more than once.
    if (std::find(c.list->begin(), c.list->end(), inst->id) == c.list->end()) c.list->push_back(inst->id);
}

// Fills the list with the instances that handle the subtype and lie under the window point.
// Calling it again with append set merges several subtypes into one list.
void Gesture_CollectTargets(int32_t subtype, float x, float y, std::vector<int32_t>& list, bool append)
{
    if (!append) list.clear();
    int32_t rx = 0, ry = 0;
    Window_ToRoomCoords(int32_t(x), int32_t(y), &rx, &ry);
    Collect c{&list, rx, ry, int32_t(x), int32_t(y)};
    EventPass_Visit(EVENT_GESTURE, subtype, EventPass_TakeStamp(), INSTANCE_FLAGS_GONE, &CollectOne, &c);
}

void Queue(int32_t kind, int32_t map, const std::vector<int32_t>& targets)
{
    s_rec.events.push_back(QueuedEvent{kind, map, targets});
}

// ---- gestures -------------------------------------------------------------------------------------

struct Gesture {
    // Taken from the shared counter at construction, so gestures that never raise an event, such
    // as Unknown, use up ids too.
    int32_t gestureId = s_rec.nextGestureId++;
    // Drags and two-finger gestures collect this at their start and keep it, so later events still
    // reach an instance the finger has moved away from. Taps collect it afresh for each event.
    std::vector<int32_t> targets;
    // 0 is a new gesture and -1 a finished one that Gesture_Update will erase. Other values belong
    // to the subclass.
    int32_t state = 0;
    // Both are set by Add. Gesture_Update moves lastTime on after each Update, so inside Update it
    // is still the time of the previous step.
    int64_t startTime = 0, lastTime = 0;
    virtual ~Gesture() = default;
    virtual void Update(int64_t now) = 0;
    virtual bool UsesDevice(int32_t device) const = 0;
    virtual bool UsesTouch(int32_t trackId) const = 0;
    virtual int32_t FingerCount() const = 0;
};

// Takes ownership and starts the clocks. A gesture added by another gesture's Update is reached
// later in the same loop, while one added after the loop waits for the next call.
Gesture* Add(std::unique_ptr<Gesture> g, int64_t now)
{
    g->startTime = g->lastTime = now;
    s_rec.gestures.push_back(std::move(g));
    return s_rec.gestures.back().get();
}

struct SingleFinger : Gesture {
    int32_t device = 0;
    // Fixed at the first view found under the pressed finger and kept from then on, so that all
    // positions of one gesture are converted through the same view.
    int32_t viewIndex = -1;
    int32_t x = 0, y = 0, px = 0, py = 0, sx = 0, sy = 0; // current, previous, start
    int32_t mx = 0, my = 0;                               // movement
    float speed = 0;

    bool UsesDevice(int32_t d) const override { return d == device; }
    // Single-finger gestures follow a device and not a track, so PairTaken does not count them and
    // a pinch can form over fingers that are already dragging.
    bool UsesTouch(int32_t) const override { return false; }
    int32_t FingerCount() const override { return 1; }

    // Current and previous are made equal so that the first step is measured from here. The start
    // is separate because Unknown hands a Tap the original press point along with the lift point.
    void Place(int32_t atX, int32_t atY, int32_t startX, int32_t startY)
    {
        x = px = atX;
        y = py = atY;
        sx = startX;
        sy = startY;
    }

    void UpdatePosition(int64_t now)
    {
        // With the finger up nothing changes, so x, y, px and py keep the last step made while it
        // was down. Drag relies on this to work out the speed at release.
        if (!Down(device)) return;
        px = x;
        py = y;
        x = Input_GetDeviceX(device);
        y = Input_GetDeviceY(device);
        mx = x - px;
        my = y - py;
        if (now > lastTime) speed = float(Inches(mx, my) / ((now - lastTime) / 1000000.0));
        if (viewIndex == -1) viewIndex = Window_ViewAt(x, y);
    }
    // Length of the latest step in inches, from px, py to x, y, and not the distance from the
    // start point.
    double Moved() const { return Inches(mx, my); }

    // Builds the event's data with each point in room, window and GUI coordinates. Differences are
    // taken after conversion, so diffX is in room units and guidiffX in GUI units.
    int32_t BuildEventMap(int32_t atX, int32_t atY, int32_t prevX, int32_t prevY, const char* extraKey = nullptr,
                          double extra = 0) const
    {
        const Point room = RoomPoint(viewIndex, float(atX), float(atY));
        const Point roomPrev = RoomPoint(viewIndex, float(prevX), float(prevY));
        const Point roomStart = RoomPoint(viewIndex, float(sx), float(sy));
        const Point gui = GuiPoint(float(atX), float(atY)), guiPrev = GuiPoint(float(prevX), float(prevY));
        const Point guiStart = GuiPoint(float(sx), float(sy));
        const DSMapTriple keys[] = {
            {"gesture", double(gestureId), nullptr},
            {"touch", double(device), nullptr},
            {"posX", room.x, nullptr},
            {"posY", room.y, nullptr},
            {"rawposX", double(atX), nullptr},
            {"rawposY", double(atY), nullptr},
            {"guiposX", gui.x, nullptr},
            {"guiposY", gui.y, nullptr},
            {"diffX", double(room.x - roomPrev.x), nullptr},
            {"diffY", double(room.y - roomPrev.y), nullptr},
            {"rawdiffX", double(atX - prevX), nullptr},
            {"rawdiffY", double(atY - prevY), nullptr},
            {"guidiffX", double(gui.x - guiPrev.x), nullptr},
            {"guidiffY", double(gui.y - guiPrev.y), nullptr},
            {"rawstartposX", double(sx), nullptr},
            {"rawstartposY", double(sy), nullptr},
            {"guistartposX", guiStart.x, nullptr},
            {"guistartposY", guiStart.y, nullptr},
            {"viewstartposX", roomStart.x, nullptr},
            {"viewstartposY", roomStart.y, nullptr},
            {extraKey ? extraKey : "", extra, nullptr},
        };
        // The last entry is a placeholder when there is no extra key, and the count of 20 leaves
        // it out. The numbers must follow any change to the table.
        return DS_MapBuild(extraKey ? 21 : 20, keys);
    }

    // Queues an event at a point with this gesture's targets there.
    void QueueAt(int32_t kind, int32_t atX, int32_t atY, int32_t prevX, int32_t prevY, const char* extraKey = nullptr,
                 double extra = 0)
    {
        // The event kind is also the subtype used for the search. Clearing the list first drops
        // whoever was hit by this gesture's previous event.
        Gesture_CollectTargets(kind, float(atX), float(atY), targets, false);
        Queue(kind, BuildEventMap(atX, atY, prevX, prevY, extraKey, extra), targets);
    }
};

// Announces itself in its first update, reports movement while the finger is down, and ends with a
// drag end and possibly a flick.
struct Drag : SingleFinger {
    void Update(int64_t now) override
    {
        UpdatePosition(now);
        if (state == 0) {
            Gesture_CollectTargets(kDragStart, float(sx), float(sy), targets, false);
            // Instances that handle only a later stage of the drag are gathered at the start point
            // too, since the list is not collected again for dragging and drag end.
            for (const int32_t kind : {kDragging, kDragEnd, kFlick}) Gesture_CollectTargets(kind, float(sx), float(sy), targets, true);
            Queue(kDragStart, BuildEventMap(sx, sy, sx, sy), targets);
            state = 1;
            // Returning here leaves a finger that has already lifted to the next update, so the
            // end comes one step after the start.
            return;
        }
        if (Down(device)) {
            // A finger held still produces no events.
            if (x != px || y != py) Queue(kDragging, BuildEventMap(x, y, px, py), targets);
            return;
        }
        const double seconds = (now - lastTime) / 1000000.0;
        // Uses the last step made while down over the time since the previous update. A step of 96
        // pixels at 96 DPI over 0.02 seconds is 4800 pixels, or 50 inches, per second. A zero
        // interval counts as no speed.
        const double vx = seconds > 0 ? (x - px) / seconds : 0, vy = seconds > 0 ? (y - py) / seconds : 0;
        const bool flick = Inches(vx, vy) > s_settings.flickSpeed;
        Queue(kDragEnd, BuildEventMap(x, y, px, py, "isflick", flick ? 1 : 0), targets);
        if (flick) {
            // Adds the instances under the lift point to those of the drag. The drag end queued
            // above has its own copy of the list and is not affected.
            Gesture_CollectTargets(kFlick, float(x), float(y), targets, true);
            Queue(kFlick, BuildEventMap(x, y, px, py), targets);
        }
        state = -1;
    }
};

// The drag is not live until the caller passes it to Add.
std::unique_ptr<SingleFinger> StartDrag(int32_t device, int32_t atX, int32_t atY)
{
    auto d = std::make_unique<Drag>();
    d->device = device;
    d->Place(atX, atY, atX, atY);
    return d;
}

// Follows a finished press to see whether more taps come. With the tapCount setting off it holds
// the tap back until a double tap is ruled out; with it on it reports each tap at once with a
// running count.
struct Tap : SingleFinger {
    int32_t tapCount = 0;
    void Update(int64_t now) override;
};

// Covers the second press of a pair. A prompt lift makes it a double tap, while a long hold or a
// large step turns the press into a drag.
struct DoubleTap : Tap {
    void Update(int64_t now) override
    {
        UpdatePosition(now);
        if (Down(device)) {
            if (now - startTime > s_settings.dragTime || Moved() > s_settings.dragDistance) {
                // With tapCount off, the first tap was held back and has to be reported now. With
                // it on, that tap is already out and the Tap still following this finger starts
                // the drag itself.
                if (!s_settings.tapCount) {
                    Add(StartDrag(device, sx, sy), now);
                    // Although the drag was added first, its start event comes after this tap,
                    // because the drag queues nothing until the loop reaches it.
                    QueueAt(kTap, sx, sy, px, py, "tapcount", 1);
                }
                state = -1;
            }
            return;
        }
        QueueAt(kDoubleTap, x, y, px, py);
        state = -1;
    }
};

// Called from Tap::Update with the finger down, so the new gesture gets its first update in the
// same pass.
void StartDoubleTap(int32_t device, int32_t atX, int32_t atY, int64_t now)
{
    auto d = std::make_unique<DoubleTap>();
    d->device = device;
    d->Place(atX, atY, atX, atY);
    Add(std::move(d), now);
}

void Tap::Update(int64_t now)
{
    UpdatePosition(now);
    const bool down = Down(device);
    // Measured from the original press point, which Unknown passed on as the start, to the latest
    // position seen with a finger down.
    const bool near = Inches(x - sx, y - sy) < s_settings.doubleTapDistance;
    if (!s_settings.tapCount) {
        // A lone tap is therefore reported only after doubleTapTime has passed without another
        // press.
        if (now - startTime > s_settings.doubleTapTime) {
            QueueAt(kTap, x, y, px, py, "tapcount", 1);
            state = -1;
        } else if (down) {
            if (near) StartDoubleTap(device, x, y, now);
            else QueueAt(kTap, x, y, px, py, "tapcount", 1);
            // After a press too far away nothing holds the device any more, so Gesture_Update
            // begins a new Unknown for that press in the same call.
            state = -1;
        }
        return;
    }
    // State 0 reports the first tap, 1 waits for another press and 2 waits for that press to lift.
    // Three quick taps in one place give tap counts 1, 2 and 3, with a double tap raised at the
    // second lift.
    switch (state) {
    case 0:
        tapCount = 1;
        QueueAt(kTap, x, y, px, py, "tapcount", tapCount);
        startTime = now;
        state = 1;
        break;
    case 1:
        if (now - startTime > s_settings.doubleTapTime) {
            state = -1;
        } else if (down) {
            if (near) {
                state = 2;
                // Restarts the clock so that state 2 measures how long this press is held, not the
                // time since the last tap.
                startTime = now;
                // Only the second press gets a DoubleTap, which runs beside this gesture. From the
                // third press on tapCount is above 1 and only the count goes up.
                if (tapCount == 1) StartDoubleTap(device, x, y, now);
            } else {
                state = -1;
            }
        }
        break;
    case 2:
        if (down) {
            if (now - startTime > s_settings.dragTime || Moved() > s_settings.dragDistance) {
                Add(StartDrag(device, sx, sy), now);
                state = -1;
            }
        } else {
            ++tapCount;
            QueueAt(kTap, x, y, px, py, "tapcount", tapCount);
            // Gives the next press a full doubleTapTime, so a run of taps can go on as long as
            // each gap is short enough.
            startTime = now;
            state = 1;
        }
        break;
    default: break;
    }
}

// A fresh press whose meaning is still open. Holding it longer than dragTime, or a single step
// longer than dragDistance, makes it a drag; lifting it before that makes it a tap.
struct Unknown : SingleFinger {
    void Update(int64_t now) override
    {
        UpdatePosition(now);
        if (Down(device)) {
            if (now - startTime > s_settings.dragTime || Moved() > s_settings.dragDistance) {
                Add(StartDrag(device, sx, sy), now);
                state = -1;
            }
            return;
        }
        auto t = std::make_unique<Tap>();
        t->device = device;
        // The tap sits at the last held position but keeps the press point as its start, which Tap
        // compares later presses with.
        t->Place(x, y, sx, sy);
        Add(std::move(t), now);
        state = -1;
    }
};

// The angle of the vector from a to b, in radians from 0 to 2 pi; false when they coincide.
bool AngleBetween(const Sample& a, const Sample& b, float* angle)
{
    const double dx = b.ix - a.ix, dy = b.iy - a.iy;
    const double length = std::sqrt(dx * dx + dy * dy);
    // The angle is left untouched here, so callers must check the result before using it.
    if (length == 0) return false;
    // Measured from the positive y axis, with acos covering half a turn and the sign of dx
    // choosing the other half. With b straight along positive x the angle is pi/2, and along
    // negative x it is 2 pi - pi/2. The clamp keeps a rounding error from giving acos a value
    // outside its domain.
    double theta = std::acos(std::clamp(dy / length, -1.0, 1.0));
    if (dx < 0) theta = 2 * kPi - theta;
    *angle = float(theta);
    return true;
}

// Brings the difference of two angles to the shorter way round. From 6.2 to 0.1 is -6.1, which
// becomes about 0.18. One correction is enough because the inputs lie between 0 and 2 pi.
float Wrap(float d)
{
    if (d > kPi) d -= 2 * kPi;
    else if (d < -kPi) d += 2 * kPi;
    return d;
}

struct TwoFinger : Gesture {
    int32_t trackA = 0, trackB = 0;
    int32_t viewIndex = -1;
    // Set once in Start and not moved by later steps, so all events of the gesture report the
    // starting centre.
    float cx = 0, cy = 0; // midpoint or pivot, window pixels

    // While either track exists its device counts as in use, which stops Gesture_Update from
    // starting an Unknown for that finger.
    bool UsesDevice(int32_t device) const override
    {
        const TouchTrack* a = FindTrack(trackA);
        const TouchTrack* b = FindTrack(trackB);
        return (a && a->device == device) || (b && b->device == device);
    }
    bool UsesTouch(int32_t id) const override { return id == trackA || id == trackB; }
    int32_t FingerCount() const override { return 2; }

    // The life of both kinds: the start in the first update, then a step per
    // frame, and the end once either finger is gone. A finger lifted before
    // the first update still gives the start, and the end follows next frame
    // (its track lives until then).
    void Update(int64_t) final
    {
        const TouchTrack *a, *b;
        const bool live = Tracks(a, b);
        if (state == 0) {
            if (a && b && a->count > 0 && b->count > 0) {
                Begin(a, b);
                state = 1;
            } else {
                // Nothing has been announced at this point, so the gesture ends without a start or
                // an end event.
                state = -1;
            }
        } else if (!live) {
            Finish();
            state = -1;
        } else {
            Step(a, b);
        }
    }
    virtual void Begin(const TouchTrack* a, const TouchTrack* b) = 0;
    virtual void Step(const TouchTrack* a, const TouchTrack* b) = 0;
    virtual void Finish() = 0;

    // The two tracks, or false once either is gone or released.
    bool Tracks(const TouchTrack*& a, const TouchTrack*& b) const
    {
        a = FindTrack(trackA);
        b = FindTrack(trackB);
        return a && b && !a->released && !b->released && a->count > 0 && b->count > 0;
    }

    // Finds the targets and the view from the midpoint of the two fingers. The first kind replaces
    // the list and the others are merged into it.
    void Start(const TouchTrack* a, const TouchTrack* b, std::initializer_list<int32_t> kinds)
    {
        cx = (a->Back(0).x + b->Back(0).x) / 2.0f;
        cy = (a->Back(0).y + b->Back(0).y) / 2.0f;
        bool append = false;
        for (const int32_t kind : kinds) {
            Gesture_CollectTargets(kind, cx, cy, targets, append);
            append = true;
        }
        viewIndex = Window_ViewAt(int32_t(cx), int32_t(cy));
    }

    int32_t BuildEventMap(const char* centre, const char* valueA, double a, const char* valueB, double b) const
    {
        const TouchTrack* ta = FindTrack(trackA);
        const TouchTrack* tb = FindTrack(trackB);
        // An end event normally still finds the lifted finger's track and reports its last
        // position. If the track is gone, the positions are computed from zero and the device is
        // given as -1.
        const Sample sa = ta && ta->count ? ta->Back(0) : Sample{};
        const Sample sb = tb && tb->count ? tb->Back(0) : Sample{};
        const Point ra = RoomPoint(viewIndex, float(sa.x), float(sa.y)), ga = GuiPoint(float(sa.x), float(sa.y));
        const Point rb = RoomPoint(viewIndex, float(sb.x), float(sb.y)), gb = GuiPoint(float(sb.x), float(sb.y));
        const Point rc = RoomPoint(viewIndex, cx, cy), gc = GuiPoint(cx, cy);
        char keys[6][24];
        const char* names[] = {"%sX", "%sY", "raw%sX", "raw%sY", "gui%sX", "gui%sY"};
        // The centre's name goes into the keys, so "midpoint" gives midpointX, rawmidpointX and
        // guimidpointX. A name too long for the 24 bytes would be cut off.
        for (int i = 0; i < 6; ++i) std::snprintf(keys[i], sizeof keys[i], names[i], centre);
        const DSMapTriple triples[] = {
            {"gesture", double(gestureId), nullptr},
            {"touch1", double(ta ? ta->device : -1), nullptr},
            {"touch2", double(tb ? tb->device : -1), nullptr},
            {"posX1", ra.x, nullptr},
            {"posY1", ra.y, nullptr},
            {"rawposX1", double(sa.x), nullptr},
            {"rawposY1", double(sa.y), nullptr},
            {"guiposX1", ga.x, nullptr},
            {"guiposY1", ga.y, nullptr},
            {"posX2", rb.x, nullptr},
            {"posY2", rb.y, nullptr},
            {"rawposX2", double(sb.x), nullptr},
            {"rawposY2", double(sb.y), nullptr},
            {"guiposX2", gb.x, nullptr},
            {"guiposY2", gb.y, nullptr},
            {keys[0], rc.x, nullptr},
            {keys[1], rc.y, nullptr},
            {keys[2], cx, nullptr},
            {keys[3], cy, nullptr},
            {keys[4], gc.x, nullptr},
            {keys[5], gc.y, nullptr},
            {valueA, a, nullptr},
            {valueB, b, nullptr},
        };
        return DS_MapBuild(23, triples);
    }
};

struct Pinch : TwoFinger {
    // Finger distances in inches, at the start and at the last reported or checked step.
    float startDistance = 0, lastDistance = 0;

    int32_t Map(double relative, double absolute) const
    {
        return BuildEventMap("midpoint", "relativescale", relative, "absolutescale", absolute);
    }

    void Begin(const TouchTrack* a, const TouchTrack* b) override
    {
        // Targets are collected for all four kinds, so an instance that handles only one of them
        // still takes part.
        Start(a, b, {kPinchIn, kPinchOut, kPinchStart, kPinchEnd});
        startDistance = lastDistance = float(Inches(b->Back(0).x - a->Back(0).x, b->Back(0).y - a->Back(0).y));
        Queue(kPinchStart, Map(1, 1), targets);
    }
    void Finish() override { Queue(kPinchEnd, Map(1, 1), targets); }
    void Step(const TouchTrack* a, const TouchTrack* b) override
    {
        // Compares the two newest samples in window pixels. The count test keeps a track with a
        // single sample from being compared with an empty slot.
        auto moved = [](const TouchTrack* t) {
            return t->count > 1 && (t->Back(0).x != t->Back(1).x || t->Back(0).y != t->Back(1).y);
        };
        if (!moved(a) && !moved(b)) return;
        const float d = float(Inches(b->Back(0).x - a->Back(0).x, b->Back(0).y - a->Back(0).y));
        // The ratio below cannot be formed from a distance of zero.
        if (!(lastDistance > 0)) return;
        const double relative = d / lastDistance;
        // With a start of 2 inches, a last distance of 3 and a current one of 4.5, relative is 1.5
        // and absolute 2.25.
        const double absolute = startDistance != 0 ? d / startDistance : 1.0;
        lastDistance = d;
        // Fingers that move together keep their distance, so relative is exactly 1 and no event is
        // queued.
        if (relative > 1) Queue(kPinchOut, Map(relative, absolute), targets);
        else if (relative < 1) Queue(kPinchIn, Map(relative, absolute), targets);
    }
};

struct Rotate : TwoFinger {
    // Held in radians and turned into degrees when an event is built. The total sums the signed
    // steps, so it can go beyond a full turn.
    float startAngle = 0, lastAngle = 0, total = 0;

    int32_t Map(double relative, double absolute) const
    {
        return BuildEventMap("pivot", "relativeangle", relative, "absoluteangle", absolute);
    }

    void Begin(const TouchTrack* a, const TouchTrack* b) override
    {
        Start(a, b, {kRotating, kRotateStart, kRotateEnd});
        float theta = 0;
        if (AngleBetween(a->Back(0), b->Back(0), &theta)) startAngle = lastAngle = theta;
        Queue(kRotateStart, Map(0, 0), targets);
    }
    void Finish() override { Queue(kRotateEnd, Map(0, total * kDegrees), targets); }
    void Step(const TouchTrack* a, const TouchTrack* b) override
    {
        float theta = 0;
        if (!AngleBetween(a->Back(0), b->Back(0), &theta) || theta == lastAngle) return;
        // Without the wrap, a small turn across the zero direction would count as almost a full
        // turn the other way.
        const float c = Wrap(theta - lastAngle);
        total += c;
        lastAngle = theta;
        Queue(kRotating, Map(c * kDegrees, total * kDegrees), targets);
    }
};

// ---- detection of two-finger gestures -----------------------------------------------------------

// Whether a pair is already taken: by a gesture of the same kind over both
// tracks, or by any two-finger gesture over one of them only.
template <typename Kind>
bool PairTaken(const TouchTrack& a, const TouchTrack& b)
{
    for (const auto& g : s_rec.gestures) {
        if (g->state == -1) continue;
        const bool ua = g->UsesTouch(a.id), ub = g->UsesTouch(b.id);
        // A pair may carry a pinch and a rotation at the same time, so only a gesture of the same
        // kind blocks it.
        if (ua && ub && dynamic_cast<const Kind*>(g.get())) return true;
        // Exactly one shared finger means that finger already belongs to another pair, and it must
        // not join a second one.
        if (g->FingerCount() >= 2 && ua != ub) return true;
    }
    return false;
}

// Accepts a pair when a finger has travelled far enough and the motion runs along the line between
// the fingers, either closing or opening the gap.
bool PinchQualifies(const TouchTrack& a, const TouchTrack& b)
{
    auto travel = [](const TouchTrack& t, double* dx, double* dy) {
        *dx = t.count ? t.Back(0).ix - t.first.ix : 0;
        *dy = t.count ? t.Back(0).iy - t.first.iy : 0;
        return std::sqrt(*dx * *dx + *dy * *dy);
    };
    double dax, day, dbx, dby;
    const double la = travel(a, &dax, &day), lb = travel(b, &dbx, &dby);
    if (!(la > s_settings.pinchDistance) && !(lb > s_settings.pinchDistance)) return false;
    // Unit vector from a to b, or zero when the fingers coincide, which avoids dividing by a zero
    // length.
    double ux = b.Back(0).ix - a.Back(0).ix, uy = b.Back(0).iy - a.Back(0).iy;
    const double lu = std::sqrt(ux * ux + uy * uy);
    ux = lu > 0 ? ux / lu : 0;
    uy = lu > 0 ? uy / lu : 0;
    const double towards = Cos(s_settings.pinchAngleTowards), away = -Cos(s_settings.pinchAngleAway);
    // Cosine of the angle between a finger's travel and the direction of the other finger: 1 is
    // straight towards it and -1 straight away. The sign is flipped for b because its partner lies
    // the opposite way.
    const double ta = la > 0 ? (dax * ux + day * uy) / la : 0;
    const double tb = lb > 0 ? -(dbx * ux + dby * uy) / lb : 0;
    // With an angle of 45 degrees on both sides the limits are about 0.71 and -0.71, so travel 30
    // degrees off the line, at 0.87, qualifies.
    auto pinching = [&](double t) { return t > towards || t < away; };
    // A finger that has travelled less than a thousandth of an inch counts as still, and the other
    // one is then judged alone.
    const bool movesA = la >= 0.001, movesB = lb >= 0.001;
    if (movesA && movesB) {
        // Cosine between the two travels. It must be close enough to -1, so two fingers sweeping
        // the same way are not taken for a pinch.
        const double opposed = (dax * dbx + day * dby) / (la * lb);
        return opposed < -Cos(s_settings.pinchOppositionAngle) && (pinching(ta) || pinching(tb));
    }
    if (movesA) return pinching(ta);
    if (movesB) return pinching(tb);
    return false;
}

// Walks both histories back from the newest samples and adds up the angle changes. The pair
// qualifies when the turn is larger than rotateAngle and the history examined reaches back at
// least rotateTime.
bool RotationQualifies(const TouchTrack& a, const TouchTrack& b, int64_t now)
{
    const int64_t since = now - s_settings.rotateTime;
    int32_t ka = 0, kb = 0;
    bool haveReference = false;
    float previous = 0, t = 0;
    int64_t oldest = now;
    while (ka < a.count && kb < b.count) {
        const Sample& sa = a.Back(ka);
        const Sample& sb = b.Back(kb);
        if (sa.time < since && sb.time < since) break;
        oldest = std::min(sa.time, sb.time);
        float theta = 0;
        if (AngleBetween(sa, sb, &theta)) {
            // The first usable pair only sets the angle that the next older one is compared with.
            if (haveReference) {
                const float d = Wrap(theta - previous);
                // Stops where the sum would change sign, so that a turn the other way further back
                // does not mix with the latest one.
                if ((t > 0 && t + d < 0) || (t < 0 && t + d > 0)) break;
                t += d;
            }
            haveReference = true;
            previous = theta;
        }
        // Steps back in whichever track has the newer sample, or in both when the times are equal,
        // so that samples close in time are compared even if one finger came down later.
        if (sa.time >= sb.time) ++ka;
        if (sb.time >= sa.time) ++kb;
    }
    if (ka < a.count && kb < b.count) oldest = std::min(a.Back(ka).time, b.Back(kb).time);
    // The walk goes backwards in time, so the sign of t is reversed. Only its size matters here.
    return oldest <= since && std::fabs(t) > s_settings.rotateAngle / kDegrees;
}

// The template parameter hides the Kind enum inside this function and names a gesture class
// instead.
template <typename Kind>
void DetectPairs(int64_t now, bool (*qualifies)(const TouchTrack&, const TouchTrack&, int64_t))
{
    const size_t n = s_rec.tracks.size();
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = i + 1; j < n; ++j) {
            const TouchTrack& a = *s_rec.tracks[i];
            const TouchTrack& b = *s_rec.tracks[j];
            if (a.released || b.released || a.count == 0 || b.count == 0) continue;
            // PairTaken also sees gestures added earlier in these loops, so with three fingers
            // down one finger does not end up in two different pairs.
            if (PairTaken<Kind>(a, b) || !qualifies(a, b, now)) continue;
            auto g = std::make_unique<Kind>();
            g->trackA = a.id;
            g->trackB = b.id;
            // The first update, and with it the start event, comes in the next call of
            // Gesture_Update.
            Add(std::move(g), now);
        }
    }
}

int32_t CountGestureObjects()
{
    int32_t n = 0;
    // kRotateEnd is the loop's limit and so has to stay the highest Kind.
    for (int32_t k = 0; k <= kRotateEnd; ++k)
        n += ObjectLists_Count(EVENT_GESTURE, k) + ObjectLists_Count(EVENT_GESTURE, k + 64);
    return n;
}

// Runs at the start of the next working update, so the maps and target lists stay valid through
// delivery and until then. The records go too, as they point into the events.
void FreeEvents()
{
    for (const QueuedEvent& e : s_rec.events)
        if (e.map >= 0) DS_MapDestroy(e.map);
    s_rec.events.clear();
    s_rec.records.clear();
}

void UpdateTracks(int64_t now)
{
    auto& tracks = s_rec.tracks;
    // Done before new lifts are marked, so a track released in this call survives until the next
    // one and two-finger gestures can still report its last position.
    tracks.erase(std::remove_if(tracks.begin(), tracks.end(), [](const auto& t) { return t->released; }),
                 tracks.end());
    for (auto& t : tracks) {
        if (Down(t->device)) t->Add(MakeSample(now, Input_GetDeviceX(t->device), Input_GetDeviceY(t->device)));
        else t->released = true;
    }
    for (int32_t d = 0; d < kInputDevices; ++d) {
        if (!Down(d)) continue;
        const bool tracked = std::any_of(tracks.begin(), tracks.end(),
                                         [d](const auto& t) { return t->device == d && !t->released; });
        if (tracked) continue;
        auto t = std::make_unique<TouchTrack>();
        t->device = d;
        // A new id for each press means that a gesture holding an old id finds nothing, rather
        // than a later press on the same device.
        t->id = s_rec.nextTrackId++;
        t->first = MakeSample(now, Input_GetDeviceX(d), Input_GetDeviceY(d));
        t->Add(t->first);
        tracks.push_back(std::move(t));
    }
}

// ---- builtins ---------------------------------------------------------------------------------------

template <int64_t GestureSettings::*Field>
void F_SetTime(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const double micro = Arg_GetReal(a.get(), 0) * 1000000.0;
    // Takes seconds, so 0.5 is stored as 500000. The clamp keeps the value inside the range of
    // int64_t, where the cast is defined, and NaN or infinity is stored as 0.
    s_settings.*Field = std::isfinite(micro) ? int64_t(std::clamp(micro, -9.0e18, 9.0e18)) : 0;
}

template <int64_t GestureSettings::*Field>
void F_GetTime(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_AssignReal(&result, double(s_settings.*Field) / 1000000.0);
}

template <float GestureSettings::*Field>
void F_SetValue(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    // Stored as given, with no range check or unit conversion.
    s_settings.*Field = Arg_GetFloat(a.get(), 0);
}

template <float GestureSettings::*Field>
void F_GetValue(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_AssignReal(&result, s_settings.*Field);
}

void F_SetTapCount(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    s_settings.tapCount = Arg_GetBool(a.get(), 0);
}

void F_GetTapCount(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_AssignReal(&result, s_settings.tapCount ? 1 : 0);
}

} // namespace

// Hands out the live settings, so a change through the reference affects gestures already under
// way.
GestureSettings& Gesture_Settings() { return s_settings; }

void Gesture_Update()
{
    // Counted once and then kept until Gesture_FreeAll resets it, so handlers registered in
    // between do not change the number.
    if (s_rec.gestureObjects < 0) s_rec.gestureObjects = CountGestureObjects();
    if (s_rec.gestureObjects == 0) return;
    const int64_t now = Timing_Microseconds();
    FreeEvents();
    // Has to come before the gestures are stepped, because pinches and rotations read this frame's
    // samples and release marks.
    UpdateTracks(now);

    // Gestures made by an update join the list and are updated in this loop too.
    for (size_t i = 0; i < s_rec.gestures.size(); ++i) {
        // Looked up by index each time round because an Update may append to the list and move its
        // storage. The gesture itself does not move.
        Gesture* g = s_rec.gestures[i].get();
        g->Update(now);
        g->lastTime = now;
    }

    // Built once the queue is complete, since the records point into the events, which must then
    // stay unchanged until FreeEvents.
    s_rec.records.reserve(s_rec.events.size());
    for (const QueuedEvent& e : s_rec.events)
        s_rec.records.push_back(GestureEventRecord{e.kind, e.map, e.targets.data(), int32_t(e.targets.size())});
    Gesture_DeliverEvents(s_rec.records.data(), int32_t(s_rec.records.size()));

    auto& list = s_rec.gestures;
    // Comes before the check for unclaimed devices, so a finger whose gesture has just ended can
    // get a new one in this call.
    list.erase(std::remove_if(list.begin(), list.end(), [](const auto& g) { return g->state == -1; }), list.end());

    for (int32_t d = 0; d < kInputDevices; ++d) {
        if (!Down(d)) continue;
        // A Tap still waiting for another press keeps its device claimed, so the next press goes
        // to that Tap and not to a new Unknown.
        if (std::any_of(list.begin(), list.end(), [d](const auto& g) { return g->UsesDevice(d); })) continue;
        auto u = std::make_unique<Unknown>();
        u->device = d;
        u->Place(Input_GetDeviceX(d), Input_GetDeviceY(d), Input_GetDeviceX(d), Input_GetDeviceY(d));
        Add(std::move(u), now);
    }

    // The lambda only drops the time argument, which PinchQualifies does not need.
    DetectPairs<Pinch>(now, [](const TouchTrack& a, const TouchTrack& b, int64_t) { return PinchQualifies(a, b); });
    DetectPairs<Rotate>(now, &RotationQualifies);
}

void Gesture_FreeAll()
{
    FreeEvents();
    s_rec.gestures.clear();
    s_rec.tracks.clear();
    // Makes the next Gesture_Update count the handlers again. The settings and the id counters are
    // kept.
    s_rec.gestureObjects = -1;
}

int32_t Gesture_ActiveCount() { return int32_t(s_rec.gestures.size()); }
int32_t Gesture_TrackCount() { return int32_t(s_rec.tracks.size()); }

void Gesture_RegisterBuiltins()
{
    // The template argument selects the settings field at compile time. Time fields go through the
    // pair that converts to and from seconds, the others through the pair that passes the value on
    // unscaled.
    Code_Function_Add("gesture_drag_time", F_SetTime<&GestureSettings::dragTime>, 1);
    Code_Function_Add("gesture_drag_distance", F_SetValue<&GestureSettings::dragDistance>, 1);
    Code_Function_Add("gesture_flick_speed", F_SetValue<&GestureSettings::flickSpeed>, 1);
    Code_Function_Add("gesture_double_tap_time", F_SetTime<&GestureSettings::doubleTapTime>, 1);
    Code_Function_Add("gesture_double_tap_distance", F_SetValue<&GestureSettings::doubleTapDistance>, 1);
    Code_Function_Add("gesture_pinch_distance", F_SetValue<&GestureSettings::pinchDistance>, 1);
    Code_Function_Add("gesture_pinch_angle_towards", F_SetValue<&GestureSettings::pinchAngleTowards>, 1);
    Code_Function_Add("gesture_pinch_angle_away", F_SetValue<&GestureSettings::pinchAngleAway>, 1);
    Code_Function_Add("gesture_rotate_time", F_SetTime<&GestureSettings::rotateTime>, 1);
    Code_Function_Add("gesture_rotate_angle", F_SetValue<&GestureSettings::rotateAngle>, 1);
    Code_Function_Add("gesture_tap_count", F_SetTapCount, 1);
    Code_Function_Add("gesture_get_drag_time", F_GetTime<&GestureSettings::dragTime>, 0);
    Code_Function_Add("gesture_get_drag_distance", F_GetValue<&GestureSettings::dragDistance>, 0);
    Code_Function_Add("gesture_get_flick_speed", F_GetValue<&GestureSettings::flickSpeed>, 0);
    Code_Function_Add("gesture_get_double_tap_time", F_GetTime<&GestureSettings::doubleTapTime>, 0);
    Code_Function_Add("gesture_get_double_tap_distance", F_GetValue<&GestureSettings::doubleTapDistance>, 0);
    Code_Function_Add("gesture_get_pinch_distance", F_GetValue<&GestureSettings::pinchDistance>, 0);
    Code_Function_Add("gesture_get_pinch_angle_towards", F_GetValue<&GestureSettings::pinchAngleTowards>, 0);
    Code_Function_Add("gesture_get_pinch_angle_away", F_GetValue<&GestureSettings::pinchAngleAway>, 0);
    Code_Function_Add("gesture_get_rotate_time", F_GetTime<&GestureSettings::rotateTime>, 0);
    Code_Function_Add("gesture_get_rotate_angle", F_GetValue<&GestureSettings::rotateAngle>, 0);
    Code_Function_Add("gesture_get_tap_count", F_GetTapCount, 0);
}
