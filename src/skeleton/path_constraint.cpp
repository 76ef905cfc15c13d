/*
 * Places a row of bones along a path of Bezier curves and turns them to follow it.
 * spPathConstraint_update works in stages: it computes the path's world vertices, measures running
 * lengths, works out the gap from each bone to the next, turns each distance into a point and an
 * angle, and only then moves the bones. The stages hand their results on through the constraint's
 * scratch arrays, which stay allocated between updates. Bones are changed in the world matrix
 * alone and marked so that their applied values are worked out again later.
 */
#include "skeleton/path_constraint.h"

#include <cmath>

#include "skeleton/bone_math.h"
#include "skeleton/kit_internal.h"
#include "skeleton/skeleton.h"

using namespace bone_math;

namespace {

// Each curve's length is summed over this many equal pieces of its
// parameter, each by five-point Gauss-Legendre quadrature of the speed.
constexpr int kPieces = 8;
// Nodes lie on the range -1 to 1 and the weights add up to 2, so Length shifts the nodes into its
// own range and multiplies the sum by half that range's width.
constexpr double kGaussNodes[5] = {-0.9061798459386640, -0.5384693101056831, 0, 0.5384693101056831, 0.9061798459386640};
constexpr double kGaussWeights[5] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889, 0.4786286704993665, 0.2369268850561891};

// One cubic Bezier curve of the path.
struct Curve {
    // The start point, its out handle, the end point's in handle and the end point.
    double x0, y0, x1, y1, x2, y2, x3, y3;

    void At(double t, double& x, double& y) const
    {
        const double u = 1 - t;
        const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
        x = a * x0 + b * x1 + c * x2 + d * x3;
        y = a * y0 + b * y1 + c * y2 + d * y3;
    }
    void Derivative(double t, double& x, double& y) const
    {
        const double u = 1 - t;
        const double a = 3 * u * u, b = 6 * u * t, c = 3 * t * t;
        x = a * (x1 - x0) + b * (x2 - x1) + c * (x3 - x2);
        y = a * (y1 - y0) + b * (y2 - y1) + c * (y3 - y2);
    }
    double Speed(double t) const
    {
        double x, y;
        Derivative(t, x, y);
        return std::sqrt(x * x + y * y);
    }
    // Arc length between two parameters. With a constant speed of 6 from 0 to 0.5, the weighted
    // sum is 12 and half the width is 0.25, giving 3.
    double Length(double from, double to) const
    {
        const double half = (to - from) / 2, middle = (to + from) / 2;
        double sum = 0;
        for (int i = 0; i < 5; ++i) sum += kGaussWeights[i] * Speed(middle + half * kGaussNodes[i]);
        return sum * half;
    }
    // The tangent's angle at t; where the speed vanishes (a handle on its
    // point) the direction toward the farther control points.
    double Angle(double t) const
    {
        double x, y;
        Derivative(t, x, y);
        if (x == 0 && y == 0) {
            if (t < 0.5) x = x2 - x0, y = y2 - y0;
            else x = x3 - x1, y = y3 - y1;
            // Still no direction: fall back to the chord. If that is zero too, atan2(0, 0) gives
            // angle 0.
            if (x == 0 && y == 0) x = x3 - x0, y = y3 - y0;
        }
        return std::atan2(y, x);
    }
};

struct PathShape {
    const float* world; // x, y per vertex: in handle, point, out handle per point
    int points;
    int curves;
    bool closed;

    Curve CurveAt(int i) const
    {
        // The remainder joins a closed path to its start. With 3 points there are 9 vertices, and
        // curve 2 uses vertices 7, 8, 0 and 1, ending on the first point.
        auto vertex = [&](int v) {
            v %= points * 3;
            return world + v * 2;
        };
        const float* p0 = vertex(i * 3 + 1);
        const float* p1 = vertex(i * 3 + 2);
        const float* p2 = vertex(i * 3 + 3);
        const float* p3 = vertex(i * 3 + 4);
        return {p0[0], p0[1], p1[0], p1[1], p2[0], p2[1], p3[0], p3[1]};
    }
};

