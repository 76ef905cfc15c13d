// scripts/input/__input_transform_coordinate: a point converted between the
// room, GUI and window coordinate spaces through screen fractions.
#include <cmath>

#include "zedir/library.h"

namespace
{

struct Camera {
    double x = 0, y = 0, w = 0, h = 0, angle = 0;
};

double N(CInstance* st, const VariableSlot& slot)
{
    return hvl::Num(hvl::Get(st, slot));
}

} // namespace

// function __input_transform_coordinate(_x, _y, _in_space, _out_space, _camera = undefined) {
//     static _result = { x: 0, y: 0 };
//     static _windowW = undefined; static _windowH = undefined;
//     static _appSurfW = undefined; static _appSurfH = undefined;
//     static _appSurfDrawL = undefined; static _appSurfDrawT = undefined;
//     static _appSurfDrawW = undefined; static _appSurfDrawH = undefined;
//     static _recacheTime = -infinity;
//     if (_in_space != _out_space) {
//         if ((_in_space == COORD_SPACE_ROOM) || (_out_space == COORD_SPACE_ROOM)) {
//             (the camera: _camera, else view 0's when views are on and view 0 visible, else the whole room)
//         }
//         if ((_in_space == COORD_SPACE_WINDOW) || (_out_space == COORD_SPACE_WINDOW)) {
//             (the rectangle the application surface is drawn in: read again at once for a new surface
//              size, and 200 ms after a new window size)
//         }
//         switch (_in_space) { (to fractions u, v; "Unhandled input coordinate system (" otherwise) }
//         switch (_out_space) { (from fractions; "Unhandled output coordinate system (" otherwise) }
//     }
//     _result.x = _x; _result.y = _y; return _result;
// }
// A zero camera, GUI or drawn-rectangle size (a minimised window) would give
// infinities or NaN: the point is then left unconverted (Deviations).
HVL_SCRIPT_ARGS(__input_transform_coordinate, _x, _y, _in_space, _out_space, _camera)
{
    HVL_STATICS(st);
    HVL_STATIC_INIT(st)
    {
        hvl::Set(st, HVL_VAR("_result"), hvl::NewStruct(HVL_VAR("x"), 0, HVL_VAR("y"), 0));
        hvl::Set(st, HVL_VAR("_windowW"), hvl::Undefined());
        hvl::Set(st, HVL_VAR("_windowH"), hvl::Undefined());
        hvl::Set(st, HVL_VAR("_appSurfW"), hvl::Undefined());
        hvl::Set(st, HVL_VAR("_appSurfH"), hvl::Undefined());
        hvl::Set(st, HVL_VAR("_appSurfDrawL"), hvl::Undefined());
        hvl::Set(st, HVL_VAR("_appSurfDrawT"), hvl::Undefined());
        hvl::Set(st, HVL_VAR("_appSurfDrawW"), hvl::Undefined());
        hvl::Set(st, HVL_VAR("_appSurfDrawH"), hvl::Undefined());
        hvl::Set(st, HVL_VAR("_recacheTime"), -__builtin_inf());
    }
    const hvl::Value out = hvl::Get(st, HVL_VAR("_result"));
    if (hvl::Eq(_in_space, _out_space)) {
        hvl::SetOn(out, HVL_VAR("x"), _x);
        hvl::SetOn(out, HVL_VAR("y"), _y);
        return hvl::Return(result, out);
    }
    using zedir::COORD_SPACE_GUI, zedir::COORD_SPACE_ROOM, zedir::COORD_SPACE_WINDOW;
    Camera cam;
    if (hvl::Eq(_in_space, COORD_SPACE_ROOM) || hvl::Eq(_out_space, COORD_SPACE_ROOM)) {
        hvl::Value camera = _camera;
        if (hvl::IsUndefined(camera) && hvl::Truthy(hvl::Get(self, HVL_VAR("view_enabled"))) &&
            hvl::Truthy(hvl::GetElement(self, HVL_VAR("view_visible"), 0)))
            camera = hvl::GetElement(self, HVL_VAR("view_camera"), 0);
        if (!hvl::IsUndefined(camera)) {
            cam = {hvl::Num(HVL_CALL(camera_get_view_x, camera)), hvl::Num(HVL_CALL(camera_get_view_y, camera)),
                   hvl::Num(HVL_CALL(camera_get_view_width, camera)),
                   hvl::Num(HVL_CALL(camera_get_view_height, camera)),
                   hvl::Num(HVL_CALL(camera_get_view_angle, camera))};
        } else {
            cam.w = hvl::Num(hvl::Get(self, HVL_VAR("room_width")));
            cam.h = hvl::Num(hvl::Get(self, HVL_VAR("room_height")));
        }
    }
    if (hvl::Eq(_in_space, COORD_SPACE_WINDOW) || hvl::Eq(_out_space, COORD_SPACE_WINDOW)) {
        const hvl::Value surface = hvl::Get(self, HVL_VAR("application_surface"));
        const hvl::Value sw = HVL_CALL(surface_get_width, surface), sh = HVL_CALL(surface_get_height, surface);
        if (hvl::Ne(hvl::Get(st, HVL_VAR("_appSurfW")), sw) ||
            hvl::Ne(hvl::Get(st, HVL_VAR("_appSurfH")), sh)) {
            hvl::Set(st, HVL_VAR("_appSurfW"), sw);
            hvl::Set(st, HVL_VAR("_appSurfH"), sh);
            hvl::Set(st, HVL_VAR("_recacheTime"), -__builtin_inf());
        }
        const hvl::Value now = hvl::Get(self, HVL_VAR("current_time"));
        if (hvl::Gt(now, hvl::Get(st, HVL_VAR("_recacheTime")))) {
            hvl::Set(st, HVL_VAR("_recacheTime"), __builtin_inf());
            const hvl::Value p = HVL_CALL(application_get_position);
            hvl::Set(st, HVL_VAR("_appSurfDrawL"), hvl::Index(p, 0));
            hvl::Set(st, HVL_VAR("_appSurfDrawT"), hvl::Index(p, 1));
            hvl::Set(st, HVL_VAR("_appSurfDrawW"), hvl::Sub(hvl::Index(p, 2), hvl::Index(p, 0)));
            hvl::Set(st, HVL_VAR("_appSurfDrawH"), hvl::Sub(hvl::Index(p, 3), hvl::Index(p, 1)));
        }
        const hvl::Value ww = HVL_CALL(window_get_width), wh = HVL_CALL(window_get_height);
        if (hvl::Ne(hvl::Get(st, HVL_VAR("_windowW")), ww) ||
            hvl::Ne(hvl::Get(st, HVL_VAR("_windowH")), wh)) {
            hvl::Set(st, HVL_VAR("_windowW"), ww);
            hvl::Set(st, HVL_VAR("_windowH"), wh);
            hvl::Set(st, HVL_VAR("_recacheTime"), hvl::Add(now, 200));
        }
    }
    double x = hvl::Num(_x), y = hvl::Num(_y), u = 0, v = 0;
    const double cx = cam.x + cam.w / 2, cy = cam.y + cam.h / 2;
    if (hvl::Eq(_in_space, COORD_SPACE_ROOM)) {
        if (!hvl::Eq(hvl::Value(cam.angle), 0)) {
            const double s = hvl::Num(HVL_CALL(dsin, -cam.angle)), c = hvl::Num(HVL_CALL(dcos, -cam.angle));
            const double dx = x - cx, dy = y - cy;
            u = (dx * c - dy * s + cam.w / 2) / cam.w;
            v = (dx * s + dy * c + cam.h / 2) / cam.h;
        } else {
            u = (x - cam.x) / cam.w;
            v = (y - cam.y) / cam.h;
        }
    } else if (hvl::Eq(_in_space, COORD_SPACE_GUI)) {
        u = x / hvl::Num(HVL_CALL(display_get_gui_width));
        v = y / hvl::Num(HVL_CALL(display_get_gui_height));
    } else if (hvl::Eq(_in_space, COORD_SPACE_WINDOW)) {
        u = (x - N(st, HVL_VAR("_appSurfDrawL"))) / N(st, HVL_VAR("_appSurfDrawW"));
        v = (y - N(st, HVL_VAR("_appSurfDrawT"))) / N(st, HVL_VAR("_appSurfDrawH"));
    } else {
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Unhandled input coordinate system ("), _in_space, HVL_STR(")"));
    }
    double nx = 0, ny = 0;
    if (hvl::Eq(_out_space, COORD_SPACE_GUI)) {
        nx = u * hvl::Num(HVL_CALL(display_get_gui_width));
        ny = v * hvl::Num(HVL_CALL(display_get_gui_height));
    } else if (hvl::Eq(_out_space, COORD_SPACE_WINDOW)) {
        nx = N(st, HVL_VAR("_appSurfDrawW")) * u + N(st, HVL_VAR("_appSurfDrawL"));
        ny = N(st, HVL_VAR("_appSurfDrawH")) * v + N(st, HVL_VAR("_appSurfDrawT"));
    } else if (hvl::Eq(_out_space, COORD_SPACE_ROOM)) {
        if (!hvl::Eq(hvl::Value(cam.angle), 0)) {
            const double s = hvl::Num(HVL_CALL(dsin, cam.angle)), c = hvl::Num(HVL_CALL(dcos, cam.angle));
            const double dx = u * cam.w - cam.w / 2, dy = v * cam.h - cam.h / 2;
            nx = dx * c - dy * s + cx;
            ny = dx * s + dy * c + cy;
        } else {
            nx = cam.w * u + cam.x;
            ny = cam.h * v + cam.y;
        }
    } else {
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Unhandled output coordinate system ("), _out_space, HVL_STR(")"));
    }
    if (std::isfinite(nx) && std::isfinite(ny)) {
        x = nx;
        y = ny;
    }
    hvl::SetOn(out, HVL_VAR("x"), x);
    hvl::SetOn(out, HVL_VAR("y"), y);
    return hvl::Return(result, out);
}

// (at load: the statics set up by one conversion that changes nothing)
// __input_transform_coordinate(0, 0, COORD_SPACE_WINDOW, COORD_SPACE_WINDOW);
HVL_GLOBAL_SCRIPT(__input_transform_coordinate)
{
    ZEDIR_BIND(__input_transform_coordinate);
    HVL_CALL_SCRIPT(__input_transform_coordinate, 0, 0, zedir::COORD_SPACE_WINDOW, zedir::COORD_SPACE_WINDOW);
    return result;
}
