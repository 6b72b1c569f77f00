#pragma once

#include <vector>

#include "real/bite_rule.h"
#include "vision/hand_roi.h"

namespace detector {

// The points of a hand the bite rule measures against the mouth: along each finger's last two
// bones, from the tip down to the middle joint (the thumb's from its tip to its knuckle). A
// fingertip held across the lips, as in "shh", has its tip above the lips and its middle on them;
// a nail between the teeth has its tip there.
std::vector<Point> finger_points(const vision::HandLandmarks& hand);

}  // namespace detector
