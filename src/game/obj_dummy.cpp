// obj_dummy: the training dummy. Bullets and blasts lower its hit points; a
// hit that leaves it at 0 or below starts the recovery, which gives it back
// its 100 points 300 steps later.
#include "game/level.h"

using namespace zindle;

namespace {
constexpr int kFullHp = 100;
constexpr int kRecovery = 300;
} // namespace

// hp -= damage;
// if (hp <= 0 && alarm_get(0) <= 0) alarm_set(0, 300);
// Any hit that leaves it spent starts the recovery, not only one that lands
// on exactly 0; a recovery already running is not put back.
void zindle::DummyHurt(CInstance* self, CInstance* other, double damage)
{
    hvl::SubFrom(self, HVL_VAR("hp"), damage);
    if (hvl::Le(hvl::Get(self, HVL_VAR("hp")), 0) && hvl::Le(HVL_CALL(alarm_get, 0), 0))
        HVL_CALL(alarm_set, 0, kRecovery);
}

// hp = 100;
HVL_EVENT(obj_dummy, Create)
{
    hvl::Set(self, HVL_VAR("hp"), kFullHp);
    return result;
}

// hp = 100;
HVL_EVENT(obj_dummy, Alarm, alarm0)
{
    hvl::Set(self, HVL_VAR("hp"), kFullHp);
    return result;
}
