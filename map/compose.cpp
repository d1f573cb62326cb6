// Placeholder until composition lands.
#include "compose.h"

void MakePlaceholderTiles() {}
void ComposeMap(bool) {}
