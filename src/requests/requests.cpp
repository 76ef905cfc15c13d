/*
 * Hands the HTTP builtins to the "File.." family, then runs the three registrations in order.
 */
#include "requests/requests.h"

#include "requests/dialogs.h"
#include "requests/extension.h"
#include "requests/http.h"
#include "runner/startup.h"

void Requests_Register()
{
    Runner_AddToBuiltinFamily("File..", &HTTP_RegisterBuiltins);
    HTTP_Register();
    Dialogs_Register();
    Extension_Register();
}
