// scripts/input/__input_player_tick_sources: one player's sources read into
// its basic verb states, once per frame.
#include "zedir/library.h"

namespace
{

// The six accumulators of one verb. The analogue flags are values: a pushed
// value's flag is written as it was given.
struct Reading {
    // These defaults are what a verb ends the tick with when nothing drives it: both readings 0,
    // both flags false, thresholds 0 and 1.
    hvl::Value raw = 0, value = 0, minThreshold = 0, maxThreshold = 1;
    hvl::Value analogue = false, rawAnalogue = false;
    // A held key or button replaces whatever was gathered before it. An axis read later must be
    // strictly greater than 1 to take over, so at full tilt the verb still counts as digital. The
    // thresholds are not touched and stay as an earlier axis left them.
    void Digital()
    {
        raw = 1;
        value = 1;
        analogue = false;
        rawAnalogue = false;
    }
};

} // namespace

// Maps the span from minimum to maximum onto 0 to 1 and clamps outside it. With 0.2 and 0.8, an
// axis of 0.5 gives 0.3 / 0.6 = 0.5, 0.1 gives 0 and 0.9 gives 1. With the pair reversed, 0.8 and
// 0.2, an axis of 0.35 gives -0.45 / -0.6 = 0.75.
double Zedir_AxisProcessed(double axis, double minimum, double maximum)
{
    // Equal thresholds would divide by zero (0/0 at the minimum itself): the
    // division's own signs, with 0 at the minimum. A reversed pair reads inverted.
    if (maximum == minimum) return axis > minimum ? 1.0 : 0.0;
    const double v = (axis - minimum) / (maximum - minimum);
    return v < 0 ? 0.0 : v > 1 ? 1.0 : v;
}

