#pragma once

// The buttons of the last mouse press anywhere in the application, as the main window's mouse
// hook records them, for the controls that act by the button that was pressed (the favourite
// filters' menus).

// Mouse buttons as the platform's shift state: left 8, right 16, middle 32.
namespace MouseButton {
constexpr int Left = 8;
constexpr int Right = 16;
constexpr int Middle = 32;
} // namespace MouseButton

// The buttons held down now.
int GetMouseButtons();
// The buttons held down at the last press of a left, right or middle button anywhere in the
// application; 0 before the first. Recorded before the pressed control sees the press.
int LastClickButtons();
// The recorder is an application event filter; installed with the first main window (a
// QApplication must exist), removed at the end of the program.
void InstallMouseHook();
void RemoveMouseHook();
