// The program-wide search state; it exists before either thread starts.
#include "searchState.h"

SearchState searchState;
