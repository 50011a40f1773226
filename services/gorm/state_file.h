// Writing the state file that tells the next run what this one put in place.
#pragma once

#include "model.h"

// Removes the file when no family is running in the model.
void gorm_write_state_file(gorm_state *m);
