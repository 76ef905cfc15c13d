#include "io/io.h"

#include "io/dialogs.h"
#include "io/extension.h"
#include "io/http.h"
#include "runner/startup.h"

void IO_Register()
{
    Runner_AddToBuiltinFamily("File..", &HTTP_RegisterBuiltins);
    HTTP_Register();
    Dialogs_Register();
    Extension_Register();
}
