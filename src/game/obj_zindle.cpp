// obj_zindle: the player controller. It follows the body, aims, fires normal
// and charged shots and blasts, switches the roll mode and raises the shield;
// its Create starts the level.
#include "game/level.h"

using namespace zindle;

namespace {

hvl::Value Aura(const VariableSlot& counter) { return hvl::GetOnId(Obj::obj_aura, counter); }

// obj_aura.<counter> against a bound, as the script compares it. Text that
// reads as no number (the console's set can put it there) is on neither side.
enum class Side { kAbove, kBelow, kAtLeast, kAtMost };
bool AuraIs(const VariableSlot& counter, Side side, double bound)
{
    const hvl::Value v = Aura(counter);
    if (!IsComparable(v)) return false;
    switch (side) {
    case Side::kAbove: return hvl::Gt(v, bound);
    case Side::kBelow: return hvl::Lt(v, bound);
    case Side::kAtLeast: return hvl::Ge(v, bound);
    case Side::kAtMost: return hvl::Le(v, bound);
    }
    return false;
}

// image_angle += angle_difference(_d, image_angle) * 1;
void TurnTo(CInstance* self, CInstance* other, const hvl::Value& d)
{
    hvl::AddTo(self, HVL_VAR("image_angle"), hvl::Mul(HVL_CALL(angle_difference, d, hvl::Get(self, HVL_VAR("image_angle"))), 1));
}

// stateRoll = 0; with (obj_collision_zindle) dash_dir = 0;
void RollOff(CInstance* self, CInstance* other)
{
    hvl::Set(self, HVL_VAR("stateRoll"), 0);
    HVL_WITH(hvl::Value(Obj::obj_collision_zindle)) hvl::Set(self, HVL_VAR("dash_dir"), 0);
}

// stateRoll == 0 && bullet_cooldown == 0: read where each shot tests it, so
// the first shot of a step holds the others back.
bool Ready(CInstance* self)
{
    return hvl::Eq(hvl::Get(self, HVL_VAR("stateRoll")), 0) && hvl::Eq(hvl::Get(self, HVL_VAR("bullet_cooldown")), 0);
}

// instance_create_layer(x, y, layer, object)
void CreateHere(CInstance* self, CInstance* other, const RValue& layer, int32_t object)
{
    HVL_CALL(instance_create_layer, hvl::Get(self, HVL_VAR("x")), hvl::Get(self, HVL_VAR("y")), layer, object);
}

// bullet_cooldown = 1; alarm_set(0, steps);
void CoolDown(CInstance* self, CInstance* other, int steps)
{
    hvl::Set(self, HVL_VAR("bullet_cooldown"), 1);
    HVL_CALL(alarm_set, 0, steps);
}

} // namespace

// gamepad_set_axis_deadzone(0, 0.2);
// bullet_cooldown = 0; stateRoll = 0; controller_mode = 1; killscore = 0; killscore_miniboss = 0;
// courageReq = -1; countdown_mode = 0;
// instance_create_layer(x, y, "UI", obj_camera);
// instance_create_layer(x, y, "UI", obj_aura);
// instance_create_layer(x, y, "UI", obj_hud);
// if (obj_collision_zindle.countdown == false) scr_beginfun();
// else { countdown_mode = 1; layer_sequence_create("Sequence", x, y, seq_countdown); }
HVL_EVENT(obj_zindle, Create)
{
    HVL_CALL(gamepad_set_axis_deadzone, 0, 0.2);
    hvl::Set(self, HVL_VAR("bullet_cooldown"), 0);
    hvl::Set(self, HVL_VAR("stateRoll"), 0);
    hvl::Set(self, HVL_VAR("controller_mode"), 1);
    hvl::Set(self, HVL_VAR("killscore"), 0);
    hvl::Set(self, HVL_VAR("killscore_miniboss"), 0);
    hvl::Set(self, HVL_VAR("courageReq"), -1);
    hvl::Set(self, HVL_VAR("countdown_mode"), 0);
    CreateHere(self, other, HVL_STR("UI"), Obj::obj_camera);
    CreateHere(self, other, HVL_STR("UI"), Obj::obj_aura);
    CreateHere(self, other, HVL_STR("UI"), Obj::obj_hud);
    if (hvl::Eq(hvl::GetOnId(Obj::obj_collision_zindle, HVL_VAR("countdown")), hvl::Bool(false))) {
        HVL_CALL_SCRIPT(scr_beginfun);
    } else {
        hvl::Set(self, HVL_VAR("countdown_mode"), 1);
        HVL_CALL(layer_sequence_create, HVL_STR("Sequence"), hvl::Get(self, HVL_VAR("x")), hvl::Get(self, HVL_VAR("y")),
                 Seq::countdown);
    }
    return result;
}

