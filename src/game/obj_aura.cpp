// obj_aura: the player's power-up counters, brought back inside their bounds
// once a step (writers never check a bound themselves).
#include "game/level.h"

namespace {

// if (counter < 0) counter = 0;   /   if (counter > bound) counter = bound;
// (text that reads as a number compares as that number; a counter the
// comparison would raise its error on is left as it is)
void AtLeast(CInstance* self, const VariableSlot& counter, double bound)
{
    const hvl::Value v = hvl::Get(self, counter);
    if (zindle::IsComparable(v) && hvl::Lt(v, bound)) hvl::Set(self, counter, bound);
}
void AtMost(CInstance* self, const VariableSlot& counter, double bound)
{
    const hvl::Value v = hvl::Get(self, counter);
    if (zindle::IsComparable(v) && hvl::Gt(v, bound)) hvl::Set(self, counter, bound);
}

} // namespace

// auraHEART = 5; auraDASH = 0; auraBLAST = 0; auraCHARGE = 0; auraFURY = 0; auraCOURAGE = 0;
HVL_EVENT(obj_aura, Create)
{
    hvl::Set(self, HVL_VAR("auraHEART"), 5);
    hvl::Set(self, HVL_VAR("auraDASH"), 0);
    hvl::Set(self, HVL_VAR("auraBLAST"), 0);
    hvl::Set(self, HVL_VAR("auraCHARGE"), 0);
    hvl::Set(self, HVL_VAR("auraFURY"), 0);
    hvl::Set(self, HVL_VAR("auraCOURAGE"), 0);
    return result;
}

// if (auraDASH < 0) auraDASH = 0;     if (auraBLAST < 0) auraBLAST = 0;   if (auraCHARGE < 0) auraCHARGE = 0;
// if (auraFURY < 0) auraFURY = 0;     if (auraHEART < 0) auraHEART = 0;
// if (auraDASH > 10) auraDASH = 10;   if (auraBLAST > 15) auraBLAST = 15; if (auraCHARGE > 30) auraCHARGE = 30;
// if (auraFURY > 30) auraFURY = 30;   if (auraHEART > 10) auraHEART = 10;
HVL_EVENT(obj_aura, Step, ev_step_normal)
{
    AtLeast(self, HVL_VAR("auraDASH"), 0);
    AtLeast(self, HVL_VAR("auraBLAST"), 0);
    AtLeast(self, HVL_VAR("auraCHARGE"), 0);
    AtLeast(self, HVL_VAR("auraFURY"), 0);
    AtLeast(self, HVL_VAR("auraHEART"), 0);
    AtMost(self, HVL_VAR("auraDASH"), 10);
    AtMost(self, HVL_VAR("auraBLAST"), 15);
    AtMost(self, HVL_VAR("auraCHARGE"), 30);
    AtMost(self, HVL_VAR("auraFURY"), 30);
    AtMost(self, HVL_VAR("auraHEART"), 10);
    return result;
}
