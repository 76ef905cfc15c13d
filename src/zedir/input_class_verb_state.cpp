// scripts/input/__input_class_verb_state: one player's state of one verb,
// derived frame by frame from the value the source reading wrote.
#include "zedir/library.h"

namespace
{

// self.member

// A new array of the quick-press history: INPUT_QUICK_BUFFER + 1 zeros.
hvl::Value NewHistory(CInstance* self, CInstance* other)
{
    // The extra slot is for the current frame: index 0 holds the newest raw value and indices 1 to
    // INPUT_QUICK_BUFFER hold the older ones that __tick searches.
    return HVL_CALL(array_create, static_cast<int32_t>(zedir::INPUT_QUICK_BUFFER) + 1, 0);
}

} // namespace

// static __clear = function() {
//     __previous_value = __value; __previous_raw_analogue = __raw_analogue;
//     __value = 0; __raw = 0;
//     __press = false; __held = false; __release = false; __double_press = false; __double_release = false;
//     __long_press = false; __long_release = false; __quick_press = false;
//     __toggle_prev_value = __toggle_value; __toggle_value = 0;
// }
HVL_METHOD(__input_class_verb_state, __clear)
{
    // The old value has to be saved before __value is zeroed below, because __tick compares the
    // two to find a rise. Clearing twice without a new value in between would leave
    // __previous_value at 0 and lose the last reading.
    hvl::Set(self, HVL_VAR("__previous_value"), hvl::Get(self, HVL_VAR("__value")));
    hvl::Set(self, HVL_VAR("__previous_raw_analogue"), hvl::Get(self, HVL_VAR("__raw_analogue")));
    hvl::Set(self, HVL_VAR("__value"), 0);
    hvl::Set(self, HVL_VAR("__raw"), 0);
    hvl::Set(self, HVL_VAR("__press"), false);
    // __previous_held is deliberately not touched here: __tick needs last frame's answer to find
    // press and release edges. __double_held, __long_held, __toggle_state and the time stamps also
    // survive a clear, since they span several frames.
    hvl::Set(self, HVL_VAR("__held"), false);
    hvl::Set(self, HVL_VAR("__release"), false);
    hvl::Set(self, HVL_VAR("__double_press"), false);
    hvl::Set(self, HVL_VAR("__double_release"), false);
    hvl::Set(self, HVL_VAR("__long_press"), false);
    hvl::Set(self, HVL_VAR("__long_release"), false);
    hvl::Set(self, HVL_VAR("__quick_press"), false);
    // Same order as for __value: the reading is kept as the previous one first, then zeroed.
    // __tick fills __toggle_value again from the new __value.
    hvl::Set(self, HVL_VAR("__toggle_prev_value"), hvl::Get(self, HVL_VAR("__toggle_value")));
    hvl::Set(self, HVL_VAR("__toggle_value"), 0);
    return result;
}

