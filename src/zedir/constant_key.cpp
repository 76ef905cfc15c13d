// Members keyed by an engine gamepad constant's text. variable_struct_get
// with that text forms and hashes it on every call; the tick asks
// for these members many times a frame, so the names of the constants'
// range are slots resolved once, read straight from the struct. Any other
// key, or a member the struct lacks, goes the builtin's way, with the same result.
#include <array>
#include <cmath>
#include <utility>

#include "zedir/library.h"

namespace
{

constexpr int32_t kFirstConstant = 32769; // gp_face1
constexpr int32_t kConstants = 40;        // up to gp_touchpad and a little beyond

// The decimal text of a five-digit constant.
template <int32_t V>
struct Digits {
    static constexpr char text[6] = {char('0' + V / 10000),     char('0' + V / 1000 % 10), char('0' + V / 100 % 10),
                                     char('0' + V / 10 % 10), char('0' + V % 10),        '\0'};
};
static_assert(kFirstConstant >= 10000 && kFirstConstant + kConstants <= 99999);

template <int32_t... I>
std::array<const VariableSlot*, kConstants> SlotsOf(std::integer_sequence<int32_t, I...>)
{
    return {&HVL_VAR(Digits<kFirstConstant + I>::text)...};
}

} // namespace

hvl::Value Zedir_GetByConstant(CInstance* self, CInstance* other, const RValue& table, const RValue& constant)
{
    static const std::array<const VariableSlot*, kConstants> slots =
        SlotsOf(std::make_integer_sequence<int32_t, kConstants>{});
    const uint32_t kind = hvl::KindOf(constant);
    if (kind == RV_NUMBER || kind == RV_INT32 || kind == RV_INT64) {
        const double n = hvl::Num(constant);
        const double i = n - kFirstConstant;
        if (i >= 0 && i < kConstants && i == std::floor(i) && hvl::KindOf(table) == RV_OBJECT)
            if (RValue* cell = hvl::PlainMember(table.obj, slots[static_cast<size_t>(i)]->id))
                return hvl::CellCopy(*cell);
    }
    return HVL_STRUCT_GET(table, HVL_CALL(string, constant));
}