// The parameter where the arc length from the curve's start is `length`,
// given the running lengths at the ends of its pieces.
double ParameterAt(const Curve& curve, const float* pieceEnds, double length)
{
    int piece = 0;
    while (piece < kPieces - 1 && length > pieceEnds[piece]) ++piece;
    // Piece ends count from the curve's start, so the previous end is where this piece begins.
    const double start = piece > 0 ? pieceEnds[piece - 1] : 0;
    const double from = static_cast<double>(piece) / kPieces, to = static_cast<double>(piece + 1) / kPieces;
    const double span = pieceEnds[piece] - start;
    double low = from, high = to;
    // First guess: the length is taken as spread evenly over the piece. A piece without length
    // answers its start.
    double t = span > 0 ? from + (length - start) / span * (to - from) : from;
    // Newton's method on the arc length, kept inside the piece by bisection.
    for (int i = 0; i < 12; ++i) {
        const double error = start + curve.Length(from, t) - length;
        if (std::fabs(error) < 1e-9) break;
        // Length grows with t, so the sign of the error tells which side of t the answer is on and
        // narrows the bracket.
        if (error > 0) high = t;
        else low = t;
        const double speed = curve.Speed(t);
        double next = speed > 0 ? t - error / speed : (low + high) / 2;
        // Written as a negation so that a NaN step also falls back to the middle of the bracket.
        if (!(next > low && next < high)) next = (low + high) / 2;
        t = next;
    }
    return t;
}

} // namespace

void spPathConstraint_disposeScratch(spPathConstraint* self)
{
    // Arrays not yet created are null, which the dispose function accepts; the pointers are
    // cleared so that a later update can create them afresh.
    spFloatArray_dispose(self->world);
    spFloatArray_dispose(self->spaces);
    spFloatArray_dispose(self->points);
    spFloatArray_dispose(self->lengths);
    spFloatArray_dispose(self->segments);
    self->world = self->spaces = self->points = self->lengths = self->segments = nullptr;
}

