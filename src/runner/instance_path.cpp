// Instances following path resources: starting a path and the per-step advance
// with its end actions and the orientation, scale and origin transform. These
// CInstance members live in the runner because the path table does.
#include <cmath>

#include "world/instance.h"
#include "runner/path.h"

namespace
{

constexpr float kPathDegreesPi = 3.1415927f;

enum : int32_t { END_STOP = 0, END_RESTART = 1, END_CONTINUE = 2, END_REVERSE = 3 };

// The path's rotation and scale as the placement applies them.
struct PathTransform {
    float c, s, k;

    explicit PathTransform(const CPathAndTimeline& p)
    {
        const float theta = p.path_orientation * kPathDegreesPi / 180.0f;
        c = std::cos(theta);
        s = std::sin(theta);
        k = p.path_scale;
    }
    // (dx, dy) rotated and scaled into room space.
    float X(float dx, float dy) const { return (dx * c + dy * s) * k; }
    float Y(float dx, float dy) const { return (dy * c - dx * s) * k; }
};

} // namespace

void CInstance::StartPath(int32_t path, float speed, float scale, float orientation, bool relative, int32_t endAction)
{
    SetPathIndex(path);
    if (path < 0) return;
    const CPath* p = Path_Data(path);
    if (p && p->GetLength() > 0) {
        SetPathSpeed(speed);
        const float start = speed >= 0 ? 0.0f : 1.0f;
        SetPathPosition(start);
        SetPathPositionPrevious(start);
        SetPathScale(scale);
        if (scale >= 0) { // a NaN scale is refused like a negative one
            SetPathOrientation(orientation);
            SetPathEndAction(endAction);
            if (relative) {
                SetPathOriginX(x);
                SetPathOriginY(y);
            } else {
                const PathPoint at = p->GetPosition(path_state->path_speed < 0 ? 1.0f : 0.0f);
                SetPosition(at.x, at.y);
                SetPathOriginX(p->XPosition(0));
                SetPathOriginY(p->YPosition(0));
            }
            return;
        }
    }
    // No such path, an empty one or a negative scale: the instance follows nothing.
    SetPathIndex(-1);
}

bool CInstance::UpdatePath()
{
    CPathAndTimeline* st = path_state;
    if (!st) return false;
    // Kept for the placement even when the end action below stops following it.
    const CPath* path = Path_Data(st->path_index);
    if (!path) return false;
    const float length = path->GetLength();
    if (!(length > 0)) return false;

    // Advance by the speed, scaled by the point's speed factor, in fractions of the length.
    const PathPoint here = path->GetPosition(st->path_position);
    SetPathPosition(st->path_position + st->path_speed * here.speed / (st->path_scale * 100.0f) / length);

    const PathTransform tr(*st);
    bool ended = false;
    float a = st->path_position;
    if (a >= 1 || a <= 0) {
        ended = st->path_speed != 0;
        const bool atStart = a < 0 || (a == 0 && st->path_speed < 0);
        const bool atEnd = a > 1 || (a == 1 && st->path_speed > 0);
        switch (st->path_endaction) {
        case END_STOP:
            if (atStart || atEnd) {
                SetPathPosition(atStart ? 0.0f : 1.0f);
                SetPathIndex(-1);
            }
            break;
        case END_RESTART:
            if (atStart)
                a += 1;
            else if (atEnd)
                a -= 1;
            SetPathPosition(a);
            break;
        case END_CONTINUE: {
            // One lap moves the origin by the path's end-to-start offset.
            const float ex = path->XPosition(1) - path->XPosition(0);
            const float ey = path->YPosition(1) - path->YPosition(0);
            const float ox = tr.X(ex, ey), oy = tr.Y(ex, ey);
            if (atStart) {
                SetPathOriginX(st->path_origin_x - ox);
                SetPathOriginY(st->path_origin_y - oy);
                a += 1;
            } else if (atEnd) {
                SetPathOriginX(st->path_origin_x + ox);
                SetPathOriginY(st->path_origin_y + oy);
                a -= 1;
            }
            SetPathPosition(a);
            break;
        }
        case END_REVERSE:
            if (atStart) {
                a = 0.0f - a; // a is 0 here after the clamp; no negative zero
                SetPathSpeed(std::fabs(st->path_speed));
            } else if (atEnd) {
                SetPathSpeed(-std::fabs(st->path_speed));
                a = 2 - a;
            }
            SetPathPosition(a);
            break;
        default:
            SetPathPosition(1);
            SetPathIndex(-1);
            break;
        }
    }

    // Place: the path's offset from point 0, rotated, scaled and moved to the origin.
    const float t = st->path_position;
    const float dx = path->XPosition(t) - path->XPosition(0);
    const float dy = path->YPosition(t) - path->YPosition(0);
    const float nx = tr.X(dx, dy) + st->path_origin_x;
    const float ny = tr.Y(dx, dy) + st->path_origin_y;

    // The motion fields show the path's direction while the instance itself stands still.
    if (nx - x != hspeed) {
        hspeed = nx - x;
        UpdateDirectionAndSpeed();
    }
    if (ny - y != vspeed) {
        vspeed = ny - y;
        UpdateDirectionAndSpeed();
    }
    if (speed != 0) {
        speed = 0;
        UpdateHVSpeed();
    }
    SetPosition(nx, ny);
    return ended;
}
