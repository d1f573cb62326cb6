// The APRS-IS server filter sent through the host, optionally with the area in view.
#pragma once

// Ticks left before the area filter is sent; 0 idle.
extern int filterCountdown;

// Re-arms the delayed area filter (after a move or a zoom).
inline void ArmFilterCountdown() { filterCountdown = 30; }

// Sends "filter " + term to "SERVER".
void SendServerFilter(const char *term);

// The tick's delayed filter step.
void FilterStep();
