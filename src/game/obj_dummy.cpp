// obj_dummy: the training dummy. Bullets and blasts lower its hit points; a
// hit that leaves it at exactly 0 starts the recovery, which gives it back its
// 100 points 300 steps later (one that jumps past 0 leaves it below 0: it
// never dies, so nothing reads it there).
#include "game/level.h"

using namespace zindle;

namespace {
constexpr int kFullHp = 100;
constexpr int kRecovery = 300;
} // namespace

// hp -= damage;
// if (hp == 0) alarm[0] = 300;
void zindle::DummyHurt(CInstance* self, CInstance* other, double damage)
{
    hvl::SubFrom(self, HVL_VAR("hp"), damage);
    if (hvl::Eq(hvl::Get(self, HVL_VAR("hp")), 0)) HVL_CALL(alarm_set, 0, kRecovery);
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