// if (obj_aura.auraHEART > 0) { x = obj_collision_zindle.x; y = obj_collision_zindle.y; }
// if (countdown_mode != 0) exit;
// var _rh = gamepad_axis_value(0, gp_axisrh), _rv = gamepad_axis_value(0, gp_axisrv);
// if (obj_pause.pause != 1) {
//     if (input_check("aim_left") || input_check("aim_right") || input_check("aim_up") || input_check("aim_down"))
//         if (controller_mode != 1) controller_mode = 1;
//     if (controller_mode != 0) {
//         if (_rh != 0 || _rv != 0) image_angle += angle_difference(point_direction(0, 0, _rh, _rv), image_angle) * 1;
//         else if (<an aim verb is held> && <the held arrows point somewhere>)
//             image_angle += angle_difference(point_direction(0, 0, right - left, down - up), image_angle) * 1;
//     }
//     if (input_check("shoot") && !input_check("charge") && obj_aura.auraHEART && stateRoll == 0 && bullet_cooldown == 0)
//         { instance_create_layer(x, y, "Bullet", obj_bullet); bullet_cooldown = 1; alarm_set(0, 10); }
//     if (input_check("charge") && !input_check("shoot") && obj_aura.auraHEART && obj_aura.auraCHARGE >= 1
//         && stateRoll == 0 && bullet_cooldown == 0)
//         { instance_create_layer(x, y, "Bullet", obj_bullet); bullet_cooldown = 1; alarm_set(0, 6); }
//     if (input_check_pressed("blast") && obj_aura.auraHEART && obj_aura.auraBLAST >= 3 && stateRoll == 0
//         && bullet_cooldown == 0) {
//         instance_create_layer(x, y, "Bullet", obj_zindleblast); bullet_cooldown = 1;
//         if (obj_aura.auraCHARGE <= 0) alarm_set(0, 24);
//         if (obj_aura.auraCHARGE >= 1) alarm_set(0, 12);
//     }
//     if (obj_aura.auraDASH > 0 && input_check_pressed("roll")) {
//         if (stateRoll == 0) { audio_play_sound(14, 0, false, obj_settings.settings_vol_sfx); stateRoll = 1; }
//         else { stateRoll = 0; with (obj_collision_zindle) dash_dir = 0; }
//     }
//     if (obj_aura.auraDASH < 1 && input_check_pressed("roll")) { stateRoll = 0; with (obj_collision_zindle) dash_dir = 0; }
//     if (input_check_pressed("shield") && obj_aura.auraFURY > 0 && !instance_exists(obj_zindleshield))
//         instance_create_layer(x, y, "Shield", obj_zindleshield);
// }
// if (obj_aura.auraHEART <= 0) { sprite_index = spr_zindle_dead; image_index = 0; image_angle = 0; }
// if (stateRoll == 0) { image_blend = c_white; image_alpha = 1; }
// if (stateRoll == 1) { image_blend = 0xFFFF99; image_alpha = 1; image_angle += -40; }
HVL_EVENT(obj_zindle, Step, ev_step_normal)
{
    if (AuraIs(HVL_VAR("auraHEART"), Side::kAbove, 0)) {
        hvl::Set(self, HVL_VAR("x"), hvl::GetOnId(Obj::obj_collision_zindle, HVL_VAR("x")));
        hvl::Set(self, HVL_VAR("y"), hvl::GetOnId(Obj::obj_collision_zindle, HVL_VAR("y")));
    }
    if (hvl::Ne(hvl::Get(self, HVL_VAR("countdown_mode")), 0)) return result;
    const hvl::Value rh = HVL_CALL(gamepad_axis_value, 0, hvl::gp_axisrh);
    const hvl::Value rv = HVL_CALL(gamepad_axis_value, 0, hvl::gp_axisrv);
    if (hvl::Ne(hvl::GetOnId(Obj::obj_pause, HVL_VAR("pause")), 1)) {
        const bool aimLeft = Held(self, other, HVL_STR("aim_left")), aimRight = Held(self, other, HVL_STR("aim_right"));
        const bool aimUp = Held(self, other, HVL_STR("aim_up")), aimDown = Held(self, other, HVL_STR("aim_down"));
        if (aimLeft || aimRight || aimUp || aimDown)
            if (hvl::Ne(hvl::Get(self, HVL_VAR("controller_mode")), 1)) hvl::Set(self, HVL_VAR("controller_mode"), 1);
        if (hvl::Ne(hvl::Get(self, HVL_VAR("controller_mode")), 0)) {
            // The stick wins; the arrow keys aim only while it rests, and only
            // when the held arrows do not cancel out.
            const int ax = int(aimRight) - int(aimLeft), ay = int(aimDown) - int(aimUp);
            if (hvl::Ne(rh, 0) || hvl::Ne(rv, 0)) TurnTo(self, other, HVL_CALL(point_direction, 0, 0, rh, rv));
            else if (ax != 0 || ay != 0) TurnTo(self, other, HVL_CALL(point_direction, 0, 0, ax, ay));
        }
        const bool hearts = CountsAsTrue(Aura(HVL_VAR("auraHEART")));
        const bool shoot = Held(self, other, HVL_STR("shoot")), charge = Held(self, other, HVL_STR("charge"));
        if (shoot && !charge && hearts && Ready(self)) {
            CreateHere(self, other, HVL_STR("Bullet"), Obj::obj_bullet);
            CoolDown(self, other, 10);
        }
        if (charge && !shoot && hearts && AuraIs(HVL_VAR("auraCHARGE"), Side::kAtLeast, 1) && Ready(self)) {
            CreateHere(self, other, HVL_STR("Bullet"), Obj::obj_bullet);
            CoolDown(self, other, 6);
        }
        if (Pressed(self, other, HVL_STR("blast")) && hearts && AuraIs(HVL_VAR("auraBLAST"), Side::kAtLeast, 3) && Ready(self)) {
            CreateHere(self, other, HVL_STR("Bullet"), Obj::obj_zindleblast);
            hvl::Set(self, HVL_VAR("bullet_cooldown"), 1);
            if (AuraIs(HVL_VAR("auraCHARGE"), Side::kAtMost, 0)) HVL_CALL(alarm_set, 0, 24);
            if (AuraIs(HVL_VAR("auraCHARGE"), Side::kAtLeast, 1)) HVL_CALL(alarm_set, 0, 12);
        }
        const bool roll = Pressed(self, other, HVL_STR("roll"));
        if (AuraIs(HVL_VAR("auraDASH"), Side::kAbove, 0) && roll) {
            if (hvl::Eq(hvl::Get(self, HVL_VAR("stateRoll")), 0)) {
                HVL_CALL(audio_play_sound, Snd::roll_on, 0, false, SfxGain());
                hvl::Set(self, HVL_VAR("stateRoll"), 1);
            } else {
                RollOff(self, other);
            }
        }
        if (AuraIs(HVL_VAR("auraDASH"), Side::kBelow, 1) && roll) RollOff(self, other);
        if (Pressed(self, other, HVL_STR("shield")) && AuraIs(HVL_VAR("auraFURY"), Side::kAbove, 0) &&
            !hvl::Truthy(HVL_CALL(instance_exists, Obj::obj_zindleshield)))
            CreateHere(self, other, HVL_STR("Shield"), Obj::obj_zindleshield);
    }
    if (AuraIs(HVL_VAR("auraHEART"), Side::kAtMost, 0)) {
        hvl::Set(self, HVL_VAR("sprite_index"), Spr::zindle_dead);
        hvl::Set(self, HVL_VAR("image_index"), 0);
        hvl::Set(self, HVL_VAR("image_angle"), 0);
    }
    if (hvl::Eq(hvl::Get(self, HVL_VAR("stateRoll")), 0)) {
        hvl::Set(self, HVL_VAR("image_blend"), hvl::c_white);
        hvl::Set(self, HVL_VAR("image_alpha"), 1);
    }
    if (hvl::Eq(hvl::Get(self, HVL_VAR("stateRoll")), 1)) {
        hvl::Set(self, HVL_VAR("image_blend"), kColourRollTint);
        hvl::Set(self, HVL_VAR("image_alpha"), 1);
        hvl::AddTo(self, HVL_VAR("image_angle"), -40);
    }
    return result;
}

// bullet_cooldown = 0;
HVL_EVENT(obj_zindle, Alarm, alarm0)
{
    hvl::Set(self, HVL_VAR("bullet_cooldown"), 0);
    return result;
}

// room_restart();
HVL_EVENT(obj_zindle, KeyPress, vk_f5)
{
    HVL_CALL(room_restart);
    return result;
}

// if (room == room_last) room_goto(rm_title); else room_goto_next();
// The last room of the order has no next one: it leads to the title, as the
// last level's teleporter does.
HVL_EVENT(obj_zindle, KeyPress, N)
{
    if (hvl::Eq(hvl::Get(self, HVL_VAR("room")), hvl::Get(self, HVL_VAR("room_last")))) HVL_CALL(room_goto, Room::rm_title);
    else HVL_CALL(room_goto_next);
    return result;
}
