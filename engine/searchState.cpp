// The program-wide search state; it exists before either thread starts.
#include "engine/searchState.h"

SearchState searchState;
