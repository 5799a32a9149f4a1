// Real key presses through SendInput, to whichever window has the keyboard focus, for the
// window tests and the probe that drives the real program.
#pragma once

#include <windows.h>

namespace quelvor::test::keys {

inline void press(WORD key, bool down)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    ::SendInput(1, &input, sizeof input);
}

// A key as the keyboard sends it, with Alt held when asked.
inline void type(WORD key, bool alt = false)
{
    if (alt)
        press(VK_MENU, true);
    press(key, true);
    press(key, false);
    if (alt)
        press(VK_MENU, false);
}

} // namespace quelvor::test::keys
