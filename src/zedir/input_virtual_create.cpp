// scripts/input/input_virtual_create: a new virtual button, to be given its shape and kind.
#include "zedir/library.h"

// function input_virtual_create() { return new __input_class_virtual(); }
HVL_SCRIPT(input_virtual_create)
{
    return hvl::Return(result, HVL_NEW(__input_class_virtual));
}

ZEDIR_UNIT(input_virtual_create);