// function __input_player_tick_sources(_player) { with (_player) { ... } }
HVL_SCRIPT(__input_player_tick_sources, _player)
{
    ZEDIR_STATIC_GLOBAL(g);
    CInstance* const global = hvl::AsInstance(g);
    CInstance* const player = hvl::AsInstance(_player);
    // 1. profile
    hvl::Value profile;
    const hvl::Value profileName = hvl::Get(player, HVL_VAR("__profile_name"));
    // Without a string name the profile stays undefined and the source pass below is skipped for
    // every verb; virtual and forced values still get through.
    if (hvl::KindOf(profileName) == RV_STRING)
        profile = HVL_STRUCT_GET(hvl::Get(player, HVL_VAR("__profiles_dict")), profileName);
    const bool haveProfile = hvl::Truthy(HVL_CALL(is_struct, profile));
    const hvl::Value mode = hvl::GetOn(g, HVL_VAR("__source_mode"));
    // In these two modes a binding that does not suit the source being read is passed over; in any
    // other mode it raises the library's error.
    const bool lenient = hvl::Eq(mode, zedir::kModeMixed) || hvl::Eq(mode, zedir::kModeMultidevice);
    // While input is not allowed, the verbs are still written, with the defaults of Reading.
    // Pending virtual and forced values are neither used nor cleared, so they wait for the first
    // tick that allows input.
    const bool allowed = hvl::TruthyOn(g, HVL_VAR("__game_input_allowed"));
    // 2. the gamepad filter of the multidevice mode
    const bool filter =
        hvl::Eq(mode, zedir::kModeMultidevice) && hvl::Eq(hvl::Get(player, HVL_VAR("__index")), 0);
    const hvl::Value states = hvl::Get(player, HVL_VAR("__verb_state_dict"));
    // Whether a gamepad source is connected, asked once per source in this
    // call rather than once per verb (nothing in the loop changes the answer):
    // -1 not asked yet.
    int8_t connected[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    // The answer is kept by position in the player's source array, so it relies on that array
    // keeping its order during the call. Positions from 8 up have no slot and are asked each time.
    auto isConnected = [&](int32_t s, const hvl::Value& source) {
        if (s >= 8) return hvl::Truthy(HVL_CALL_MEMBER(source, __is_connected));
        if (connected[s] < 0) connected[s] = hvl::Truthy(HVL_CALL_MEMBER(source, __is_connected)) ? 1 : 0;
        return connected[s] == 1;
    };
    // 3. every basic verb
    const int32_t verbCount = hvl::Length(global, HVL_VAR("__basic_verb_array"));
    // Each verb starts from a fresh Reading, then takes virtual buttons, the forced value and the
    // sources in that order, and is stored at the end. The order matters: the first two overwrite,
    // while an axis can only raise what is already there.
    for (int32_t v = 0; v < verbCount; ++v) {
        const hvl::Value verb = hvl::GetElement(global, HVL_VAR("__basic_verb_array"), v);
        const hvl::Value state = HVL_STRUCT_GET(states, verb);
        Reading r;
        if (allowed) {
            // 3.2.1 virtual buttons
            const hvl::Value vValue = hvl::GetOn(state, HVL_VAR("__virtual_value"));
            const hvl::Value vRaw = hvl::GetOn(state, HVL_VAR("__virtual_raw_value"));
            const hvl::Value vAnalogue = hvl::GetOn(state, HVL_VAR("__virtual_analogue"));
            // All three fields must be set for the push to count; a partly filled one is left in
            // place.
            if (!hvl::IsUndefined(vValue) && !hvl::IsUndefined(vRaw) && !hvl::IsUndefined(vAnalogue)) {
                r.raw = vRaw;
                r.value = vValue;
                r.analogue = vAnalogue;
                // A virtual push carries one flag, which serves both the raw and the processed
                // reading.
                r.rawAnalogue = vAnalogue;
                // Cleared once taken, so a push lasts one tick unless it is made again.
                hvl::SetOn(state, HVL_VAR("__virtual_value"), hvl::Undefined());
                hvl::SetOn(state, HVL_VAR("__virtual_raw_value"), hvl::Undefined());
                hvl::SetOn(state, HVL_VAR("__virtual_analogue"), hvl::Undefined());
            }
            // 3.2.2 forced value
            const hvl::Value fValue = hvl::GetOn(state, HVL_VAR("__force_value"));
            const hvl::Value fAnalogue = hvl::GetOn(state, HVL_VAR("__force_analogue"));
            // A forced value replaces a virtual one, which has already been used up by now.
            // Sources can still exceed it: over a forced 0.5, a held key gives 1, and an axis
            // processed to 0.7 gives 0.7, while one processed to 0.3 changes nothing.
            if (!hvl::IsUndefined(fValue) && !hvl::IsUndefined(fAnalogue)) {
                r.raw = fValue;
                r.value = fValue;
                r.analogue = fAnalogue;
                r.rawAnalogue = fAnalogue;
                r.minThreshold = 0;
                r.maxThreshold = 1;
                hvl::SetOn(state, HVL_VAR("__force_value"), hvl::Undefined());
                hvl::SetOn(state, HVL_VAR("__force_analogue"), hvl::Undefined());
            }
            // 3.2.3 sources
            if (haveProfile) {
                const hvl::Value alternates = HVL_STRUCT_GET(profile, verb);
                const int32_t sourceCount = hvl::Length(player, HVL_VAR("__source_array"));
                for (int32_t s = 0; s < sourceCount; ++s) {
                    const hvl::Value source = hvl::GetElement(player, HVL_VAR("__source_array"), s);
                    const hvl::Value kind = hvl::GetOn(source, HVL_VAR("__source"));
                    const bool keyboard = hvl::Eq(kind, zedir::kSourceKeyboard);
                    if (hvl::Eq(kind, zedir::kSourceGamepad)) {
                        // A disconnected gamepad adds nothing.
                        if (!isConnected(s, source)) continue;
                        const hvl::Value slot = hvl::GetOn(source, HVL_VAR("__gamepad"));
                        const hvl::Value gamepad =
                            hvl::GetElement(global, HVL_VAR("__gamepads"), hvl::Int(slot));
                        for (int32_t a = 0; a < static_cast<int32_t>(zedir::INPUT_MAX_ALTERNATE_BINDINGS);
                             ++a) {
                            const hvl::Value binding = hvl::Index(alternates, a);
                            const hvl::Value type = hvl::GetOn(binding, HVL_VAR("__type"));
                            if (hvl::IsUndefined(type)) continue;
                            const hvl::Value tied = hvl::GetOn(binding, HVL_VAR("__gamepad_index"));
                            // Only player 0 in the multidevice mode is filtered. A binding tied to
                            // slot 1 is then ignored while the pad in slot 0 is read, and an
                            // untied binding answers to each connected pad the player holds.
                            if (filter && !hvl::IsUndefined(tied) && hvl::Ne(tied, slot)) continue;
                            const hvl::Value input = hvl::GetOn(binding, HVL_VAR("__value"));
                            if (hvl::Eq(type, HVL_STR("gamepad button"))) {
                                if (hvl::Truthy(HVL_CALL_MEMBER(gamepad, __get_held, input))) r.Digital();
                            } else if (hvl::Eq(type, HVL_STR("gamepad axis"))) {
                                // 4. an analogue read
                                double axis = hvl::Num(HVL_CALL_MEMBER(gamepad, __get_value, input));
                                hvl::Value lo = hvl::GetOn(binding, HVL_VAR("__threshold_min"));
                                hvl::Value hi = hvl::GetOn(binding, HVL_VAR("__threshold_max"));
                                // The binding's own thresholds count only as a pair. If either is
                                // missing, both come from the player's setting for this axis.
                                if (hvl::IsUndefined(lo) || hvl::IsUndefined(hi)) {
                                    const hvl::Value t =
                                        HVL_CALL_MEMBER(_player, __axis_threshold_get, input);
                                    lo = hvl::GetOn(t, HVL_VAR("__mini"));
                                    hi = hvl::GetOn(t, HVL_VAR("__maxi"));
                                }
                                // The sign is turned before any comparison, so a push of -0.7 on a
                                // negative binding competes as 0.7. On a plain binding it stays
                                // -0.7 and cannot beat a resting 0.
                                if (hvl::TruthyOn(binding, HVL_VAR("__axis_negative"))) axis = -axis;
                                const double processed =
                                    Zedir_AxisProcessed(axis, hvl::Num(lo), hvl::Num(hi));
                                // Raw and processed maxima are kept apart and may come from
                                // different bindings; the thresholds follow the raw one. Take 0.5
                                // with thresholds 0 and 1, then 0.4 with 0.2 and 0.4: raw stays
                                // 0.5 with 0 and 1, while value rises from 0.5 to 1.
                                if (hvl::Gt(hvl::Value(axis), r.raw)) {
                                    r.raw = axis;
                                    r.rawAnalogue = true;
                                    r.minThreshold = lo;
                                    r.maxThreshold = hi;
                                }
                                if (hvl::Gt(hvl::Value(processed), r.value)) {
                                    r.value = processed;
                                    r.analogue = true;
                                }
                            } else if (!lenient) {
                                HVL_CALL_SCRIPT(
                                    __input_error, HVL_STR("Binding unsupported\nplayer index = "),
                                    hvl::Get(player, HVL_VAR("__index")), HVL_STR("\nprofile = "),
                                    profileName, HVL_STR("\nsource = "), source, HVL_STR("\nverb = "), verb,
                                    HVL_STR("\nalt = "), a, HVL_STR("\nbinding = "), binding);
                            }
                        }
                        continue;
                    }
                    if (!keyboard && !hvl::Eq(kind, zedir::kSourceMouse))
                        continue; // touch: virtual buttons only
                    for (int32_t a = 0; a < static_cast<int32_t>(zedir::INPUT_MAX_ALTERNATE_BINDINGS); ++a) {
                        const hvl::Value binding = hvl::Index(alternates, a);
                        const hvl::Value type = hvl::GetOn(binding, HVL_VAR("__type"));
                        if (hvl::IsUndefined(type)) continue;
                        bool hit = false;
                        // The keyboard source reads keys as well as mouse buttons and the wheel;
                        // the mouse source reads only the latter two. A key binding met under the
                        // mouse source therefore falls through to the last branch.
                        if (keyboard && hvl::Eq(type, HVL_STR("key")))
                            hit = hvl::Truthy(HVL_CALL(
                                keyboard_check, HVL_CALL(real, hvl::GetOn(binding, HVL_VAR("__value")))));
                        else if (hvl::Eq(type, HVL_STR("mouse button")))
                            hit = hvl::Truthy(
                                HVL_CALL_SCRIPT(input_mouse_check, hvl::GetOn(binding, HVL_VAR("__value"))));
                        else if (hvl::Eq(type, HVL_STR("mouse wheel up")))
                            hit = hvl::Truthy(HVL_CALL(mouse_wheel_up));
                        else if (hvl::Eq(type, HVL_STR("mouse wheel down")))
                            hit = hvl::Truthy(HVL_CALL(mouse_wheel_down));
                        else if (!lenient)
                            HVL_CALL_SCRIPT(__input_error, HVL_STR("Binding unsupported\nplayer index = "),
                                            hvl::Get(player, HVL_VAR("__index")), HVL_STR("\nprofile = "),
                                            profileName, HVL_STR("\nsource = "), source, HVL_STR("\nverb = "),
                                            verb, HVL_STR("\nalt = "), a, HVL_STR("\nbinding = "), binding);
                        // The loop goes on after a hit, so the remaining alternates are still
                        // checked and, outside the lenient modes, an unsuitable one still raises
                        // the error.
                        if (hit) r.Digital();
                    }
                }
            }
        }
        // 3.3
        hvl::SetOn(state, HVL_VAR("__value"), r.value);
        hvl::SetOn(state, HVL_VAR("__raw"), r.raw);
        hvl::SetOn(state, HVL_VAR("__raw_analogue"), r.rawAnalogue);
        hvl::SetOn(state, HVL_VAR("__analogue"), r.analogue);
        hvl::SetOn(state, HVL_VAR("__min_threshold"), r.minThreshold);
        hvl::SetOn(state, HVL_VAR("__max_threshold"), r.maxThreshold);
    }
    return result;
}

ZEDIR_UNIT(__input_player_tick_sources);
