// scripts/input/__input_wrap_underflow: a number reduced by 2^32, its sign kept.
#include <cmath>

#include "zedir/library.h"

// function __input_wrap_underflow(_value) { return real(_value) mod 4294967296; }
HVL_SCRIPT(__input_wrap_underflow, _value)
{
    return hvl::Return(result, std::fmod(hvl::Num(_value), 4294967296.0));
}

ZEDIR_UNIT(__input_wrap_underflow);
