// The desktop mouse watch without a display: it stays off and says why; and
// the buttons of X's numbering as the game's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/desktop_mouse.h"

TEST(DesktopMouseWatch, WithoutADisplayStaysOffAndSaysWhy)
{
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    DesktopMouseWatch watch;
    EXPECT_FALSE(watch.Start().empty());
    EXPECT_FALSE(watch.Watching());
    EXPECT_EQ(watch.Descriptor(), -1);
    InputEvent e;
    EXPECT_FALSE(watch.GetEvent(e));
    if (display) setenv("DISPLAY", saved.c_str(), 1);
}

TEST(DesktopMouseWatch, ButtonsInTheGamesNumbering)
{
    // X: 1 left, 2 middle, 3 right, 4 to 7 the wheel's notches, 8 and 9 the extra buttons.
    const int game[] = {0, 1, 3, 2, 0, 0, 0, 0, 4, 5, 0};
    for (int x = 0; x <= 10; ++x) EXPECT_EQ(DesktopMouse_ButtonOf(x), game[x]) << x;
}
