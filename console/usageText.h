// The usage text that --help prints, and that follows any bad argument.
#pragma once

/// The whole usage text, ending in a line end.
const char* usageText();
