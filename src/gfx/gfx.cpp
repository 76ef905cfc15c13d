#include "gfx/gfx.h"

#include "gfx/display.h"
#include "gfx/matrix_builtins.h"
#include "platform/console.h"

namespace {
void Nothing() {}
GfxServices Defaults()
{
    return GfxServices{Nothing, Nothing, Nothing, Nothing, Nothing, Nothing, Nothing, Nothing};
}
} // namespace

GfxServices& Gfx_Services()
{
    static GfxServices services = Defaults();
    return services;
}

void Gfx_ResetServices() { Gfx_Services() = Defaults(); }

void GFX_Register() { Matrix_RegisterBuiltins(); }

bool GFX_InitGraphics(void* window, int32_t width, int32_t height, uint32_t flags)
{
    g_pStartupConsole->Output("GR_D3D_Init()\n");
    g_MainWindow.handle = window;
    return GR_D3D_Init(window, width, height, flags);
}