void spPathConstraint_update(spPathConstraint* self)
{
    spSlot* slot = self->target;
    spAttachment* attachment = slot ? slot->attachment : nullptr;
    if (!attachment || attachment->type != SP_ATTACHMENT_PATH) return;
    if (self->mixRotate == 0 && self->mixX == 0 && self->mixY == 0) return;
    auto* path = reinterpret_cast<spPathAttachment*>(attachment);
    const spPathConstraintData* data = self->data;
    const int bones = self->bonesCount;
    const int length = path->super.worldVerticesLength;
    // Six floats make one point: x and y for the in handle, the point and the out handle. So 24
    // floats are 4 points, giving 3 curves when open and 4 when closed.
    PathShape shape{nullptr, length / 6, 0, path->closed != 0};
    shape.curves = shape.closed ? shape.points : shape.points - 1;
    if (shape.curves < 1 || bones < 1) return;
    // Without constant speed the setup lengths are read once per curve below, so there must be at
    // least that many.
    if (!path->constantSpeed && path->lengthsLength < shape.curves) return;
    // Creates the array on first use. The second call matters even then, because creation can
    // succeed without getting room for the items.
    auto ensure = [](spFloatArray*& array, int size) {
        if (!array && !(array = spFloatArray_create(size))) return false;
        return spFloatArray_ensure(array, size);
    };
    // One place more than there are bones: the chain modes aim the last bone at the place after
    // it.
    if (!ensure(self->world, length) || !ensure(self->spaces, bones + 1) || !ensure(self->points, (bones + 1) * 3) || !ensure(self->lengths, shape.curves) ||
        !ensure(self->segments, shape.curves * kPieces))
        return;
    spVertexAttachment_computeWorldVertices(&path->super, slot, 0, length, self->world->items, 0, 2);
    shape.world = self->world->items;
    // Running lengths at the ends of the curves (and of their pieces).
    float* ends = self->lengths->items;
    float* pieceEnds = self->segments->items;
    double total = 0;
    for (int i = 0; i < shape.curves; ++i) {
        if (path->constantSpeed) {
            const Curve curve = shape.CurveAt(i);
            // Piece lengths restart at 0 for each curve, while ends runs on over the whole path.
            // The search below first finds the curve in ends, then passes the rest of the distance
            // to ParameterAt.
            double within = 0;
            for (int p = 0; p < kPieces; ++p) {
                within += curve.Length(static_cast<double>(p) / kPieces, static_cast<double>(p + 1) / kPieces);
                pieceEnds[i * kPieces + p] = static_cast<float>(within);
            }
            total += within;
        } else {
            // The setup lengths are running totals already, so they are taken as they stand and
            // not added up.
            total = path->lengths[i];
        }
        ends[i] = static_cast<float>(total);
    }
    // Where each bone (and, for the chain modes, the end of the last) goes.
    float* spaces = self->spaces->items;
    float boneLengths = 0;
    for (int i = 0; i < bones; ++i) {
        const spBone* bone = self->bones[i];
        // A bone's length in the pose is its setup length times the length of its world x axis.
        boneLengths += bone->data->length * std::sqrt(bone->a * bone->a + bone->c * bone->c);
    }
    for (int i = 0; i < bones; ++i) {
        const spBone* bone = self->bones[i];
        const float boneLength = bone->data->length * std::sqrt(bone->a * bone->a + bone->c * bone->c);
        // With a path of length 200, a percent spacing of 0.25 gives gaps of 50. A proportional
        // spacing of 1 over bones of length 30 and 10 gives gaps of 150 and 50.
        switch (data->spacingMode) {
        case SP_SPACING_MODE_LENGTH: spaces[i] = boneLength + self->spacing; break;
        case SP_SPACING_MODE_FIXED: spaces[i] = self->spacing; break;
        case SP_SPACING_MODE_PERCENT: spaces[i] = self->spacing * static_cast<float>(total); break;
        case SP_SPACING_MODE_PROPORTIONAL: spaces[i] = boneLengths > 0 ? boneLength / boneLengths * self->spacing * static_cast<float>(total) : 0; break;
        }
    }
    double place = self->position;
    if (data->positionMode == SP_POSITION_MODE_PERCENT) place *= total;
    float* points = self->points->items;
    for (int i = 0; i <= bones; ++i) {
        double x = 0, y = 0, angle = 0;
        double at = place;
        if (shape.closed && total > 0) {
            // fmod keeps the sign of its input, so a negative distance needs one more length: on a
            // path of 100, -30 becomes 70.
            at = std::fmod(at, total);
            if (at < 0) at += total;
        }
        // A NaN would pass both range tests below and reach the curve search, so it is caught
        // here, together with a path of no length; both use the path's start.
        if (!std::isfinite(at) || total <= 0) {
            const Curve curve = shape.CurveAt(0);
            curve.At(0, x, y);
            angle = curve.Angle(0);
        } else if (at < 0 || at > total) {
            // Past an open path's end: straight on along its tangent.
            const bool before = at < 0;
            const Curve curve = shape.CurveAt(before ? 0 : shape.curves - 1);
            curve.At(before ? 0 : 1, x, y);
            angle = curve.Angle(before ? 0 : 1);
            // Negative before the start, so the same sum walks backward along the tangent there
            // and forward past the end.
            const double beyond = before ? at : at - total;
            x += std::cos(angle) * beyond;
            y += std::sin(angle) * beyond;
        } else {
            int curveIndex = 0;
            while (curveIndex < shape.curves - 1 && at > ends[curveIndex]) ++curveIndex;
            const double start = curveIndex > 0 ? ends[curveIndex - 1] : 0;
            const Curve curve = shape.CurveAt(curveIndex);
            double t;
            if (path->constantSpeed) {
                t = ParameterAt(curve, pieceEnds + curveIndex * kPieces, at - start);
            } else {
                const double span = ends[curveIndex] - start;
                t = span > 0 ? (at - start) / span : 0;
            }
            // The running lengths are rounded to float, so t can land slightly outside the curve.
            t = t < 0 ? 0 : (t > 1 ? 1 : t);
            curve.At(t, x, y);
            angle = curve.Angle(t);
        }
        points[i * 3] = static_cast<float>(x);
        points[i * 3 + 1] = static_cast<float>(y);
        points[i * 3 + 2] = static_cast<float>(angle);
        // The place after the last bone has no gap of its own.
        if (i < bones) place += spaces[i];
    }
    const bool chain = data->rotateMode != SP_ROTATE_MODE_TANGENT;
    const float offset = data->offsetRotation * kDegRad;
    for (int i = 0; i < bones; ++i) {
        spBone* bone = self->bones[i];
        const float* point = points + i * 3;
        bone->worldX += (point[0] - bone->worldX) * self->mixX;
        bone->worldY += (point[1] - bone->worldY) * self->mixY;
        if (self->mixRotate != 0) {
            float angle = point[2];
            if (chain) {
                // The direction runs between the two places on the path, not from the bone's mixed
                // position.
                const float dx = point[3] - point[0], dy = point[4] - point[1];
                angle = std::atan2(dy, dx);
                if (data->rotateMode == SP_ROTATE_MODE_CHAIN_SCALE) {
                    const float boneLength = bone->data->length * std::sqrt(bone->a * bone->a + bone->c * bone->c);
                    if (boneLength > 0.0001f) {
                        // The mix blends the stretch from 1: a bone of length 50 with a gap of 75
                        // at mix 0.5 gets (1.5 - 1) * 0.5 + 1 = 1.25. Only the x axis column is
                        // scaled, so the bone's width stays.
                        const float s = (std::sqrt(dx * dx + dy * dy) / boneLength - 1) * self->mixRotate + 1;
                        bone->a *= s;
                        bone->c *= s;
                    }
                }
            }
            // The mix scales the wrapped difference, not the raw one: half of a raw 350 degrees is
            // 175, but half of the equal turn of -10 is -5.
            Turn(bone, WrapRadians(angle + offset - std::atan2(bone->c, bone->a)) * self->mixRotate);
        }
        // The matrix no longer matches the applied local values; spSkeleton_updateWorldTransform
        // recomputes them for active bones with this flag cleared.
        bone->appliedValid = 0;
    }
}