// static __tick = function(_verb_group_state_dict, _player_active) { ... }
HVL_METHOD(__input_class_verb_state, __tick, _verb_group_state_dict, _player_active)
{
    // Relies on __clear having run and on the new __value and __raw having been written since.
    // This method raises __held and the one-frame flags such as __press but does not lower them,
    // so without the clear they would stay true. The steps run in a fixed order: value overrides
    // first, then held, edges, long hold and history.
    ZEDIR_CLASS_GLOBAL(g);
    // 1.
    const hvl::Value now = HVL_CALL_SCRIPT(__input_get_time);
    // Steps 11 and 13 are split so that both reasons for a reset share one allocation at the end.
    bool resetHistory = false;
    // 2.
    hvl::Set(self, HVL_VAR("__toggle_value"), hvl::Get(self, HVL_VAR("__value")));
    // Only verbs of type 0 take part in the momentary toggle and the cooldown.
    const bool basic = hvl::Eq(hvl::Get(self, HVL_VAR("__type")), 0);
    // 3. momentary toggle
    if (hvl::TruthyOn(g, HVL_VAR("__toggle_momentary_state")) && basic &&
        hvl::Truthy(HVL_CALL(variable_struct_exists, hvl::GetOn(g, HVL_VAR("__toggle_momentary_dict")),
                             hvl::Get(self, HVL_VAR("__name"))))) {
        // Flips once for each rise through 0.1: readings 0 then 1 flip the state, 1 then 1 do not.
        // Both operands are readings taken before the override below, so the toggled value cannot
        // feed back into this test.
        if (hvl::Lt(hvl::Get(self, HVL_VAR("__toggle_prev_value")), 0.1) &&
            hvl::Gt(hvl::Get(self, HVL_VAR("__toggle_value")), 0.1))
            hvl::Set(self, HVL_VAR("__toggle_state"),
                     !hvl::Truthy(hvl::Get(self, HVL_VAR("__toggle_state"))));
        // From here on the verb follows the stored state instead of the input. After one press and
        // release it still counts as held, and __release is raised only when a second press turns
        // the state off.
        hvl::Set(self, HVL_VAR("__value"), hvl::Get(self, HVL_VAR("__toggle_state")));
        hvl::Set(self, HVL_VAR("__raw"), hvl::Get(self, HVL_VAR("__toggle_state")));
    }
    // 4. cooldown
    if (hvl::TruthyOn(g, HVL_VAR("__cooldown_state")) && basic &&
        hvl::Truthy(HVL_CALL(variable_struct_exists, hvl::GetOn(g, HVL_VAR("__cooldown_dict")),
                             hvl::Get(self, HVL_VAR("__name"))))) {
        // The window is half of the game speed, counted from the last release. At speed 60 and a
        // release at 100 it ends at 130: time 129 is suppressed, 130 is let through.
        const hvl::Value until =
            hvl::Add(hvl::Get(self, HVL_VAR("__release_time")), hvl::Mul(0.5, HVL_CALL(game_get_speed, 0)));
        if (hvl::Lt(now, until)) {
            // Zeroing before step 5 keeps __held false, so a press within the window makes no
            // press edge and leaves __press_time alone.
            hvl::Set(self, HVL_VAR("__value"), 0);
            hvl::Set(self, HVL_VAR("__raw"), 0);
        }
    }
    // 5. held
    const hvl::Value value = hvl::Get(self, HVL_VAR("__value"));
    // There is no else branch: at zero or below, __held simply keeps the false that __clear gave
    // it.
    if (hvl::Gt(value, 0)) {
        // Only a rising value counts as fresh activity of the player; a button held steady does
        // not renew __last_input_time. __player must be set before a value above zero arrives.
        if (hvl::Lt(hvl::Get(self, HVL_VAR("__previous_value")), value))
            hvl::SetOn(hvl::Get(self, HVL_VAR("__player")), HVL_VAR("__last_input_time"),
                       hvl::GetOn(g, HVL_VAR("__current_time")));
        hvl::Set(self, HVL_VAR("__held"), true);
        hvl::Set(self, HVL_VAR("__held_time"), now);
        // Tracks the peak of the current hold; the release edge resets it to 0.
        hvl::Set(self, HVL_VAR("__max_value"), HVL_CALL(max, hvl::Get(self, HVL_VAR("__max_value")), value));
    }
    // 6. edges
    const bool held = hvl::Truthy(hvl::Get(self, HVL_VAR("__held")));
    // __previous_held is last tick's result, as step 8 has not replaced it yet.
    if (hvl::Ne(hvl::Get(self, HVL_VAR("__previous_held")), hvl::Get(self, HVL_VAR("__held")))) {
        if (held) {
            if (zedir::INPUT_DEBUG_VERBS && hvl::Truthy(hvl::Get(self, HVL_VAR("__consumed"))))
                HVL_CALL_SCRIPT(__input_trace, HVL_STR("Un-consuming verb \""),
                                hvl::Get(self, HVL_VAR("__name")), HVL_STR("\""));
            // A consumed verb stays consumed until its next press edge, so holding it on does not
            // bring it back.
            hvl::Set(self, HVL_VAR("__consumed"), false);
            // Must come before __press_time is overwritten below, or the difference would always
            // be 0. The gap runs from press to press, so a third quick press after a double is a
            // double again.
            if (hvl::Lt(hvl::Sub(now, hvl::Get(self, HVL_VAR("__press_time"))), zedir::INPUT_DOUBLE_DELAY)) {
                hvl::Set(self, HVL_VAR("__double_press"), true);
                hvl::Set(self, HVL_VAR("__double_press_time"), now);
                hvl::Set(self, HVL_VAR("__double_held"), true);
                hvl::Set(self, HVL_VAR("__double_held_time"), now);
            }
            hvl::Set(self, HVL_VAR("__press"), true);
            hvl::Set(self, HVL_VAR("__press_time"), now);
        } else {
            hvl::Set(self, HVL_VAR("__release"), true);
            hvl::Set(self, HVL_VAR("__release_time"), now);
            hvl::Set(self, HVL_VAR("__max_value"), 0);
            // Set only by a press that was a double, so an ordinary release skips this.
            if (hvl::Truthy(hvl::Get(self, HVL_VAR("__double_held")))) {
                hvl::Set(self, HVL_VAR("__double_held"), false);
                hvl::Set(self, HVL_VAR("__double_release"), true);
                hvl::Set(self, HVL_VAR("__double_release_time"), now);
            }
        }
    }
    // 7. long hold
    if (held) {
        // On the press tick the difference is 0, as step 6 has just set __press_time. With a delay
        // of 10 and a press at 100, time 110 is still short and 111 is long.
        if (hvl::Gt(hvl::Sub(now, hvl::Get(self, HVL_VAR("__press_time"))), zedir::INPUT_LONG_DELAY)) {
            // Tested before __long_held is set, so __long_press marks just the first tick past the
            // delay.
            if (!hvl::Truthy(hvl::Get(self, HVL_VAR("__long_held")))) {
                hvl::Set(self, HVL_VAR("__long_press"), true);
                hvl::Set(self, HVL_VAR("__long_press_time"), now);
            }
            hvl::Set(self, HVL_VAR("__long_held"), true);
            hvl::Set(self, HVL_VAR("__long_held_time"), now);
        }
    } else {
        // __long_held still tells of the previous ticks here; clearing it first would lose the
        // long release.
        if (hvl::Truthy(hvl::Get(self, HVL_VAR("__long_held")))) {
            hvl::Set(self, HVL_VAR("__long_release"), true);
            hvl::Set(self, HVL_VAR("__long_release_time"), now);
        }
        hvl::Set(self, HVL_VAR("__long_held"), false);
    }
    // 8.
    hvl::Set(self, HVL_VAR("__previous_held"), held);
    // 9.
    if (hvl::Truthy(hvl::Get(self, HVL_VAR("__double_held"))))
        hvl::Set(self, HVL_VAR("__double_held_time"), now);
    if (hvl::Truthy(hvl::Get(self, HVL_VAR("__long_held")))) hvl::Set(self, HVL_VAR("__long_held_time"), now);
    // 10. inactive
    const bool inactive = hvl::Truthy(hvl::Get(self, HVL_VAR("__group_inactive"))) ||
                          hvl::Truthy(hvl::Get(self, HVL_VAR("__consumed"))) || !hvl::Truthy(_player_active);
    // 11. history
    if (inactive && !hvl::Truthy(hvl::Get(self, HVL_VAR("__inactive")))) {
        // __inactive is last tick's value until step 12, so this happens once, on becoming
        // inactive. Later inactive ticks take the branches below and record history again.
        resetHistory = true;
    } else if (hvl::Truthy(hvl::Get(self, HVL_VAR("__raw_analogue")))) {
        const hvl::Value raw = hvl::Get(self, HVL_VAR("__raw"));
        const int32_t last = static_cast<int32_t>(zedir::INPUT_QUICK_BUFFER);
        // Shifts from the oldest slot down, so each entry is copied before it is overwritten.
        // Counting upwards would spread slot 0 over the whole array.
        for (int32_t i = last; i > 0; --i)
            hvl::SetElement(self, HVL_VAR("__raw_history_array"), i,
                            hvl::GetElement(self, HVL_VAR("__raw_history_array"), i - 1));
        hvl::SetElement(self, HVL_VAR("__raw_history_array"), 0, raw);
        const hvl::Value maxThreshold = hvl::Get(self, HVL_VAR("__max_threshold"));
        // True only on the tick where the value reaches the upper threshold from below, so holding
        // it there cannot repeat the quick press.
        if (hvl::Lt(hvl::Get(self, HVL_VAR("__previous_value")), maxThreshold) &&
            hvl::Ge(hvl::Get(self, HVL_VAR("__value")), maxThreshold)) {
            // Starts at 1 because slot 0 is the current reading. With thresholds 0.2 and 0.9 and a
            // buffer of 3, the history 0.95, 0.5, 0.1, 0 matches at index 2 and is quick; 0.95,
            // 0.8, 0.6, 0.4 has no low entry and is not.
            for (int32_t i = 1; i <= last; ++i) {
                if (hvl::Le(hvl::GetElement(self, HVL_VAR("__raw_history_array"), i),
                            hvl::Get(self, HVL_VAR("__min_threshold")))) {
                    hvl::Set(self, HVL_VAR("__quick_press"), true);
                    hvl::Set(self, HVL_VAR("__quick_press_time"), now);
                    break;
                }
            }
        }
    } else if (hvl::Ne(hvl::Get(self, HVL_VAR("__raw_analogue")),
                       hvl::Get(self, HVL_VAR("__previous_raw_analogue")))) {
        // Reached only when __raw_analogue is now false, so a difference means the input has just
        // stopped being analogue. The old samples are dropped so they cannot count towards a later
        // quick press.
        resetHistory = true;
    }
    // 12.
    hvl::Set(self, HVL_VAR("__inactive"), inactive);
    // 13. __raw_history_array = array_create(INPUT_QUICK_BUFFER + 1, 0)
    if (resetHistory)
        hvl::Set(self, HVL_VAR("__raw_history_array"), NewHistory(self, other));
    return result;
}

