// scripts/input/__input_validate_macros: the configuration constants checked
// once at start, in table order, as script values; the first bad one raises.
#include "zedir/library.h"

namespace
{

// The constant as the script value it is.
hvl::Value ValueOf(const zedir::Constant& c)
{
    switch (c.kind) {
    case zedir::Kind::Bool:
        // Made a bool, not 1 or 0, because Rule::B tests the value's type with is_bool.
        return hvl::Bool(c.number != 0);
    case zedir::Kind::Number:
        return hvl::Value(c.number);
    case zedir::Kind::String:
        return hvl::String(c.text);
    case zedir::Kind::Undefined:
        break;
    }
    // Kind::Undefined breaks out to here, and so would a kind with no case above.
    return hvl::Undefined();
}

// The message suffix of each plain rule form.
const char* SuffixOf(zedir::Rule rule)
{
    switch (rule) {
    case zedir::Rule::B:
        return " must be either <true> or <false>";
    case zedir::Rule::N:
        return " must be a number";
    case zedir::Rule::N0:
        return " must be a number that is greater than or equal to 0";
    case zedir::Rule::N1:
        return " must be a number that is greater than or equal to 1";
    case zedir::Rule::I1:
        return " must be an integer that is greater than or equal to 1";
    case zedir::Rule::U:
        return " must be a number between 0.0 and 1.0 (inclusive)";
    case zedir::Rule::S:
        return " must be a string or <undefined>";
    case zedir::Rule::P:
        return " must be a string (or <undefined> if the profile is to be unavailable)";
    // The threshold and Own rules have no shared wording. Null tells Zedir_ValidateConstants to
    // use the row's own message, so a new rule needs either a suffix here or a message in each of
    // its rows.
    default:
        return nullptr;
    }
}

} // namespace

// Walks the table in order, turns each row into a script value and tests it by its rule. Row order
// decides which error is raised when several constants are bad.
void Zedir_ValidateConstants(CInstance* self, CInstance* other, const zedir::Constant* table, int32_t count)
{
    using zedir::Rule;
    for (int32_t i = 0; i < count; ++i) {
        const zedir::Constant& c = table[i];
        const hvl::Value v = ValueOf(c);
        const bool number = hvl::Truthy(HVL_CALL(is_numeric, v));
        hvl::Value partner;
        // The partner is an offset from this row, not an index: -1 in row 5 means row 4. With
        // offset 0, or one that leaves the table, partner keeps its default value.
        if (c.partner != 0 && i + c.partner >= 0 && i + c.partner < count)
            partner = ValueOf(table[i + c.partner]);
        bool bad = false;
        switch (c.rule) {
        case Rule::B:
            bad = !hvl::Truthy(HVL_CALL(is_bool, v));
            break;
        case Rule::N:
            bad = !number;
            break;
        case Rule::N0:
            // The type test comes first, so the ordering comparison is reached only by numeric
            // values; the rules below rely on the same short circuit.
            bad = !number || hvl::Lt(v, 0);
            break;
        case Rule::N1:
            bad = !number || hvl::Lt(v, 1);
            break;
        case Rule::I1:
            // A whole number equals its own floor: 3 passes, while 2.5 floors to 2 and is bad.
            bad = !number || hvl::Lt(v, 1) || hvl::Ne(v, HVL_CALL(floor, v));
            break;
        case Rule::U:
            bad = !number || hvl::Lt(v, 0) || hvl::Gt(v, 1);
            break;
        case Rule::S:
        case Rule::P:
            bad = !hvl::Truthy(HVL_CALL(is_string, v)) && !hvl::Truthy(HVL_CALL(is_undefined, v));
            break;
        case Rule::ThresholdMin:
            // Equality is refused: a minimum of 0.3 against a partner of 0.3 is bad.
            bad = !number || hvl::Lt(v, 0) || hvl::Ge(v, partner);
            break;
        case Rule::ThresholdMaxAny:
            bad = !number || hvl::Lt(v, 0) || hvl::Le(v, partner);
            break;
        case Rule::ThresholdMaxOne:
            // The lower bound is the partner alone, and 1 itself is allowed: 1 against 0.3 passes.
            bad = !number || hvl::Gt(v, 1) || hvl::Le(v, partner);
            break;
        case Rule::Own1000:
            bad = !number || hvl::Lt(v, 1000);
            break;
        case Rule::OwnAbove0:
            bad = !number || hvl::Le(v, 0);
            break;
        }
        if (!bad) continue;
        if (const char* suffix = SuffixOf(c.rule))
            HVL_CALL_SCRIPT(__input_error, hvl::Add(hvl::String(c.name), hvl::String(suffix)));
        else
            HVL_CALL_SCRIPT(__input_error, hvl::String(c.message));
        // Stops at the first bad row even if __input_error returns, so one call reports at most
        // one constant.
        return;
    }
}

// function __input_validate_macros() {
//     if (!is_bool(INPUT_PC_KEYBOARD)) __input_error("INPUT_PC_KEYBOARD must be either <true> or <false>");
//     ... one test per constant, in the configuration's order
// }
HVL_SCRIPT(__input_validate_macros)
{
    Zedir_ValidateConstants(self, other, zedir::kConstants, zedir::kConstantCount);
    return result;
}

ZEDIR_UNIT(__input_validate_macros);
