// scripts/input/__input_exception_handler: a ready-made handler for unhandled
// script errors (a game installs it with exception_unhandled_handler). Its
// message box and question go through the runtime's host hooks; headless they
// are log lines and never wait.
#include "zedir/library.h"

// function __input_exception_handler(_error) {
//     __input_trace(_error);
//     show_message(_error.longMessage);
//     if (show_question("Would you like to copy this error to your clipboard?"))
//     clipboard_set_text(string(_error));
// }
HVL_SCRIPT(__input_exception_handler, _error)
{
    HVL_CALL_SCRIPT(__input_trace, _error);
    HVL_CALL(show_message, hvl::GetOn(_error, HVL_VAR("longMessage")));
    if (hvl::Truthy(HVL_CALL(show_question, HVL_STR("Would you like to copy this error to your clipboard?"))))
        HVL_CALL(clipboard_set_text, HVL_CALL(string, _error));
    return result;
}

ZEDIR_UNIT(__input_exception_handler);
