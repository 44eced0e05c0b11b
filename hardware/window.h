// The show in a window on the desktop, paced to the VGA's 70.086 frames a second.
#pragma once

#include <memory>
#include <string>

#include "hardware/machine.h"

namespace hw {

// A window presenter; null with a one-line reason when no display can be opened.
std::unique_ptr<Presenter> CreateWindowPresenter(std::string* error);

}  // namespace hw