// function __input_class_verb_state() constructor {
//     static __global = __input_global();
//     static __clear = function() {...}; static __tick = function(...) {...};
//     __name = undefined; __type = undefined; __player = undefined; ... (45 members)
// }
HVL_CONSTRUCTOR(__input_class_verb_state)
{
    HVL_STATICS(st);
    // The statics are filled once and shared by all verb states; the fields below belong to each
    // instance.
    HVL_STATIC_INIT(st)
    {
        hvl::Set(st, HVL_VAR("__global"), HVL_CALL_SCRIPT(__input_global));
        HVL_SET_METHOD(st, __input_class_verb_state, __clear);
        HVL_SET_METHOD(st, __input_class_verb_state, __tick);
    }
    // __name is the key looked up in the toggle and cooldown dictionaries, so it has to be
    // assigned, along with __type and __player, before ticking.
    hvl::Set(self, HVL_VAR("__name"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__type"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__player"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__inactive"), false);
    hvl::Set(self, HVL_VAR("__group_inactive"), false);
    hvl::Set(self, HVL_VAR("__consumed"), false);
    hvl::Set(self, HVL_VAR("__previous_value"), 0);
    hvl::Set(self, HVL_VAR("__previous_raw_analogue"), false);
    hvl::Set(self, HVL_VAR("__value"), 0);
    hvl::Set(self, HVL_VAR("__raw"), 0);
    hvl::Set(self, HVL_VAR("__max_value"), 0);
    hvl::Set(self, HVL_VAR("__analogue"), false);
    hvl::Set(self, HVL_VAR("__raw_analogue"), false);
    // With these defaults a quick press needs a value of at least 1 and a recent raw reading of 0
    // or less.
    hvl::Set(self, HVL_VAR("__min_threshold"), 0);
    hvl::Set(self, HVL_VAR("__max_threshold"), 1);
    // Undefined keeps "not set" distinct from a real 0 or false. Neither __clear nor __tick
    // changes the __force and __virtual fields.
    hvl::Set(self, HVL_VAR("__force_value"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__force_analogue"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__previous_held"), false);
    hvl::Set(self, HVL_VAR("__press"), false);
    hvl::Set(self, HVL_VAR("__held"), false);
    hvl::Set(self, HVL_VAR("__release"), false);
    // The time fields hold -1 until their first event, then keep the latest one across frames.
    hvl::Set(self, HVL_VAR("__press_time"), -1);
    hvl::Set(self, HVL_VAR("__held_time"), -1);
    hvl::Set(self, HVL_VAR("__release_time"), -1);
    hvl::Set(self, HVL_VAR("__double_press"), false);
    hvl::Set(self, HVL_VAR("__double_held"), false);
    hvl::Set(self, HVL_VAR("__double_release"), false);
    hvl::Set(self, HVL_VAR("__double_press_time"), -1);
    hvl::Set(self, HVL_VAR("__double_held_time"), -1);
    hvl::Set(self, HVL_VAR("__double_release_time"), -1);
    hvl::Set(self, HVL_VAR("__long_press"), false);
    hvl::Set(self, HVL_VAR("__long_held"), false);
    hvl::Set(self, HVL_VAR("__long_release"), false);
    hvl::Set(self, HVL_VAR("__long_press_time"), -1);
    hvl::Set(self, HVL_VAR("__long_held_time"), -1);
    hvl::Set(self, HVL_VAR("__long_release_time"), -1);
    hvl::Set(self, HVL_VAR("__quick_press"), false);
    hvl::Set(self, HVL_VAR("__quick_press_time"), -1);
    hvl::Set(self, HVL_VAR("__toggle_prev_value"), 0);
    hvl::Set(self, HVL_VAR("__toggle_value"), 0);
    hvl::Set(self, HVL_VAR("__toggle_state"), false);
    // The array needs its full length from the start, because the first analogue tick already
    // reads and shifts every slot.
    hvl::Set(self, HVL_VAR("__raw_history_array"), NewHistory(self, other));
    hvl::Set(self, HVL_VAR("__virtual_value"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__virtual_raw_value"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__virtual_analogue"), hvl::Undefined());
    return result;
}

ZEDIR_UNIT(__input_class_verb_state);
