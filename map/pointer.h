// Where the mouse pointer is on the screen, for the position read-out and the zoom's anchor.
#pragma once

#include <QPoint>

// Starts following the pointer events the window system sends the program's windows; call
// once, after the application object exists.
void WatchPointer();

// The pointer's global (screen) position. While the pointer is over one of the program's
// windows, the position the last pointer event gave; otherwise, and before WatchPointer, the
// window system is asked (QCursor::pos()).
QPoint PointerPosition();

// How often PointerPosition asked the window system since the program started (for the
// benchmarks' log).
extern long long pointerAsks;
