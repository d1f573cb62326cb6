// The modal error box of the attach failures: error icon, title "VUVERER", no owner.
#pragma once

// Shows text and waits until it is dismissed. The text also goes to standard error, and
// when the environment's VZ_ERRORBOX_LOG names a file the text is appended there instead of
// showing a box, so tests can read it without a box blocking them.
void ShowErrorBox(const char *text);
