// The pictograms of the symbol sheet, grouped by kind. Symbols without a pictogram are drawn
// as a plain tile with their code character.
#pragma once

#include <vector>

#include "pictogram_paint.h"

namespace pict {

const std::vector<Pictogram> &VehiclePictograms();  // road vehicles, aircraft, boats
const std::vector<Pictogram> &PlacePictograms();    // buildings, stations, radio, marks
const std::vector<Pictogram> &NaturePictograms();   // weather, people and animals

}  // namespace pict
