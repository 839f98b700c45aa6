/*
 * Picks the tracker model class from the family number and allocates it without throwing, so a
 * failed allocation becomes a return code.
 */
#include "TrackerModelFactory.h"

#include <new>

#include "TrackerModelSV.h"
#include "TrackerModelV7.h"

int createTrackerModel(int family, CTracker*& model) {
  if (family == TVNSVII::TRACKER_FAMILY_SV)
    model = new (std::nothrow) CTvnSV();
  else
    model = new (std::nothrow) CTvnV7();
  return model != nullptr ? 0 : 10;
}
