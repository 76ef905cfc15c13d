// The gesture recogniser: the pointer devices 0..9 (the mouse's left button
// or a touch pointer each) become taps, double taps, drags with flicks,
// two-finger pinches and rotations. Every recognised step is queued as a
// Gesture event with a ds_map payload and delivered at the end of the frame's
// update, first to the instances under the gesture's point that have the
// local event, then to every instance of the objects with the global one.
// Distances are in inches on the display, times in microseconds.
//
// Invariants:
// - With no object using any gesture event nothing is tracked or made.
// - A frame's event records and their maps live until the next update (or
//   Gesture_FreeAll); a gesture lives until its state becomes -1.
// - Main thread only.
#pragma once

#include <cstdint>

struct GestureSettings {
    int64_t doubleTapTime = 100000; // microseconds
    float doubleTapDistance = 0.1f; // inches
    int64_t dragTime = 160000;
    float dragDistance = 0.1f;
    float flickSpeed = 2.0f;        // inches per second
    float pinchDistance = 0.1f;
    float pinchAngleTowards = 45.0f; // degrees
    float pinchAngleAway = 45.0f;
    float pinchOppositionAngle = 45.0f;
    int64_t rotateTime = 160000;
    float rotateAngle = 5.0f;
    bool tapCount = true;
};
GestureSettings& Gesture_Settings();

// One frame of recognition at the runtime clock's time (the mouse pass calls it).
void Gesture_Update();
// Destroys every gesture, track and queued record (the end of a run).
void Gesture_FreeAll();
// The gesture_ setters and getters (the interaction family).
void Gesture_RegisterBuiltins();
// Active gestures and touch tracks (tests).
int32_t Gesture_ActiveCount();
int32_t Gesture_TrackCount();
