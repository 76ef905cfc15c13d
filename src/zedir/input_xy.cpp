// scripts/input/input_xy: four verbs of a player as one vector (x right, y down), its length at most 1.
#include <algorithm>
#include <cmath>

#include "zedir/library.h"

namespace
{

// Above 0 by more than the runtime's comparison epsilon.
bool Above0(double v)
{
    return hvl::Gt(hvl::Value(v), 0);
}

struct Axis {
    hvl::Value state;
    double value = 0;
    bool analogue = false;
};

} // namespace

bool Zedir_FourVerbStates(CInstance* self, CInstance* other, const RValue& g, const RValue& player,
                          const RValue* const verbs[4], hvl::Value states[4])
{
    hvl::Value dict;
    if (hvl::Truthy(HVL_CALL(is_struct, player))) {
        dict = hvl::GetOn(player, HVL_VAR("__verb_state_dict"));
    } else {
        if (!zedir::CheckPlayerIndex(self, other, player)) return false;
        dict = hvl::GetOn(zedir::PlayerAt(g, hvl::Int(player)), HVL_VAR("__verb_state_dict"));
    }
    static constexpr const char* kNames[4] = {"Left verb not recognised (", "Right verb not recognised (",
                                              "Up verb not recognised (", "Down verb not recognised ("};
    for (int i = 0; i < 4; ++i) states[i] = HVL_STRUCT_GET(dict, *verbs[i]);
    for (int i = 0; i < 4; ++i) {
        if (hvl::Truthy(HVL_CALL(is_struct, states[i]))) continue;
        HVL_CALL_SCRIPT(__input_error, hvl::String(kNames[i]), *verbs[i], HVL_STR(")"));
        return false;
    }
    return true;
}

// function input_xy(_verb_l, _verb_r, _verb_u, _verb_d, _player_index = 0, _most_recent = false) {
//     static _global = __input_global(); static _result = { x: 0, y: 0 };
//     var _dict = is_struct(_player_index)? _player_index.__verb_state_dict
//                                         : (__INPUT_VERIFY_PLAYER_INDEX, _global.__players[_player_index].__verb_state_dict);
//     (the four states: "Left verb not recognised (" ... when one is not a struct)
//     (values: 0 when inactive, else __raw; digital when one is above 0 and not analogue: analogue ones dropped)
//     var _dx = _r - _l, _dy = _d - _u;
//     if (_most_recent) { (the later-pressed of two opposing verbs wins) }
//     var _d = sqrt(_dx*_dx + _dy*_dy);
//     if (_d <= 0) { _result.x = 0; _result.y = 0; return _result; }
//     _dx /= max(1, _d); _dy /= max(1, _d); _d = min(1, _d);
//     if (!_digital) { (mean thresholds of the verbs above 0: _dx, _dy times clamp((_d - m0)/(m1 - m0), 0, 1)) }
//     _result.x = _dx; _result.y = _dy; return _result;
// }
// Mean thresholds with no span (equal means) give 1 above them and 0 at or
// below them, never a division by zero or NaN; any other pair, however close,
// is divided by as it stands.
HVL_SCRIPT_ARGS(input_xy, _verb_l, _verb_r, _verb_u, _verb_d, _player_index, _most_recent)
{
    ZEDIR_STATIC_GLOBAL(g);
    CInstance* const st = zedir_statics_;
    if (hvl::KindOf(hvl::Get(st, HVL_VAR("_result"))) != RV_OBJECT)
        hvl::Set(st, HVL_VAR("_result"), hvl::NewStruct(HVL_VAR("x"), 0, HVL_VAR("y"), 0));
    const hvl::Value out = hvl::Get(st, HVL_VAR("_result"));
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    const RValue* const verbs[4] = {&_verb_l, &_verb_r, &_verb_u, &_verb_d};
    hvl::Value states[4];
    if (!Zedir_FourVerbStates(self, other, g, _player_index, verbs, states)) return result;
    Axis axes[4];
    for (int i = 0; i < 4; ++i) axes[i].state = states[i];
    bool digital = false;
    for (Axis& a : axes) {
        a.value = hvl::TruthyOn(a.state, HVL_VAR("__inactive")) ? 0 : hvl::Num(hvl::GetOn(a.state, HVL_VAR("__raw")));
        a.analogue = hvl::TruthyOn(a.state, HVL_VAR("__raw_analogue"));
        if (Above0(a.value) && !a.analogue) digital = true;
    }
    if (digital)
        for (Axis& a : axes)
            if (a.analogue) a.value = 0;
    Axis &l = axes[0], &r = axes[1], &u = axes[2], &d = axes[3];
    double dx = r.value - l.value, dy = d.value - u.value;
    if (hvl::Truthy(_most_recent)) {
        auto later = [](const Axis& a, const Axis& b) {
            return hvl::Gt(hvl::GetOn(a.state, HVL_VAR("__press_time")), hvl::GetOn(b.state, HVL_VAR("__press_time")));
        };
        if (Above0(l.value) && Above0(r.value)) dx = later(l, r) ? -l.value : r.value;
        if (Above0(u.value) && Above0(d.value)) dy = later(u, d) ? -u.value : d.value;
    }
    double length = std::sqrt(dx * dx + dy * dy);
    auto answer = [&](double x, double y) -> RValue& {
        hvl::SetOn(out, HVL_VAR("x"), x);
        hvl::SetOn(out, HVL_VAR("y"), y);
        return hvl::Return(result, out);
    };
    if (!Above0(length)) return answer(0, 0);
    dx /= std::max(1.0, length);
    dy /= std::max(1.0, length);
    length = std::min(1.0, length);
    if (digital) return answer(dx, dy);
    int count = 0;
    double lo = 0, hi = 0;
    for (const Axis& a : axes)
        if (Above0(a.value)) {
            ++count;
            lo += hvl::Num(hvl::GetOn(a.state, HVL_VAR("__min_threshold")));
            hi += hvl::Num(hvl::GetOn(a.state, HVL_VAR("__max_threshold")));
        }
    if (count == 0) return answer(0, 0);
    const double m0 = lo / count, m1 = hi / count;
    const double c = m1 != m0 ? std::clamp((length - m0) / (m1 - m0), 0.0, 1.0) : (length > m0 ? 1.0 : 0.0);
    return answer(dx * c, dy * c);
}

ZEDIR_UNIT(input_xy);
